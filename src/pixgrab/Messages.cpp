#include "pixgrab/Messages.h"

#include <atomic>

#include "pixgrab/JsonReport.h"
#include "platform/Exception.h"

namespace pg {

namespace {

// How the text of a line is encoded: in the ANSI code page (messages, window
// names) or in UTF-8 (JSON). A console shows each as the characters they are.
enum class TText : uint8_t { Ansi, Utf8 };

void WriteLine(const TOptions& options, const std::string& text, TText encoding = TText::Ansi) {
    if (options.Messages == TMessageRoute::Sink) {
        if (options.LineSink) options.LineSink(text);
        return;
    }
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text).append("\r\n");
    TPlatform& system = Platform();
    if (options.Messages == TMessageRoute::StdErr) {
        if (encoding == TText::Utf8)
            system.WriteStdErrUtf8(line.data(), line.size());
        else
            system.WriteStdErr(line.data(), line.size());
        return;
    }
    try {
        if (encoding == TText::Utf8)
            system.WriteStdOutUtf8(line.data(), line.size());
        else
            system.WriteStdOut(line.data(), line.size());
    } catch (const EWriteError&) {
        options.ConsoleLost = true;
    }
}

// The error object of a failure on standard output; false when standard
// output took nothing.
bool WriteErrorJson(const std::string& text) {
    const std::string line = ErrorJson(text) + "\r\n";
    try {
        Platform().WriteStdOutUtf8(line.data(), line.size());
        return true;
    } catch (const EWriteError&) {
        return false;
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

void PrintJsonListLine(const TOptions& options, const std::string& json) {
    if (options.Silent || options.ConsoleLost) return;
    WriteLine(options, json, TText::Utf8);
}

namespace {
std::atomic<void (*)(const std::string&)> g_errorRoute{nullptr};
}  // namespace

void RouteErrorLines(void (*route)(const std::string& text)) noexcept { g_errorRoute.store(route); }

bool WriteErrorLine(const std::string& text) noexcept {
    try {
        if (const auto route = g_errorRoute.load()) {
            route(text);
            return true;
        }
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
    if (WriteErrorJson(text)) return;
    // Standard output is closed or full: the script still learns why from
    // standard error, and from the exit code.
    options.ConsoleLost = true;
    WriteErrorLine(text);
}

void ReportFailure(const TOptions& options, const std::string& text) {
    if (options.Messages == TMessageRoute::Sink) {
        if (options.LineSink) options.LineSink(text);
        return;
    }
    WriteErrorLine(text);
    // When standard output takes nothing, the line is on standard error already.
    if (options.Json && !WriteErrorJson(text)) options.ConsoleLost = true;
}

}  // namespace pg
