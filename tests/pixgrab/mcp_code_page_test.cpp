// The server on a system that does not honour the manifest's UTF-8 code page
// (Windows 10 before 1903, Server 2019): the program's 8-bit text is then in
// the system's ANSI code page (1252, 932), while JSON is UTF-8. A string
// argument becomes an option's value in the code page, refused when the code
// page cannot hold it, as the command line gives such a character as '?';
// the program's lines (a title or a program name in a failure) reach the
// answer and the server's standard error in UTF-8.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "ProgramTest.h"
#include "pixgrab/McpServer.h"
#include "pixgrab/McpTools.h"

namespace pg {
namespace {

using json = TJson;

// "Größe" and "スクショ" in UTF-8, as a client sends them.
const std::string kGroesse = "Gr\xC3\xB6\xC3\x9F" "e";
const std::string kSukusho = "\xE3\x82\xB9\xE3\x82\xAF\xE3\x82\xB7\xE3\x83\xA7";

class McpCodePageTest : public ProgramTest {
protected:
    McpCodePageTest() : ProgramTest("pg_mcp_cp") {}
    void SetUp() override {
        ProgramTest::SetUp();
        fake::TFakeWindow w;
        w.Title = "Viewer";
        w.Rect = {20, 30, 220, 130};
        w.ProcessId = 77;
        fake.AddWindow(w);
    }
    // The result of one screenshot call.
    json Screenshot(const json& arguments) {
        TMcpServer server(DefaultMcpArguments());
        server.Answer(json({{"jsonrpc", "2.0"},
                            {"id", 0},
                            {"method", "initialize"},
                            {"params",
                             {{"protocolVersion", "2025-06-18"},
                              {"capabilities", json::object()},
                              {"clientInfo", {{"name", "test"}, {"version", "1"}}}}}})
                           .dump());
        fake.StdErr.clear();
        const std::string answer = server.Answer(
            json({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                  {"params", {{"name", "screenshot"}, {"arguments", arguments}}}})
                .dump());
        return json::parse(answer).value("result", json());
    }
    static std::string Text(const json& result) { return result["content"][0].value("text", std::string()); }
};

TEST_F(McpCodePageTest, ArgumentsReachTheOptionsInTheCodePage) {
    struct Case {
        uint32_t codePage;
        std::string program;  // UTF-8
    };
    for (const Case& c : {Case{1252, kGroesse}, Case{932, kSukusho}, Case{65001, kSukusho}}) {
        SCOPED_TRACE(c.codePage);
        fake.UseCodePage(c.codePage);
        fake.ProcessImages[77] = "C:\\Apps\\" + c.program + ".exe";
        const json result = Screenshot({{"process", c.program}});
        EXPECT_FALSE(result.value("isError", false)) << result.dump();
        EXPECT_EQ(result["structuredContent"]["window"]["pid"], 77) << result.dump();
    }
}

TEST_F(McpCodePageTest, TextTheCodePageCannotHoldIsRefused) {
    struct Case {
        uint32_t codePage;
        const char* argument;
        std::string text;
        const char* shown;  // what the refusal quotes, in UTF-8
    };
    const Case cases[] = {
        {1252, "process", "\xCF\x89" "-tool", "?-tool"},  // ω
        {932, "window", kGroesse, "Gr??e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        fake.UseCodePage(c.codePage);
        const json result = Screenshot({{c.argument, c.text}});
        EXPECT_TRUE(result.value("isError", false)) << result.dump();
        EXPECT_EQ(Text(result), std::string("\"") + c.shown + "\" holds characters that the system's code page (" +
                                    std::to_string(c.codePage) + ") cannot hold, shown as ?; the options take no such text");
        EXPECT_EQ(fake.StdOut.find("BitBlt"), std::string::npos);
    }
}

// The failure line holds the name in the code page; the answer and the
// server's standard error hold it in UTF-8.
TEST_F(McpCodePageTest, FailureLinesReachJsonAndStandardErrorInUtf8) {
    for (const auto& [codePage, name] : {std::pair{1252u, kGroesse}, std::pair{932u, kSukusho}}) {
        SCOPED_TRACE(codePage);
        fake.UseCodePage(codePage);
        const json result = Screenshot({{"window", name}});
        EXPECT_TRUE(result.value("isError", false)) << result.dump();
        const std::string line = "Sorry, window not found \"" + name + "\" (check name spelling?)";
        EXPECT_EQ(Text(result), line);
        EXPECT_EQ(fake.StdErr, "screenshot: failed: " + line + "\r\n");

        const json program = Screenshot({{"process", name}});
        EXPECT_EQ(Text(program), "No window of process " + name + " can be captured");
    }
}

}  // namespace
}  // namespace pg
