#include "pixgrab/McpServer.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>

#include "pixgrab/Echo.h"
#include "pixgrab/JsonSchema.h"
#include "pixgrab/McpLimits.h"
#include "pixgrab/McpText.h"
#include "pixgrab/McpTools.h"
#include "pixgrab/Messages.h"
#include "platform/Cancel.h"
#include "platform/Exception.h"
#include "platform/Interrupt.h"
#include "platform/PhaseTiming.h"

#ifndef PIXGRAB_VERSION
#error "PIXGRAB_VERSION comes from the build"
#endif

namespace pg {

namespace {

// JSON-RPC's error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;

// A line longer than this is not read into memory: no call of these tools
// comes near it.
constexpr size_t kLongestLine = 16 * 1024 * 1024;

// What the revisions brought that the server shows: tool annotations and
// progress messages (2025-03-26), then a tool's title, its output schema and structured
// results (2025-06-18).
struct TRevisionRow {
    std::string_view Name;
    bool Annotations;
    bool Structured;
    bool ProgressMessage;  // a progress notification may carry a message
};
const TRevisionRow kRevisions[] = {
    {"2024-11-05", false, false, false},
    {"2025-03-26", true, false, true},
    {"2025-06-18", true, true, true},
    {"2025-11-25", true, true, true},
};

const TRevisionRow& RevisionNamed(std::string_view name) {
    for (const TRevisionRow& row : kRevisions)
        if (row.Name == name) return row;
    return std::end(kRevisions)[-1];
}

const char* const kInstructions =
    "pixgrab captures the Windows desktop. Call list_windows or list_monitors to see what can be captured, then "
    "screenshot. Every picture comes with a record (xywh, width, height) that maps its pixels back to the screen.";

// A request that cannot be answered with a result.
struct ERpcError {
    int Code;
    std::string Message;
};

TJson ErrorResponse(const TJson& id, int code, const std::string& message) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

// Without line breaks, and in ASCII whatever the texts hold, so that a
// console's code page cannot change a byte of it.
std::string Dump(const TJson& message) { return message.dump(-1, ' ', true, TJson::error_handler_t::replace); }

const char* const kOneScreenshot = "Invalid request: one screenshot per batch";

const char* const kEmptyBatch = "Invalid request: the batch is empty";

std::string TooDeep() {
    return "Invalid request: arrays and objects nested deeper than " + std::to_string(kMaxJsonDepth);
}

// The message a line holds; or, when the line is refused before it is one
// (too deep to build, not JSON), the response that answers it: null for a
// blank line, which gets none.
std::optional<TJson> RefusedLine(const std::string& line, TJson& message) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) return TJson();
    if (const TLineDepth depth = MeasureLine(line); depth.Depth > kMaxJsonDepth)
        return ErrorResponse(depth.Id, kInvalidRequest, TooDeep());
    message = TJson::parse(line, nullptr, false);
    if (message.is_discarded()) return ErrorResponse(nullptr, kParseError, "Parse error: the line is not JSON");
    return std::nullopt;
}

// A string or a number: what may name a request.
bool IsId(const TJson& value) { return value.is_string() || value.is_number(); }

// A tools/call of the screenshot tool.
bool IsScreenshotCall(const TJson& message) {
    if (!message.is_object() || message.value("method", TJson()) != "tools/call") return false;
    const auto params = message.find("params");
    return params != message.end() && params->is_object() && params->value("name", TJson()) == "screenshot";
}

// A batch takes one screenshot call: its picture alone fills an answer.
// False for a further one (seen: one came before).
bool OnePerBatch(const TJson& message, bool& seen) {
    if (!IsScreenshotCall(message)) return true;
    return !std::exchange(seen, true);
}

// The id of a request, null when it has none that may name it.
TJson IdOf(const TJson& message) {
    if (!message.is_object()) return nullptr;
    const auto id = message.find("id");
    return id != message.end() && IsId(*id) ? *id : TJson();
}

// Where the string that opens at quote ends: just past its closing quote
// (past the line's end when it has none), its escapes stepped over.
size_t StringEnd(std::string_view line, size_t quote) {
    size_t k = quote + 1;
    for (; k < line.size() && line[k] != '"'; ++k)
        if (line[k] == '\\') ++k;
    return k + 1;
}

}  // namespace

