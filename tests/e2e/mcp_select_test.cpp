// The server's "select" end to end: the official SDK client calls
// screenshot with select: true while xdotool drags on the overlay, then
// cancels a second call with Esc (tests/e2e/mcp/select.mjs).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "E2eCapture.h"
#include "WineHarness.h"

namespace pg::e2e {
namespace {

using json = nlohmann::json;

TEST(McpSelectE2e, TheSdkClientGetsWhatThePersonSelected) {
    PG_REQUIRE_WINE();
    ASSERT_EQ(RunCommand({"node", "--version"}).ExitCode, 0) << "node is not on PATH: run scripts/setup.sh";
    TWinHost host({Popup("pg mcp select", 100, 100, 200, 150, 0x3060A0)});
    ASSERT_TRUE(host.Ok()) << host.Error();
    const TRunResult run = RunCommand(
        {"node", SourceDir() + "/tests/e2e/mcp/select.mjs", SourceDir() + "/build/mcp-client", PixgrabExe()},
        std::string(), 180000);
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    const json seen = json::parse(run.StdOut);
    EXPECT_EQ(seen["drag"]["isError"], false) << run.StdOut;
    EXPECT_EQ(seen["drag"]["record"]["xywh"], json({120, 110, 100, 60})) << run.StdOut;
    // A rectangle names no window: structured content leaves the null out.
    EXPECT_FALSE(seen["drag"]["record"].contains("window")) << run.StdOut;
    EXPECT_EQ(seen["drag"]["mimeType"], "image/png");
    EXPECT_EQ(seen["escape"], json({{"isError", true}, {"text", "Selection cancelled"}}));
}

}  // namespace
}  // namespace pg::e2e
