// libFuzzer target: any bytes through the MCP server's line handler, on the
// fake desktop (no Windows needed). The input is split at its line ends;
// each line goes to the reader as "pixgrab -mcp" would give it, then the
// queued calls are run. A finding: a crash, a sanitizer report, a leak, an
// exception that escapes, more than one line written for a line read, or a
// line written that is not one well-formed JSON message. Progress
// notifications never come: nothing ticks here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "pixgrab/McpServer.h"
#include "pixgrab/McpTools.h"
#include "platform/fake/FakePlatform.h"

namespace {

// One small desktop for the whole run: a screen of 64x48 pixels with one
// window, so that a screenshot costs little.
pg::fake::TFakePlatform& Desktop() {
    static pg::fake::TFakeDesktopScope* const scope = [] {
        auto* made = new pg::fake::TFakeDesktopScope;
        made->platform.ScreenRect = {0, 0, 64, 48};
        pg::fake::TFakeWindow window;
        window.Title = "w";
        window.Rect = {4, 4, 40, 30};
        window.Color = pg::RGB(200, 30, 30);
        made->platform.AddWindow(window);
        return made;
    }();
    return scope->platform;
}

// What was written for one line read: nothing, or one line of JSON that is
// an object or an array.
void CheckWritten(const std::string& written) {
    if (written.empty()) return;
    const size_t end = written.find('\n');
    if (end != written.size() - 1) std::abort();  // more than one line, or a line without its end
    const nlohmann::json answer = nlohmann::json::parse(written.substr(0, end), nullptr, false);
    if (answer.is_discarded() || !(answer.is_object() || answer.is_array())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pg::fake::TFakePlatform& fake = Desktop();
    fake.Calls.clear();
    fake.StdErr.clear();
    fake.AtClock.clear();
    pg::TMcpServer server(pg::DefaultMcpArguments());
    pg::TMcpSession session(server, false);
    // Past "initialize", so that calls reach the tools.
    session.Read(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})");
    while (session.RunNext()) {
    }
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (;;) {
        const size_t end = input.find('\n', start);
        const std::string line = input.substr(start, end == std::string::npos ? std::string::npos : end - start);
        fake.StdOut.clear();
        session.Read(line);
        while (session.RunNext()) {
        }
        CheckWritten(fake.StdOut);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    fake.StdOut.clear();
    return 0;
}
