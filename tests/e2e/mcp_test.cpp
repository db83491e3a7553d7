// End to end under Wine: "pixgrab.exe -mcp" as an MCP server. The official
// TypeScript SDK's client (node, tests/e2e/mcp/client.mjs) connects, lists
// the tools, takes a window's screenshot, whose pixels are those of a "-fn"
// capture of the same window, meets a missing window as an isError result
// and closes the input, which ends the server; it also cancels a settle
// call while a ping is answered, sends a request nested too deep, and floods
// a second server whose standard error nobody reads. Beside it, the
// protocol's rules as one table of raw lines and answers, without the SDK,
// the revisions, and a hung window that holds no call.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "E2eCapture.h"
#include "WineHarness.h"

namespace pg::e2e {
namespace {

using nlohmann::json;

const char kTitle[] = "pg mcp window";

// What the SDK needs: node, and the SDK that scripts/setup.sh installs.
std::string ClientProblem() {
    const std::string sdk = SourceDir() + "/build/mcp-client/node_modules/@modelcontextprotocol/sdk/package.json";
    if (!std::filesystem::exists(sdk)) return "the MCP SDK is not installed in build/mcp-client: run scripts/setup.sh";
    if (RunCommand({"node", "--version"}).ExitCode != 0) return "node is not on PATH: run scripts/setup.sh";
    return {};
}

// Every member the expected value names, with the same value; arrays item by item.
bool Holds(const json& actual, const json& expected) {
    if (expected.is_object()) {
        if (!actual.is_object()) return false;
        for (const auto& [key, value] : expected.items())
            if (!actual.contains(key) || !Holds(actual[key], value)) return false;
        return true;
    }
    if (expected.is_array()) {
        if (!actual.is_array() || actual.size() != expected.size()) return false;
        for (size_t k = 0; k < expected.size(); ++k)
            if (!Holds(actual[k], expected[k])) return false;
        return true;
    }
    return actual == expected;
}

std::vector<std::string> Answers(const std::string& output) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(output.substr(start, end - start));
    EXPECT_EQ(start, output.size()) << "every answer ends its line";
    return lines;
}

json Initialize(int id, const std::string& revision) {
    return {{"jsonrpc", "2.0"},
            {"id", id},
            {"method", "initialize"},
            {"params",
             {{"protocolVersion", revision},
              {"capabilities", json::object()},
              {"clientInfo", {{"name", "raw"}, {"version", "1"}}}}}};
}

json Call(int id, const std::string& tool, const json& arguments) {
    return {{"jsonrpc", "2.0"},
            {"id", id},
            {"method", "tools/call"},
            {"params", {{"name", tool}, {"arguments", arguments}}}};
}

class McpE2e : public ::testing::Test {
protected:
    void SetUp() override { PG_REQUIRE_WINE(); }
};

TEST_F(McpE2e, TheSdkClientTakesAWindowsPicture) {
    const std::string problem = ClientProblem();
    ASSERT_TRUE(problem.empty()) << problem;
    TWindowRecipe recipe = Popup(kTitle, 80, 60, 240, 160, 0x808080);
    recipe.Pattern = true;
    TWinHost host({recipe});
    ASSERT_TRUE(host.Ok()) << host.Error();
    const std::string dir = MakeTempDir("mcp");
    const TImage reference = CapturePng({"-w", kTitle}, dir, "reference");

    const std::string picture = dir + "/sdk.png";
    const TRunResult run = RunCommand(
        {"node", SourceDir() + "/tests/e2e/mcp/client.mjs", SourceDir() + "/build/mcp-client", PixgrabExe(), kTitle, picture},
        std::string(), 120000);
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    const json seen = json::parse(run.StdOut);

    EXPECT_EQ(seen["server"]["name"], "pixgrab");
    EXPECT_EQ(seen["tools"], json({"screenshot", "list_windows", "list_monitors"}));
    EXPECT_EQ(seen["listed"], true);
    EXPECT_EQ(seen["image"], json({{"type", "image"}, {"mimeType", "image/png"}}));
    const json& record = seen["record"];
    EXPECT_EQ(record["window"]["title"], kTitle);
    EXPECT_EQ(record["window"]["handle"], host.Handle(0));
    EXPECT_EQ(record["xywh"], json({80, 60, 240, 160}));
    EXPECT_EQ(record["scale"], 1.0);
    // The structured record leaves out what is null; the text keeps it.
    json present = json::object();
    for (const auto& [key, value] : seen["text"].items())
        if (!value.is_null()) present[key] = value;
    EXPECT_EQ(present, record) << "the text block is the record";

    TImage image;
    ASSERT_TRUE(ReadsAsPng(picture, image));
    ASSERT_EQ(image.Width, reference.Width);
    ASSERT_EQ(image.Height, reference.Height);
    EXPECT_EQ(image.Pixels, reference.Pixels) << "the same pixels as the -fn capture";

    EXPECT_EQ(seen["missing"],
              json({{"isError", true},
                    {"text", "Sorry, window not found \"pixgrab: no such window\" (check name spelling?)"},
                    {"structured", false}}));
    EXPECT_EQ(seen["unknownTool"], -32602);
    EXPECT_EQ(seen["exit"], json({{"code", 0}, {"signal", nullptr}})) << "the closed input ended the server";

    // The settle call would have run 10 s: the ping sent behind it was
    // answered long before, the call stopped when it was cancelled (the next
    // call came before its end too), and nothing of it came afterwards.
    const json& cancel = seen["cancel"];
    SCOPED_TRACE(cancel.dump());
    EXPECT_EQ(cancel["outcome"], "cancelled");
    EXPECT_LT(cancel["pingAt"].get<int>(), 10000);
    EXPECT_LT(cancel["nextAt"].get<int>(), 10000);
    ASSERT_GE(cancel["progress"].size(), 1u);
    EXPECT_EQ(cancel["progress"][0]["progress"], 1);
    EXPECT_EQ(cancel["progress"][0]["total"], nullptr);
    for (const json& notice : cancel["progress"]) EXPECT_EQ(notice["afterCancel"], false);
    EXPECT_EQ(cancel["strays"], json::array()) << "no answer or progress for the cancelled call";

    EXPECT_EQ(seen["deep"], json({{"code", -32600}, {"next", 1}}));
    // 3,000 lines of standard error are more than the pipe takes: every
    // call is answered all the same, and each line is written or counted
    // among those dropped.
    const json& flood = seen["flood"];
    EXPECT_EQ(flood["answered"], 3000) << "standard error that is not read holds up no answer";
    const int dropped = flood["dropped"].is_string() ? std::stoi(flood["dropped"].get<std::string>()) : 0;
    EXPECT_EQ(dropped + flood["logged"].get<int>(), 3000) << flood.dump();
}

// The default format is auto: a photo-like window that PNG cannot keep
// under the default budget comes as a JPEG of its full size. A call that
// asks for everything (a BMP of the whole screen, no limits) is answered
// within what the SDK's client takes (one message of at most 10 MiB), and
// the session goes on.
TEST_F(McpE2e, TheDefaultCallOnAPhotoIsAFullSizeJpegAndNoAnswerIsTooLong) {
    const std::string problem = ClientProblem();
    ASSERT_TRUE(problem.empty()) << problem;
    const char photoTitle[] = "pg mcp photo";
    TWindowRecipe recipe = Popup(photoTitle, 40, 30, 900, 600, 0x808080);
    recipe.Photo = true;
    TWinHost host({recipe});
    ASSERT_TRUE(host.Ok()) << host.Error();
    const TRunResult run = RunCommand({"node", SourceDir() + "/tests/e2e/mcp/pictures.mjs",
                                       SourceDir() + "/build/mcp-client", PixgrabExe(), photoTitle},
                                      std::string(), 120000);
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    const json seen = json::parse(run.StdOut);

    const json& photo = seen["photo"];
    EXPECT_EQ(photo["mimeType"], "image/jpeg");
    EXPECT_EQ(photo["record"]["format"], "jpeg");
    EXPECT_EQ(photo["record"]["xywh"], json({40, 30, 900, 600}));
    EXPECT_EQ(photo["record"]["width"], 900) << "the size asked for, not smaller";
    EXPECT_EQ(photo["record"]["quality"], 85);
    EXPECT_LE(photo["bytes"].get<int64_t>(), 750000);

    const json& everything = seen["everything"];
    EXPECT_EQ(everything["mimeType"], "image/bmp");
    EXPECT_LE(everything["bytes"].get<int64_t>(), 5505024) << "what one answer carries";
    EXPECT_EQ(everything["bytes"], everything["record"]["bytes"]);
    EXPECT_GE(seen["after"].get<int>(), 1) << "the session goes on";
}

// One server, one line after the other, its input closed at the end: each
// line and the answer it gets (null: none), compared in the members given.
TEST_F(McpE2e, RawProtocolLines) {
    const json ping = {{"jsonrpc", "2.0"}, {"id", 2}, {"method", "ping"}};
    const json initialized = {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};
    const json cancelled = {{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 9}}}};
    const json listTools = {{"jsonrpc", "2.0"}, {"id", 6}, {"method", "tools/list"}};
    const struct {
        std::string Line;
        json Answer;
    } session[] = {
        {json({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}}).dump(),
         {{"id", 1}, {"error", {{"code", -32600}}}}},
        {ping.dump(), {{"jsonrpc", "2.0"}, {"id", 2}, {"result", json::object()}}},
        {"this is not JSON", {{"id", nullptr}, {"error", {{"code", -32700}}}}},
        {Initialize(3, "2025-03-26").dump(), {{"id", 3}, {"result", {{"protocolVersion", "2025-03-26"}}}}},
        {initialized.dump(), nullptr},
        {json::array({{{"jsonrpc", "2.0"}, {"id", 5}, {"method", "ping"}}, cancelled, listTools}).dump(),
         json::array({{{"id", 5}, {"result", json::object()}},
                      {{"id", 6},
                       {"result",
                        {{"tools", json::array({{{"name", "screenshot"}},
                                                {{"name", "list_windows"}},
                                                {{"name", "list_monitors"}}})}}}}})},
        {json({{"jsonrpc", "2.0"}, {"id", 7}, {"method", "resources/read"}}).dump(),
         {{"id", 7}, {"error", {{"code", -32601}}}}},
        {Call(8, "draw", json::object()).dump(), {{"id", 8}, {"error", {{"code", -32602}}}}},
        {Call(9, "screenshot", {{"window", "pg no such window"}}).dump(), {{"id", 9}, {"result", {{"isError", true}}}}},
        {Call(10, "screenshot", {{"window", kTitle}, {"pid", 1}}).dump(),
         {{"id", 10},
          {"result",
           {{"isError", true},
            {"content", json::array({{{"text", "Give at most one target: window and pid were given together"}}})}}}}},
        {Call(11, "screenshot", {{"rect", {0, 0, 64, 32}}}).dump(),
         {{"id", 11},
          {"result", {{"content", json::array({{{"type", "image"}, {"mimeType", "image/png"}}, {{"type", "text"}}})}}}}},
        {json({{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 99}}}}).dump(),
         nullptr},
        // Nested 20,000 deep: refused with its id before it is parsed; the
        // server goes on.
        {R"({"jsonrpc":"2.0","id":12,"method":"tools/call","params":{"name":"screenshot","arguments":{"rect":)" +
             std::string(20000, '[') + std::string(20000, ']') + "}}}",
         {{"id", 12}, {"error", {{"code", -32600}}}}},
        {json({{"jsonrpc", "2.0"},
               {"id", 13},
               {"method", "tools/call"},
               {"params", {{"name", "list_monitors"}, {"arguments", nullptr}}}})
             .dump(),
         {{"id", 13}, {"result", {{"content", json::array({{{"type", "text"}}})}}}}},
        {json::array({Call(14, "screenshot", {{"rect", {0, 0, 8, 8}}}), Call(15, "screenshot", {{"rect", {0, 0, 8, 8}}})})
             .dump(),
         json::array({{{"id", 14}, {"result", {{"content", json::array({{{"type", "image"}}, {{"type", "text"}}})}}}},
                      {{"id", 15}, {"error", {{"code", -32600}, {"message", "Invalid request: one screenshot per batch"}}}}})},
    };
    std::string input;
    size_t expected = 0;
    for (const auto& step : session) {
        input += step.Line + "\n";
        expected += !step.Answer.is_null();
    }
    TWinHost host({Popup(kTitle, 80, 60, 240, 160, 0x3060C0)});
    ASSERT_TRUE(host.Ok()) << host.Error();
    const TRunResult run = RunWine(PixgrabExe(), {"-mcp"}, input);
    ASSERT_EQ(run.ExitCode, 0) << "the end of the input ends the server\n" << run.Describe();
    const std::vector<std::string> answers = Answers(run.StdOut);
    ASSERT_EQ(answers.size(), expected) << run.Describe();
    // A ping and a line that is no JSON are answered as soon as they are
    // read, requests in their turn: answers are found by their id.
    const auto idOf = [](const json& answer) { return (answer.is_array() ? answer[0] : answer).value("id", json()); };
    for (const auto& step : session) {
        if (step.Answer.is_null()) continue;
        SCOPED_TRACE(step.Line.substr(0, 200));
        json answer;
        for (const std::string& line : answers)
            if (const json parsed = json::parse(line); idOf(parsed) == idOf(step.Answer)) answer = parsed;
        EXPECT_TRUE(Holds(answer, step.Answer)) << answer.dump().substr(0, 2000);
        if (answer.contains("result") && answer["result"].contains("content")) {
            EXPECT_FALSE(answer["result"].contains("structuredContent")) << "2025-03-26 has no structured results";
        }
    }
}

