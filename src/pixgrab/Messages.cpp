#include "pixgrab/Messages.h"

#include "pixgrab/JsonReport.h"
#include "platform/Exception.h"

namespace pg {

namespace {

void WriteLine(const TOptions& options, const std::string& text) {
    if (options.Messages == TMessageRoute::Sink) {
        if (options.LineSink) options.LineSink(text);
        return;
    }
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text).append("\r\n");
    if (options.Messages == TMessageRoute::StdErr) {
        Platform().WriteStdErr(line.data(), line.size());
        return;
    }
    try {
        Platform().WriteStdOut(line.data(), line.size());
    } catch (const EWriteError&) {
        options.ConsoleLost = true;
    }
}

}  // namespace

void PrintLine(const TOptions& options, const std::string& text) {
    if (options.Silent || options.ConsoleLost || options.Messages == TMessageRoute::None) return;
    WriteLine(options, text);
}

void PrintListLine(const TOptions& options, const std::string& text) {
    if (options.Silent || options.ConsoleLost) return;
    WriteLine(options, text);
}

bool WriteErrorLine(const std::string& text) noexcept {
    try {
        const std::string line = text + "\r\n";
        Platform().WriteStdErr(line.data(), line.size());
        return true;
    } catch (...) {
        return false;
    }
}

void PrintFailure(const TOptions& options, const std::string& text) {
    if (!options.Json) {
        PrintLine(options, text);
        return;
    }
    const std::string line = ErrorJson(text) + "\r\n";
    try {
        Platform().WriteStdOut(line.data(), line.size());
    } catch (const EWriteError&) {
        // Standard output is closed or full: the script still learns why
        // from standard error, and from the exit code.
        options.ConsoleLost = true;
        WriteErrorLine(text);
    }
}

void ReportFailure(const TOptions& options, const std::string& text) {
    if (options.Messages == TMessageRoute::Sink) {
        if (options.LineSink) options.LineSink(text);
        return;
    }
    WriteErrorLine(text);
    if (!options.Json) return;
    const std::string line = ErrorJson(text) + "\r\n";
    try {
        Platform().WriteStdOut(line.data(), line.size());
    } catch (const EWriteError&) {
        options.ConsoleLost = true;  // the line is on standard error already
    }
}

}  // namespace pg