// One pass over the bytes: brackets counted outside strings, a string's
// escapes stepped over, and the value of a top-level "id" read when it is a
// string or a number. Nothing here recurses or builds a nested value.
TLineDepth MeasureLine(std::string_view line) {
    TLineDepth found;
    size_t depth = 0;
    bool topObject = false;
    std::string_view lastString;  // the last string closed at depth 1 of the top object
    size_t lastStringEnd = 0;
    for (size_t k = 0; k < line.size(); ++k) {
        const char c = line[k];
        if (c == '"') {
            const size_t end = StringEnd(line, k);
            if (depth == 1 && topObject) {
                lastString = line.substr(k, std::min(end, line.size()) - k);
                lastStringEnd = end;
            }
            k = end - 1;
            continue;
        }
        if (c == '[' || c == '{') {
            if (depth == 0 && c == '{' && line.find_first_not_of(" \t\r") == k) topObject = true;
            found.Depth = std::max(found.Depth, ++depth);
        } else if (c == ']' || c == '}') {
            if (depth > 0) --depth;
        } else if (c == ':' && depth == 1 && topObject && lastString == "\"id\"" &&
                   line.find_first_not_of(" \t\r\n", lastStringEnd) == k) {
            // The value after the key: a string or a number is read on its
            // own, a scalar that cannot nest.
            const size_t from = line.find_first_not_of(" \t\r\n", k + 1);
            if (from == std::string_view::npos) continue;
            size_t end = from;
            if (line[from] == '"') {
                end = StringEnd(line, from);
            } else {
                while (end < line.size() && std::string_view("+-.0123456789eE").find(line[end]) != std::string_view::npos)
                    ++end;
            }
            if (end > from && end <= line.size()) {
                TJson id = TJson::parse(line.substr(from, end - from), nullptr, false);
                if (!id.is_discarded() && IsId(id)) found.Id = std::move(id);
            }
        }
    }
    return found;
}

// The requests the server answers: a handler each, and whether it may come
// before "initialize" (only "ping" and "initialize" itself may).
struct TMcpMethods {
    struct TRow {
        std::string_view Name;
        bool BeforeInitialize;
        TJson (*Handle)(TMcpServer& server, const TJson& params, bool inBatch);
    };
    static const TRow* Find(std::string_view name) {
        static const TRow rows[] = {
            {"initialize", true, [](TMcpServer& s, const TJson& p, bool b) { return s.Initialize(p, b); }},
            {"ping", true, [](TMcpServer&, const TJson&, bool) { return TJson::object(); }},
            {"tools/list", false, [](TMcpServer& s, const TJson&, bool) { return s.ListTools(); }},
            {"tools/call", false, [](TMcpServer& s, const TJson& p, bool) { return s.CallTool(p); }},
        };
        for (const TRow& row : rows)
            if (row.Name == name) return &row;
        return nullptr;
    }
};

std::vector<std::string> McpRevisions() {
    std::vector<std::string> names;
    for (const TRevisionRow& row : kRevisions) names.emplace_back(row.Name);
    return names;
}

TMcpServer::TMcpServer(TJson defaults) : defaults_(std::move(defaults)) {}

std::string TMcpAnswer::Text() const {
    std::string text;
    for (size_t k = 0; k < Pieces.size(); ++k) {
        text += Pieces[k];
        if (k < Pictures.size()) text += Pictures[k];
    }
    return text;
}

std::vector<std::string> TMcpServer::TakePictures() { return std::exchange(pictures_, {}); }