// A program that hangs for 20 s holds no call: its window is listed and
// copied as the screen shows it, and the next request is answered, all well
// within the 15 s the run is given.
TEST_F(McpE2e, AHungWindowBlocksNoCall) {
    TWindowRecipe hung = Popup("pg mcp hung", 150, 130, 220, 140, 0x30A050);
    hung.HangSeconds = 20;
    TWinHost host({hung});
    ASSERT_TRUE(host.Ok()) << host.Error();
    const std::string input = Initialize(1, "2025-11-25").dump() + "\n" +
                              Call(2, "list_windows", json::object()).dump() + "\n" +
                              Call(3, "screenshot", {{"window", "pg mcp hung"}}).dump() + "\n" +
                              json({{"jsonrpc", "2.0"}, {"id", 4}, {"method", "ping"}}).dump() + "\n";
    const TRunResult run = RunWine(PixgrabExe(), {"-mcp"}, input, 15000);
    ASSERT_FALSE(run.TimedOut) << run.Describe();
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    std::vector<std::string> answers = Answers(run.StdOut);
    ASSERT_EQ(answers.size(), 4u) << run.Describe();
    // The ping is answered as soon as it is read: in the order of the ids.
    std::sort(answers.begin(), answers.end(), [](const std::string& a, const std::string& b) {
        return json::parse(a)["id"].get<int>() < json::parse(b)["id"].get<int>();
    });
    const json listing = json::parse(answers[1]);
    bool listed = false;
    for (const json& window : listing["result"]["structuredContent"]["windows"])
        listed = listed || window["title"] == "pg mcp hung";
    EXPECT_TRUE(listed) << answers[1];
    const json shot = json::parse(answers[2])["result"];
    ASSERT_FALSE(shot.contains("isError")) << answers[2].substr(0, 2000);
    EXPECT_EQ(shot["structuredContent"]["xywh"], json({150, 130, 220, 140}));
    EXPECT_EQ(json::parse(answers[3])["result"], json::object());
}

