// The tools of the MCP server ("pixgrab -mcp"), one row each: a name, a
// description written for a model, the JSON Schema of its arguments and of
// its structured result, and the handler. The screenshot tool's arguments
// are rows of a table too: each says which command-line option it stands
// for, so a call builds the same options as a command line would and takes
// the picture through the same request (Request.h).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "pixgrab/JsonReport.h"

namespace pg {

// What a tool answers: the content blocks, the same as one object for the
// revisions that carry structured results (null for none), and whether the
// call failed (then Content says why).
struct TToolAnswer {
    // An image block's "data" is left empty here: its base64 text is
    // Picture, which the server writes in its place.
    TJson Content = TJson::array();
    std::string Picture;
    TJson Structured;
    bool IsError = false;
    std::string Log;  // one line for standard error: what the call did
};

struct TToolRow {
    std::string_view Name;
    std::string_view Title;  // for people; revisions from 2025-06-18 show it
    // The description and the argument schema can speak of the server's
    // defaults (the arguments a call takes when it gives none: "max_size",
    // "max_bytes", "format").
    std::string (*Description)(const TJson& defaults);
    TJson (*InputSchema)(const TJson& defaults);
    TJson (*OutputSchema)();
    // Called with arguments that satisfy InputSchema.
    TToolAnswer (*Handler)(const TJson& arguments, const TJson& defaults);
};

std::span<const TToolRow> McpTools();
const TToolRow* FindMcpTool(std::string_view name);

// A failed call: the reason (UTF-8, as JSON and the server's standard error
// take it) as its one text block.
TToolAnswer ToolError(const std::string& reason);

// The server's defaults before any option: a picture's longer side at most
// 1568 pixels and at most 750,000 bytes encoded (its base64 text then stays
// under 1,000,000 bytes, what a popular desktop client takes of a tool's
// result), in the format "auto" (PNG when it fits, else JPEG).
TJson DefaultMcpArguments();

// An option after "-mcp" that changes a default for the whole server
// ("-maxsize", "-maxbytes", "-ff"), checked by the same rows as on the
// command line; "0" means no limit ("-maxbytes 0": as many bytes as one
// answer carries, kMcpLargestPicture, and no more is taken). False, with
// the line that says why, for another name or a value the option does not
// take.
bool ApplyServerOption(TJson& defaults, const std::string& name, const std::string& value, std::string& refusal);

}  // namespace pg