TMcpAnswer TMcpServer::Assemble(const TJson& responses, std::vector<std::string> pictures) {
    TMcpAnswer answer;
    if (responses.is_null()) return answer;
    const std::string text = Dump(responses);
    // Each picture's image block, in the order the calls were answered: the
    // only place this text stands outside a JSON string, where every quote is
    // escaped.
    constexpr std::string_view kImageData = R"({"type":"image","data":")";
    size_t from = 0;
    for (std::string& picture : pictures) {
        const size_t at = text.find(kImageData, from);
        if (at == std::string::npos) break;
        const size_t cut = at + kImageData.size();
        answer.Pieces.push_back(text.substr(from, cut - from));
        answer.Pictures.push_back(std::move(picture));
        from = cut;
    }
    answer.Pieces.push_back(text.substr(from));
    // The pictures are fitted under the ceiling and the rest of an answer is
    // bounded, but for what a client sent itself (an id of megabytes): such
    // an answer would end the client's connection, so it is replaced by an
    // error that names the request where its id is short enough to repeat.
    size_t length = 1;
    for (const std::string& piece : answer.Pieces) length += piece.size();
    for (const std::string& picture : answer.Pictures) length += picture.size();
    if (length <= kMcpLongestLine) return answer;
    constexpr size_t kLongestRepeatedId = 1024;
    TJson id = responses.is_object() ? responses.value("id", TJson()) : TJson();
    if (Dump(id).size() > kLongestRepeatedId) id = nullptr;
    TMcpAnswer tooLong;
    tooLong.Pieces.push_back(Dump(ErrorResponse(id, kInternalError,
                                                "The answer would be longer than " +
                                                    std::to_string(kMcpLongestLine / (1024 * 1024)) +
                                                    " MiB, the longest line a client is sure to take")));
    return tooLong;
}

TMcpAnswer TMcpServer::Respond(const std::string& line) {
    pictures_.clear();
    const TJson responses = AnswerText(line);
    return Assemble(responses, TakePictures());
}

TJson TMcpServer::AnswerText(const std::string& line) {
    TJson message;
    if (std::optional<TJson> refused = RefusedLine(line, message)) return std::move(*refused);
    if (!message.is_array()) return Dispatch(message, false);
    // A batch: one array of the responses, none for its notifications.
    if (message.empty()) return ErrorResponse(nullptr, kInvalidRequest, kEmptyBatch);
    TJson responses = TJson::array();
    bool screenshot = false;
    for (const TJson& element : message) {
        TJson response = OnePerBatch(element, screenshot) ? Dispatch(element, true)
                                                          : ErrorResponse(IdOf(element), kInvalidRequest, kOneScreenshot);
        if (!response.is_null()) responses.push_back(std::move(response));
    }
    return responses.empty() ? TJson() : responses;
}

TJson TMcpServer::Dispatch(const TJson& message, bool inBatch) {
    if (!message.is_object())
        return ErrorResponse(nullptr, kInvalidRequest, "Invalid request: a message is a JSON object");
    const auto method = message.find("method");
    // A response to a request of ours: the server sends none, so there is
    // nothing it could answer.
    if (method == message.end() && (message.contains("result") || message.contains("error"))) return nullptr;
    const auto id = message.find("id");
    const bool request = id != message.end();
    if (request && !id->is_string() && !id->is_number())
        return ErrorResponse(nullptr, kInvalidRequest, "Invalid request: the id must be a string or a number");
    const TJson idValue = request ? *id : TJson();
    if (message.value("jsonrpc", TJson()) != "2.0")
        return ErrorResponse(idValue, kInvalidRequest, "Invalid request: jsonrpc must be \"2.0\"");
    if (method == message.end() || !method->is_string())
        return ErrorResponse(idValue, kInvalidRequest, "Invalid request: the method must be a string");
    // Notifications are never answered: "notifications/initialized" needs
    // nothing done, and the session's reader acts on "notifications/cancelled"
    // before a line gets here (TMcpSession::Cancel).
    if (!request) return nullptr;

    const std::string name = method->get<std::string>();
    const TMcpMethods::TRow* row = TMcpMethods::Find(name);
    if (row == nullptr) return ErrorResponse(idValue, kMethodNotFound, "Method not found: " + Echoed(name));
    // A ping is answered on the reader while the worker may be setting the
    // revision: only requests that need it read it.
    if (!row->BeforeInitialize && revision_.empty())
        return ErrorResponse(idValue, kInvalidRequest, "Invalid request: " + name + " before initialize");
    const TJson params = message.value("params", TJson::object());
    if (!params.is_object()) return ErrorResponse(idValue, kInvalidParams, "Invalid params: params must be an object");
    try {
        return {{"jsonrpc", "2.0"}, {"id", idValue}, {"result", row->Handle(*this, params, inBatch)}};
    } catch (const ECancelled&) {
        throw;  // no answer at all
    } catch (const ERpcError& e) {
        return ErrorResponse(idValue, e.Code, e.Message);
    } catch (const Exception& e) {
        return ErrorResponse(idValue, kInternalError,
                             JsonTextFromProgram(std::string(e.ClassName()) + ": " + e.Message()));
    } catch (const std::exception& e) {
        return ErrorResponse(idValue, kInternalError, e.what());
    }
}

