#include "pixgrab/McpServer.h"

#include <string_view>
#include <utility>

#include "pixgrab/Echo.h"
#include "pixgrab/JsonSchema.h"
#include "pixgrab/McpTools.h"
#include "pixgrab/Messages.h"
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

// What the revisions brought that the server shows: tool annotations
// (2025-03-26), then a tool's title, its output schema and structured
// results (2025-06-18).
struct TRevisionRow {
    std::string_view Name;
    bool Annotations;
    bool Structured;
};
const TRevisionRow kRevisions[] = {
    {"2024-11-05", false, false},
    {"2025-03-26", true, false},
    {"2025-06-18", true, true},
    {"2025-11-25", true, true},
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

}  // namespace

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

TMcpAnswer TMcpServer::Respond(const std::string& line) {
    pictures_.clear();
    std::string text = AnswerText(line);
    // Each picture's image block, in the order the calls were answered: the
    // only place this text stands outside a JSON string, where every quote is
    // escaped.
    constexpr std::string_view kImageData = R"({"type":"image","data":")";
    TMcpAnswer answer;
    size_t from = 0;
    for (std::string& picture : pictures_) {
        const size_t at = text.find(kImageData, from);
        if (at == std::string::npos) break;
        const size_t cut = at + kImageData.size();
        answer.Pieces.push_back(text.substr(from, cut - from));
        answer.Pictures.push_back(std::move(picture));
        from = cut;
    }
    pictures_.clear();
    answer.Pieces.push_back(from == 0 ? std::move(text) : text.substr(from));
    return answer;
}

std::string TMcpServer::AnswerText(const std::string& line) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) return {};
    const TJson message = TJson::parse(line, nullptr, false);
    if (message.is_discarded()) return Dump(ErrorResponse(nullptr, kParseError, "Parse error: the line is not JSON"));
    if (!message.is_array()) {
        const TJson response = Dispatch(message, false);
        return response.is_null() ? std::string() : Dump(response);
    }
    // A batch: one array of the responses, none for its notifications.
    if (message.empty()) return Dump(ErrorResponse(nullptr, kInvalidRequest, "Invalid request: the batch is empty"));
    TJson responses = TJson::array();
    for (const TJson& element : message)
        if (TJson response = Dispatch(element, true); !response.is_null()) responses.push_back(std::move(response));
    return responses.empty() ? std::string() : Dump(responses);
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
    // nothing done, and a "notifications/cancelled" can only name a request
    // that was answered already, since requests are answered in turn.
    if (!request) return nullptr;

    const std::string name = method->get<std::string>();
    const TMcpMethods::TRow* row = TMcpMethods::Find(name);
    if (row == nullptr) return ErrorResponse(idValue, kMethodNotFound, "Method not found: " + Echoed(name));
    if (revision_.empty() && !row->BeforeInitialize)
        return ErrorResponse(idValue, kInvalidRequest, "Invalid request: " + name + " before initialize");
    const TJson params = message.value("params", TJson::object());
    if (!params.is_object()) return ErrorResponse(idValue, kInvalidParams, "Invalid params: params must be an object");
    try {
        return {{"jsonrpc", "2.0"}, {"id", idValue}, {"result", row->Handle(*this, params, inBatch)}};
    } catch (const ERpcError& e) {
        return ErrorResponse(idValue, e.Code, e.Message);
    } catch (const Exception& e) {
        return ErrorResponse(idValue, kInternalError, std::string(e.ClassName()) + ": " + e.Message());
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
    const TJson arguments = params.value("arguments", TJson::object());
    TToolAnswer answer;
    if (const std::string violation = SchemaViolation(tool->InputSchema(defaults_), arguments, "arguments");
        !violation.empty()) {
        answer = ToolError("Invalid arguments: " + violation);
    } else {
        // A tool that runs and fails says why in its result, as a target
        // that is not there does.
        try {
            answer = tool->Handler(arguments, defaults_);
        } catch (const Exception& e) {
            answer = ToolError(std::string(e.ClassName()) + ": " + e.Message());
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

namespace {

// Writes one answer and its line end, piece by piece; false when standard
// output is gone.
bool Send(const TMcpAnswer& answer) {
    PG_PHASE("answered");
    if (answer.Empty()) return true;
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
        return false;
    }
}

}  // namespace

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
    const std::string longest = std::to_string(kLongestLine);
    const TMcpAnswer tooLong{
        {Dump(ErrorResponse(nullptr, kParseError, "Parse error: a line longer than " + longest + " bytes"))}, {}};
    std::string pending;
    bool skipping = false;  // the rest of a line that was too long, answered already
    char buffer[64 * 1024];
    for (;;) {
        // An interrupt that a finished step deferred ends the server between requests.
        if (InterruptRequested()) return static_cast<int>(InterruptedExitCode);
        const size_t count = system.ReadStdIn(buffer, sizeof buffer);
        if (count == 0) break;
        pending.append(buffer, count);
        size_t start = 0;
        for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            const bool skipped = std::exchange(skipping, false);
            if (skipped) continue;
            PG_PHASE("request read");
            const bool answered = end - start > kLongestLine ? Send(tooLong)
                                                             : Send(server.Respond(pending.substr(start, end - start)));
            if (!answered) return ExitFailed;
        }
        pending.erase(0, start);
        if (skipping) {
            pending.clear();
        } else if (pending.size() > kLongestLine) {
            pending.clear();
            skipping = true;
            if (!Send(tooLong)) return ExitFailed;
        }
    }
    // A last line without its line end is a line too.
    if (!skipping && !Send(server.Respond(pending))) return ExitFailed;
    return ExitDelivered;
}

}  // namespace pg
