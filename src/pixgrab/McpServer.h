// "pixgrab -mcp": a Model Context Protocol server on standard input and
// output. JSON-RPC 2.0, one message per line each way; standard output
// carries nothing but the answers, standard error a line per tool call.
//
// Three threads do the work (TMcpSession). The reader takes each line,
// measures its depth before any JSON value is built, answers "ping", lines
// that are no JSON and notifications at once ("notifications/cancelled"
// sets the token of the call it names), and queues every other request in
// order; while the queue is full it reads no more. The worker runs the
// queued calls one at a time, each with its own cancel token, which the
// capture checks wherever it waits; a call cancelled before or while it runs
// gets no answer. The progress ticker sends "notifications/progress" once a
// second for the running call when its request asked for them. Whoever
// writes, a whole line is written at a time under one lock, so answers and
// notifications never mix inside a line. Standard error goes through a
// bounded queue on a thread of its own that no answer waits for.
//
// It holds nothing between calls but its defaults: every screenshot starts
// from fresh options and a fresh window list (McpTools.h).
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pixgrab/JsonReport.h"
#include "platform/Cancel.h"
#include "platform/Threads.h"

namespace pg {

// The revisions of the protocol the server speaks, oldest first.
std::vector<std::string> McpRevisions();

// An answer as it is written: pieces of JSON text and, between each two,
// the base64 text of a picture (Pictures[k] follows Pieces[k]). Base64 needs
// no escaping, so a picture's text goes out where it lies instead of being
// copied into the JSON and escaped byte by byte; the pieces around it close
// and open its string.
struct TMcpAnswer {
    std::vector<std::string> Pieces;
    std::vector<std::string> Pictures;

    bool Empty() const { return Pictures.empty() && (Pieces.empty() || Pieces.front().empty()); }
    // The whole line, without its line end.
    std::string Text() const;
};

// The deepest nesting of arrays and objects a line may hold: a request of
// these tools needs 4; anything deeper is refused before it is parsed, so
// that nothing that walks a value (parsing, copying, dumping it) recurses
// deeper than this.
constexpr size_t kMaxJsonDepth = 64;

// What the depth pass found in a line: its deepest nesting (strings and
// their escapes skipped) and the "id" of the object it holds, when that is a
// string or a number at its top level (else null).
struct TLineDepth {
    size_t Depth = 0;
    TJson Id;
};
TLineDepth MeasureLine(std::string_view line);

class TMcpServer {
public:
    // defaults: the arguments a screenshot call takes when it gives none
    // (DefaultMcpArguments, changed by the options after "-mcp").
    explicit TMcpServer(TJson defaults);

    // The answer to one line of input, without its line end: a response, an
    // array of them for a batch, or empty for a line that gets none (a
    // notification, a batch of notifications, an empty line).
    TMcpAnswer Respond(const std::string& line);
    // The same as one text.
    std::string Answer(const std::string& line) { return Respond(line).Text(); }

    // The revision "initialize" settled on; empty before it.
    const std::string& Revision() const { return revision_; }

    // A response for a request, nothing for a notification. Raises
    // ECancelled when the call was cancelled while it ran.
    TJson Dispatch(const TJson& message, bool inBatch);
    // The pictures the calls answered since the last time, in order (their
    // image blocks hold an empty "data").
    std::vector<std::string> TakePictures();
    // The line of responses (one, or an array) with the pictures in place.
    static TMcpAnswer Assemble(const TJson& responses, std::vector<std::string> pictures);

private:
    friend struct TMcpMethods;
    TJson Initialize(const TJson& params, bool inBatch);
    TJson ListTools() const;
    TJson CallTool(const TJson& params);
    // The response or array of responses to one line; null for none.
    TJson AnswerText(const std::string& line);

    TJson defaults_;
    std::string revision_;
    // The pictures of the calls of the line being answered, in order; their
    // image blocks hold an empty "data" in the JSON meanwhile.
    std::vector<std::string> pictures_;
};

// One request of a line: its id, whether a client may cancel it (all but
// "initialize"), the token its run checks, and the progress token it gave.
struct TMcpCall {
    TJson Id;
    bool Cancellable = true;
    TJson ProgressToken;  // null: no progress asked for
    std::string Name;     // the method, or the tool a tools/call names
    TCancelToken Token;
};

// The threads around one server (see the top of this file). Without threads
// of its own (Threaded false) nothing waits: the caller reads lines and then
// runs the queue itself, as the unit tests and the fuzzer do.
class TMcpSession {
public:
    // queueLength: the requests and batches that may wait for the worker.
    TMcpSession(TMcpServer& server, bool threaded, size_t queueLength = 64);
    ~TMcpSession();
    TMcpSession(const TMcpSession&) = delete;
    TMcpSession& operator=(const TMcpSession&) = delete;

    // --- the reader ---
    // One line of input, without its line end.
    void Read(const std::string& line);
    // A line longer than the server reads, which is answered as no JSON.
    void ReadTooLong(size_t longest);
    // The input has ended: the worker runs what is queued and stops.
    void EndOfInput();

    // --- the worker ---
    // Runs the next queued request or batch; false when none is queued.
    bool RunNext();
    // Runs the queue until the input has ended and nothing is left (or
    // standard output is gone).
    void Work();

    // --- the progress ticker ---
    // Sends what is due for the running call at the clock's reading now.
    void Tick();
    // Ticks when due until Stop.
    void TickUntilStopped();
    void Stop();

    // Standard output could not be written: the server ends.
    bool Failed();

private:
    struct TJob {
        TJson Message;
        bool Batch() const { return Message.is_array(); }
        std::vector<std::shared_ptr<TMcpCall>> Calls;  // by member; null for a member that is no request
    };
    std::shared_ptr<TMcpCall> NewCall(const TJson& message);
    void Cancel(const TJson& params);
    bool Write(const TMcpAnswer& answer);  // with writer_ held
    void Send(const TMcpAnswer& answer);
    TJson RunCall(const TJson& message, const std::shared_ptr<TMcpCall>& call, bool inBatch);
    void RunJob(TJob& job);
    uint32_t DueIn();  // with lock_ held

    TMcpServer& server_;
    const bool threaded_;
    const size_t queueLength_;
    std::unique_ptr<TThreadLock> writer_;  // standard output, one whole line at a time; taken before lock_
    std::unique_ptr<TThreadLock> lock_;    // everything below
    std::deque<TJob> queue_;
    std::vector<std::shared_ptr<TMcpCall>> active_;  // queued or running, for cancellation
    std::shared_ptr<TMcpCall> running_;
    uint32_t runningSince_ = 0;
    uint32_t progressSent_ = 0;  // whole seconds told for running_
    bool progressMessages_ = false;  // its revision gives progress a message
    bool ended_ = false;
    bool stopped_ = false;
    bool failed_ = false;
};

// Standard error of the server: lines wait in a bounded queue for a thread
// that writes them, so a client that never reads standard error holds up no
// answer. A line that finds the queue full is dropped; once the queue has
// been written out, one line says how many were. Installed by ServeMcp
// (WriteErrorLine then queues); the process never waits for the thread.
// For tests: waits until every queued line is written (the program itself
// never does).
void WaitForErrorLines();

// The run of "pixgrab -mcp OPTIONS...": the options set the defaults
// ("-maxsize N", "-maxbytes N", "-ff FORMAT"; N 0 for no limit), then lines
// are answered until standard input ends. Returns the exit code: 0 when the
// input ended, 2 when an option was refused (the line says why on standard
// error), 1 when standard output could no longer be written.
int ServeMcp(const std::vector<std::string>& options);

}  // namespace pg