TJson TMcpServer::Initialize(const TJson& params, bool inBatch) {
    // Nothing else can be asked before it is answered.
    if (inBatch) throw ERpcError{kInvalidRequest, "Invalid request: initialize cannot be part of a batch"};
    // The client's revision when the server speaks it, else the newest.
    const TJson asked = params.value("protocolVersion", TJson());
    revision_ = RevisionNamed(asked.is_string() ? asked.get<std::string>() : std::string()).Name;
    return {{"protocolVersion", revision_},
            {"capabilities", {{"tools", {{"listChanged", false}}}}},
            {"serverInfo", {{"name", "pixgrab"}, {"version", PIXGRAB_VERSION}}},
            {"instructions", kInstructions}};
}

TJson TMcpServer::ListTools() const {
    const TRevisionRow& revision = RevisionNamed(revision_);
    TJson tools = TJson::array();
    for (const TToolRow& row : McpTools()) {
        TJson tool;
        tool["name"] = row.Name;
        if (revision.Structured) tool["title"] = row.Title;
        tool["description"] = row.Description(defaults_);
        tool["inputSchema"] = row.InputSchema(defaults_);
        if (revision.Structured) tool["outputSchema"] = row.OutputSchema();
        // They look and change nothing.
        if (revision.Annotations) tool["annotations"] = {{"readOnlyHint", true}, {"openWorldHint", false}};
        tools.push_back(std::move(tool));
    }
    return {{"tools", std::move(tools)}};
}

TJson TMcpServer::CallTool(const TJson& params) {
    const TJson name = params.value("name", TJson());
    if (!name.is_string()) throw ERpcError{kInvalidParams, "Invalid params: name must be a tool's name"};
    const TToolRow* tool = FindMcpTool(name.get<std::string>());
    if (tool == nullptr) throw ERpcError{kInvalidParams, "Unknown tool: " + Echoed(name.get<std::string>())};
    // Arguments left out or null are none.
    TJson arguments = params.value("arguments", TJson::object());
    if (arguments.is_null()) arguments = TJson::object();
    TToolAnswer answer;
    if (const std::string violation = SchemaViolation(tool->InputSchema(defaults_), arguments, "arguments");
        !violation.empty()) {
        answer = ToolError("Invalid arguments: " + violation);
    } else {
        // A tool that runs and fails says why in its result, as a target
        // that is not there does.
        try {
            ThrowIfCancelled(CurrentCancelToken());
            answer = tool->Handler(arguments, defaults_);
        } catch (const ECancelled&) {
            throw;
        } catch (const Exception& e) {
            answer = ToolError(JsonTextFromProgram(std::string(e.ClassName()) + ": " + e.Message()));
        } catch (const std::bad_alloc&) {
            answer = ToolError("EOutOfMemory: Out of memory");
        }
    }
    WriteErrorLine(std::string(tool->Name) + ": " + answer.Log);
    if (!answer.Picture.empty()) pictures_.push_back(std::move(answer.Picture));
    TJson result = {{"content", std::move(answer.Content)}};
    if (answer.IsError) {
        result["isError"] = true;
    } else if (RevisionNamed(revision_).Structured && !answer.Structured.is_null()) {
        result["structuredContent"] = std::move(answer.Structured);
    }
    return result;
}

// --- the session: reader, worker, progress ticker ---

