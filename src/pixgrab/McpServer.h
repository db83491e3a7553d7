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

class TMcpServer {
public:
    // defaults: the arguments a screenshot call takes when it gives none
    // (DefaultMcpArguments, changed by the options after "-mcp").
    explicit TMcpServer(TJson defaults);

    // The answer to one line of input, without its line end: a response, an
    // array of them for a batch, or empty for a line that gets none (a
    // notification, a batch of notifications, an empty line).
    std::string Answer(const std::string& line);

    // The revision "initialize" settled on; empty before it.
    const std::string& Revision() const { return revision_; }

private:
    friend struct TMcpMethods;
    // A response for a request, nothing for a notification.
    TJson Dispatch(const TJson& message, bool inBatch);
    TJson Initialize(const TJson& params, bool inBatch);
    TJson ListTools() const;
    TJson CallTool(const TJson& params) const;

    TJson defaults_;
    std::string revision_;
};

// The run of "pixgrab -mcp OPTIONS...": the options set the defaults
// ("-maxsize N", "-maxbytes N", "-ff FORMAT"; N 0 for no limit), then lines
// are answered until standard input ends. Returns the exit code: 0 when the
// input ended, 2 when an option was refused (the line says why on standard
// error), 1 when standard output could no longer be written.
int ServeMcp(const std::vector<std::string>& options);

}  // namespace pg