// The client's revision when the server speaks it, else the newest; from
// 2025-06-18 a picture's record comes as structured content too.
TEST_F(McpE2e, Revisions) {
    const struct {
        const char* Asked;
        const char* Answered;
        bool Structured;
    } cases[] = {
        {"2024-11-05", "2024-11-05", false}, {"2025-03-26", "2025-03-26", false}, {"2025-06-18", "2025-06-18", true},
        {"2025-11-25", "2025-11-25", true},  {"2099-01-01", "2025-11-25", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Asked);
        const std::string input = Initialize(1, c.Asked).dump() + "\n" +
                                  Call(2, "screenshot", {{"rect", {0, 0, 32, 32}}}).dump() + "\n";
        const TRunResult run = RunWine(PixgrabExe(), {"-mcp"}, input);
        ASSERT_EQ(run.ExitCode, 0) << run.Describe();
        const std::vector<std::string> answers = Answers(run.StdOut);
        ASSERT_EQ(answers.size(), 2u) << run.Describe();
        EXPECT_EQ(json::parse(answers[0])["result"]["protocolVersion"], c.Answered);
        const json result = json::parse(answers[1])["result"];
        EXPECT_EQ(result.contains("structuredContent"), c.Structured);
        if (c.Structured) {
            EXPECT_EQ(result["structuredContent"]["xywh"], json({0, 0, 32, 32}));
        }
    }
}

}  // namespace
}  // namespace pg::e2e