namespace {

constexpr uint32_t kProgressEveryMs = 1000;

// What a call's progress notification says: the whole seconds it has run and
// no total, which nobody knows; the revisions from 2025-03-26 on take a
// message too.
TJson ProgressNotice(const TMcpCall& call, uint32_t seconds, bool message) {
    TJson params = {{"progressToken", call.ProgressToken}, {"progress", seconds}};
    if (message) params["message"] = call.Name + ": running for " + std::to_string(seconds) + " s";
    return {{"jsonrpc", "2.0"}, {"method", "notifications/progress"}, {"params", std::move(params)}};
}

}  // namespace

TMcpSession::TMcpSession(TMcpServer& server, bool threaded, size_t queueLength)
    : server_(server),
      threaded_(threaded),
      queueLength_(std::max<size_t>(queueLength, 1)),
      writer_(Platform().CreateThreadLock()),
      lock_(Platform().CreateThreadLock()) {}

TMcpSession::~TMcpSession() = default;

std::shared_ptr<TMcpCall> TMcpSession::NewCall(const TJson& message) {
    const TJson id = IdOf(message);
    if (id.is_null()) return nullptr;  // nothing could name it
    auto call = std::make_shared<TMcpCall>();
    call->Id = id;
    const TJson method = message.value("method", TJson());
    call->Name = method.is_string() ? method.get<std::string>() : std::string();
    // The protocol never lets "initialize" be cancelled.
    call->Cancellable = call->Name != "initialize";
    const auto params = message.find("params");
    if (params == message.end() || !params->is_object()) return call;
    if (call->Name == "tools/call") {
        const TJson tool = params->value("name", TJson());
        if (tool.is_string()) call->Name = tool.get<std::string>();
    }
    const auto meta = params->find("_meta");
    if (meta != params->end() && meta->is_object()) {
        const TJson token = meta->value("progressToken", TJson());
        if (IsId(token)) call->ProgressToken = token;
    }
    return call;
}

// "notifications/cancelled": the call it names, queued or running, stops
// where it can and is not answered. Under the writer's lock, so that nothing
// of that call is written after this.
void TMcpSession::Cancel(const TJson& params) {
    if (!params.is_object()) return;
    const TJson id = params.value("requestId", TJson());
    if (!IsId(id)) return;
    TLockHeld writing(*writer_);
    TLockHeld held(*lock_);
    for (const std::shared_ptr<TMcpCall>& call : active_)
        if (call->Cancellable && call->Id == id) call->Token.Cancel();
}

bool TMcpSession::Write(const TMcpAnswer& answer) {
    PG_PHASE("answered");
    if (answer.Empty()) return true;
    {
        TLockHeld held(*lock_);
        if (failed_) return false;
    }
    // An interrupt that ends the process lets this line finish first.
    const TLineUnderWay line;
    if (!line.Allowed()) return false;
    try {
        TPlatform& system = Platform();
        for (size_t k = 0; k < answer.Pieces.size(); ++k) {
            system.WriteStdOut(answer.Pieces[k].data(), answer.Pieces[k].size());
            if (k < answer.Pictures.size()) system.WriteStdOut(answer.Pictures[k].data(), answer.Pictures[k].size());
        }
        system.WriteStdOut("\n", 1);
        PG_PHASE("answer written");
        return true;
    } catch (const EWriteError&) {
        WriteErrorLine("Standard output is closed: the server ends");
        TLockHeld held(*lock_);
        failed_ = true;
        lock_->WakeAll();
        return false;
    }
}

void TMcpSession::Send(const TMcpAnswer& answer) {
    TLockHeld writing(*writer_);
    Write(answer);
}

