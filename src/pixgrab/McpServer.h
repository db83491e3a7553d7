// "pixgrab -mcp": a Model Context Protocol server on standard input and
// output. JSON-RPC 2.0, one message per line each way; standard output
// carries nothing but the answers, standard error a line per tool call.
// Requests are answered one at a time, in the order they come; the server
// ends when its input does. It holds nothing between calls but its
// defaults: every screenshot starts from fresh options and a fresh window
// list (McpTools.h).
#pragma once

#include <string>
#include <vector>

#include "pixgrab/JsonReport.h"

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

private:
    friend struct TMcpMethods;
    // A response for a request, nothing for a notification.
    TJson Dispatch(const TJson& message, bool inBatch);
    TJson Initialize(const TJson& params, bool inBatch);
    TJson ListTools() const;
    TJson CallTool(const TJson& params);
    std::string AnswerText(const std::string& line);

    TJson defaults_;
    std::string revision_;
    // The pictures of the calls of the line being answered, in order; their
    // image blocks hold an empty "data" in the JSON meanwhile.
    std::vector<std::string> pictures_;
};

// The run of "pixgrab -mcp OPTIONS...": the options set the defaults
// ("-maxsize N", "-maxbytes N", "-ff FORMAT"; N 0 for no limit), then lines
// are answered until standard input ends. Returns the exit code: 0 when the
// input ended, 2 when an option was refused (the line says why on standard
// error), 1 when standard output could no longer be written.
int ServeMcp(const std::vector<std::string>& options);

}  // namespace pg