void TMcpSession::Read(const std::string& line) {
    PG_PHASE("request read");
    TJson message;
    if (std::optional<TJson> refused = RefusedLine(line, message)) {
        if (!refused->is_null()) Send(TMcpServer::Assemble(*refused, {}));
        return;
    }
    const auto cancels = [](const TJson& m) {
        return m.is_object() && !m.contains("id") && m.value("method", TJson()) == "notifications/cancelled";
    };
    TJob job;
    if (!message.is_array()) {
        // What needs no turn is answered here and now: "ping", a notification,
        // a message that is no request.
        const bool request = message.is_object() && message.contains("id") && message.contains("method");
        if (!request || message.value("method", TJson()) == "ping") {
            if (cancels(message)) Cancel(message.value("params", TJson()));
            Send(TMcpServer::Assemble(server_.Dispatch(message, false), {}));
            return;
        }
        job.Calls.push_back(NewCall(message));
    } else {
        // A batch keeps its turn as a whole and is answered as one array; its
        // notifications take effect at once.
        for (const TJson& element : message) job.Calls.push_back(NewCall(element));
    }
    {
        TLockHeld held(*lock_);
        for (const std::shared_ptr<TMcpCall>& call : job.Calls)
            if (call != nullptr) active_.push_back(call);
    }
    if (message.is_array())
        for (const TJson& element : message)
            if (cancels(element)) Cancel(element.value("params", TJson()));
    job.Message = std::move(message);
    TLockHeld held(*lock_);
    // A full queue holds the reader: no more is read until the worker takes one.
    while (threaded_ && queue_.size() >= queueLength_ && !failed_ && !stopped_) lock_->Wait(kWaitForever);
    queue_.push_back(std::move(job));
    lock_->WakeAll();
}

void TMcpSession::ReadTooLong(size_t longest) {
    Send(TMcpServer::Assemble(
        ErrorResponse(nullptr, kParseError, "Parse error: a line longer than " + std::to_string(longest) + " bytes"),
        {}));
}

void TMcpSession::EndOfInput() {
    TLockHeld held(*lock_);
    ended_ = true;
    lock_->WakeAll();
}

TJson TMcpSession::RunCall(const TJson& message, const std::shared_ptr<TMcpCall>& call, bool inBatch) {
    {
        TLockHeld held(*lock_);
        running_ = call;
        runningSince_ = Platform().GetTickCount();
        progressSent_ = 0;
        // Read here, on the thread that settles the revision.
        progressMessages_ = RevisionNamed(server_.Revision()).ProgressMessage;
        lock_->WakeAll();  // the ticker
    }
    const TCancelScope scope(call != nullptr ? &call->Token : nullptr);
    return server_.Dispatch(message, inBatch);
}

void TMcpSession::RunJob(TJob& job) {
    struct TDone {
        std::shared_ptr<TMcpCall> Call;
        TJson Response;
        std::vector<std::string> Pictures;
    };
    std::vector<TDone> done;
    const auto run = [&](const TJson& message, const std::shared_ptr<TMcpCall>& call, bool inBatch) {
        // A call cancelled while it waited in the queue never starts.
        if (call != nullptr && call->Token.Cancelled()) return;
        try {
            TJson response = RunCall(message, call, inBatch);
            done.push_back({call, std::move(response), server_.TakePictures()});
        } catch (const ECancelled&) {
            server_.TakePictures();
            WriteErrorLine(call->Name + ": cancelled");
        }
    };
    if (!job.Batch()) {
        run(job.Message, job.Calls[0], false);
    } else if (job.Message.empty()) {
        done.push_back({nullptr, ErrorResponse(nullptr, kInvalidRequest, kEmptyBatch), {}});
    } else {
        bool screenshot = false;
        for (size_t k = 0; k < job.Message.size(); ++k) {
            const TJson& element = job.Message[k];
            if (OnePerBatch(element, screenshot))
                run(element, job.Calls[k], true);
            else if (job.Calls[k] == nullptr || !job.Calls[k]->Token.Cancelled())
                done.push_back({job.Calls[k], ErrorResponse(IdOf(element), kInvalidRequest, kOneScreenshot), {}});
        }
    }

    // The answer, without what was cancelled meanwhile: after its
    // cancellation nothing of a call is written.
    TLockHeld writing(*writer_);
    TJson responses = job.Batch() ? TJson::array() : TJson();
    std::vector<std::string> pictures;
    {
        TLockHeld held(*lock_);
        running_.reset();
        for (TDone& one : done) {
            if (one.Response.is_null() || (one.Call != nullptr && one.Call->Token.Cancelled())) continue;
            if (job.Batch())
                responses.push_back(std::move(one.Response));
            else
                responses = std::move(one.Response);
            for (std::string& picture : one.Pictures) pictures.push_back(std::move(picture));
        }
        std::erase_if(active_, [&job](const std::shared_ptr<TMcpCall>& call) {
            return std::find(job.Calls.begin(), job.Calls.end(), call) != job.Calls.end();
        });
    }
    if (job.Batch() && responses.empty()) return;
    Write(TMcpServer::Assemble(responses, std::move(pictures)));
}

bool TMcpSession::RunNext() {
    TJob job;
    {
        TLockHeld held(*lock_);
        if (queue_.empty()) return false;
        job = std::move(queue_.front());
        queue_.pop_front();
        lock_->WakeAll();  // the reader, if the queue was full
    }
    RunJob(job);
    return true;
}

void TMcpSession::Work() {
    for (;;) {
        {
            TLockHeld held(*lock_);
            while (queue_.empty() && !ended_ && !failed_) lock_->Wait(kWaitForever);
            if (failed_ || queue_.empty()) return;
        }
        RunNext();
    }
}

uint32_t TMcpSession::DueIn() {
    if (running_ == nullptr || running_->ProgressToken.is_null() || running_->Token.Cancelled()) return kWaitForever;
    const uint32_t elapsed = Platform().GetTickCount() - runningSince_;
    const uint32_t due = (progressSent_ + 1) * kProgressEveryMs;
    return elapsed >= due ? 0 : due - elapsed;
}

void TMcpSession::Tick() {
    TLockHeld writing(*writer_);
    TJson notice;
    {
        TLockHeld held(*lock_);
        if (DueIn() != 0) return;
        progressSent_ = (Platform().GetTickCount() - runningSince_) / kProgressEveryMs;
        notice = ProgressNotice(*running_, progressSent_, progressMessages_);
    }
    Write(TMcpServer::Assemble(notice, {}));
}

void TMcpSession::TickUntilStopped() {
    lock_->Lock();
    while (!stopped_) {
        const uint32_t wait = DueIn();
        if (wait == 0) {
            lock_->Unlock();
            Tick();
            lock_->Lock();
            continue;
        }
        lock_->Wait(wait);
    }
    lock_->Unlock();
}

void TMcpSession::Stop() {
    TLockHeld held(*lock_);
    stopped_ = true;
    lock_->WakeAll();
}

bool TMcpSession::Failed() {
    TLockHeld held(*lock_);
    return failed_;
}

// --- standard error ---

namespace {

class TErrorLines {
public:
    // What may wait: far more than a burst of calls writes, far less than
    // what would matter to the server's memory.
    static constexpr size_t kMostBytes = 64 * 1024;

    TErrorLines() : lock_(Platform().CreateThreadLock()) {}
    bool Start() {
        thread_ = Platform().StartThread([this] { Run(); });
        return thread_ != nullptr;
    }
    void Push(const std::string& text) {
        TLockHeld held(*lock_);
        if (bytes_ + text.size() + 2 > kMostBytes) {
            ++dropped_;
            return;
        }
        lines_.push_back(text + "\r\n");
        bytes_ += lines_.back().size();
        lock_->WakeAll();
    }
    void WaitUntilWritten() {
        TLockHeld held(*lock_);
        while (!lines_.empty() || dropped_ > 0 || writing_) lock_->Wait(kWaitForever);
    }

private:
    void Run() {
        lock_->Lock();
        for (;;) {
            if (lines_.empty() && dropped_ > 0) {
                // Written out: the line that says what was lost.
                lines_.push_back(std::to_string(dropped_) + (dropped_ == 1 ? " line" : " lines") +
                                 " for standard error dropped: it was not read in time\r\n");
                bytes_ += lines_.back().size();
                dropped_ = 0;
            }
            if (lines_.empty()) {
                lock_->WakeAll();
                lock_->Wait(kWaitForever);
                continue;
            }
            const std::string line = std::move(lines_.front());
            lines_.pop_front();
            writing_ = true;
            lock_->Unlock();
            try {
                // The server's lines are UTF-8, as its clients read them; a
                // console shows them so whatever the ANSI code page.
                Platform().WriteStdErrUtf8(line.data(), line.size());
            } catch (...) {
                // Standard error takes what it can.
            }
            lock_->Lock();
            writing_ = false;
            bytes_ -= line.size();
        }
    }

    std::unique_ptr<TThreadLock> lock_;
    std::unique_ptr<TThread> thread_;  // never joined: the process ends without waiting for it
    std::deque<std::string> lines_;
    size_t bytes_ = 0;
    size_t dropped_ = 0;
    bool writing_ = false;
};

// Made with the first server and kept for the life of the process: its
// thread may still be writing when the process ends.
std::atomic<TErrorLines*> g_errorLines{nullptr};

void QueueErrorLine(const std::string& text) { g_errorLines.load()->Push(text); }

// Standard error through the queue while the server runs.
class TQueuedErrorLines {
public:
    TQueuedErrorLines() {
        if (g_errorLines.load() == nullptr) {
            auto* lines = new TErrorLines;
            if (!lines->Start()) {
                delete lines;
                return;
            }
            g_errorLines.store(lines);
        }
        RouteErrorLines(QueueErrorLine);
    }
    ~TQueuedErrorLines() { RouteErrorLines(nullptr); }
    TQueuedErrorLines(const TQueuedErrorLines&) = delete;
    TQueuedErrorLines& operator=(const TQueuedErrorLines&) = delete;
};

}  // namespace

void WaitForErrorLines() {
    if (TErrorLines* lines = g_errorLines.load()) lines->WaitUntilWritten();
}

int ServeMcp(const std::vector<std::string>& options) {
    TJson defaults = DefaultMcpArguments();
    for (size_t k = 0; k < options.size(); k += 2) {
        // A value left out is refused by the option's row, as on the command line.
        const std::string value = k + 1 < options.size() ? options[k + 1] : std::string();
        if (std::string refusal; !ApplyServerOption(defaults, options[k], value, refusal)) {
            WriteErrorLine(refusal);
            return ExitRefused;
        }
    }

    TMcpServer server(std::move(defaults));
    TPlatform& system = Platform();
    const TQueuedErrorLines errorLines;
    // A client that gives the server a pipe for its input owns its life: it
    // ends it by closing the input. Ctrl+C and Ctrl+Break in the console the
    // two share reach the server too; they are the client's to act on. With
    // a console for its input, a person ends it with them, after the line
    // being written.
    std::optional<TIgnoreInterrupts> ignoring;
    if (!system.StdInIsConsole()) ignoring.emplace();

    TMcpSession session(server, true);
    // Without threads of its own the reader runs each request itself.
    const std::unique_ptr<TThread> worker = system.StartThread([&session] { session.Work(); });
    const std::unique_ptr<TThread> ticker = system.StartThread([&session] { session.TickUntilStopped(); });
    const auto runQueued = [&] {
        if (worker == nullptr)
            while (session.RunNext()) {
            }
    };

    int exitCode = ExitDelivered;
    std::string pending;
    bool skipping = false;  // the rest of a line that was too long, answered already
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        // An interrupt that a step deferred ends the server once what was
        // read is answered.
        if (InterruptRequested()) {
            exitCode = static_cast<int>(InterruptedExitCode);
            break;
        }
        if (session.Failed()) break;
        const size_t count = system.ReadStdIn(buffer.data(), buffer.size());
        if (count == 0) {
            // A last line without its line end is a line too.
            if (!skipping) session.Read(pending);
            break;
        }
        pending.append(buffer.data(), count);
        size_t start = 0;
        for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            if (std::exchange(skipping, false)) continue;
            if (end - start > kLongestLine)
                session.ReadTooLong(kLongestLine);
            else
                session.Read(pending.substr(start, end - start));
            runQueued();
        }
        pending.erase(0, start);
        if (skipping) {
            pending.clear();
        } else if (pending.size() > kLongestLine) {
            pending.clear();
            skipping = true;
            session.ReadTooLong(kLongestLine);
        }
    }
    // Every call read is run and answered, in order, before the server ends.
    session.EndOfInput();
    if (worker != nullptr)
        worker->Join();
    else
        runQueued();
    session.Stop();
    if (ticker != nullptr) ticker->Join();
    return session.Failed() ? ExitFailed : exitCode;
}

}  // namespace pg
