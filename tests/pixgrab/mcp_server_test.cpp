// The MCP server on the fake desktop: the protocol as one table of lines
// and answers, what each revision shows, the screenshot tool against the
// command line's capture of the same target (argument by argument), its
// failures as tool results, the lists, the defaults, and the loop over
// standard input.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ProgramTest.h"
#include "pixgrab/McpServer.h"
#include "pixgrab/JsonSchema.h"
#include "pixgrab/McpLimits.h"
#include "pixgrab/McpTools.h"
#include "support/Base64Decode.h"

namespace pg {
namespace {

// Ordered as the server writes its objects.
using json = TJson;

std::string Line(const json& message) { return message.dump(); }

json Request(int id, const std::string& method, json params = json::object()) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

json Initialize(const std::string& revision) {
    return Request(0, "initialize",
                   {{"protocolVersion", revision},
                    {"capabilities", json::object()},
                    {"clientInfo", {{"name", "test"}, {"version", "1"}}}});
}

json Error(const json& id, int code, const std::string& message) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

json CallRequest(int id, const std::string& tool, const json& arguments) {
    return Request(id, "tools/call", {{"name", tool}, {"arguments", arguments}});
}

json Result(const json& id, const json& result) { return {{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}; }

// The record without its time, which differs between two captures.
json Timeless(json record) {
    record.erase("time");
    return record;
}

// The record as structured content carries it: without its null members.
json Present(const json& record) {
    json members = json::object();
    for (const auto& [name, value] : record.items())
        if (!value.is_null()) members[name] = value;
    return members;
}

class McpServerTest : public ProgramTest {
protected:
    McpServerTest() : ProgramTest("pg_mcp") {}
    void SetUp() override {
        ProgramTest::SetUp();
        fake::TFakeWindow w;
        w.Title = "Target";
        w.Rect = {20, 30, 220, 130};
        w.Color = RGB(10, 200, 30);
        w.ProcessId = 4242;
        target = fake.AddWindow(w);
        fake.ProcessImages[4242] = "C:\\Apps\\target.exe";
    }
    // A server past "initialize" at the revision.
    TMcpServer Started(const std::string& revision = "2025-11-25", json defaults = DefaultMcpArguments()) {
        TMcpServer server(std::move(defaults));
        EXPECT_NE(server.Answer(Line(Initialize(revision))), "");
        return server;
    }
    // The result of tools/call.
    json Call(TMcpServer& server, const std::string& tool, const json& arguments) {
        const std::string answer = server.Answer(Line(CallRequest(7, tool, arguments)));
        const json response = json::parse(answer);
        EXPECT_TRUE(response.contains("result")) << answer;
        return response.value("result", json());
    }
    // The picture and record a command line gets with these options.
    std::pair<std::string, json> CommandLine(const std::string& options) {
        EXPECT_EQ(Run("-c -tf -base64 -json " + options), 0) << options << "\n" << fake.StdOut << fake.StdErr;
        json record = json::parse(fake.StdOut);
        const std::string picture = support::DecodeBase64(record["data"].get<std::string>());
        record.erase("data");
        return {picture, record};
    }

    WindowHandle target = 0;
};

// Every rule of the protocol, each from a fresh server, initialized first
// or not: the line and the one line it is answered with (none: "").
TEST_F(McpServerTest, AnswersTheProtocol) {
    const json ping = Request(1, "ping");
    const json list = Request(2, "tools/list");
    const json initialized = {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};
    const json cancelled = {{"jsonrpc", "2.0"},
                            {"method", "notifications/cancelled"},
                            {"params", {{"requestId", 1}, {"reason", "no longer needed"}}}};
    const struct {
        const char* Name;
        bool Initialized;
        std::string Line;
        json Answer;  // null: no answer at all
    } cases[] = {
        {"ping before initialize", false, Line(ping), Result(1, json::object())},
        {"ping", true, Line(ping), Result(1, json::object())},
        {"a request before initialize", false, Line(list),
         Error(2, -32600, "Invalid request: tools/list before initialize")},
        {"a call before initialize", false, Line(Request(3, "tools/call", {{"name", "list_windows"}})),
         Error(3, -32600, "Invalid request: tools/call before initialize")},
        {"not JSON", true, "{\"jsonrpc\": \"2.0\", \"id\": 1,", Error(nullptr, -32700, "Parse error: the line is not JSON")},
        {"not JSON before initialize", false, "ping", Error(nullptr, -32700, "Parse error: the line is not JSON")},
        {"an unknown method", true, Line(Request(4, "resources/list")),
         Error(4, -32601, "Method not found: resources/list")},
        {"an unknown method before initialize", false, Line(Request(4, "prompts/list")),
         Error(4, -32601, "Method not found: prompts/list")},
        {"an unknown tool", true, Line(Request(5, "tools/call", {{"name", "click"}, {"arguments", json::object()}})),
         Error(5, -32602, "Unknown tool: click")},
        {"a call without a name", true, Line(Request(5, "tools/call")),
         Error(5, -32602, "Invalid params: name must be a tool's name")},
        {"notifications/initialized", true, Line(initialized), nullptr},
        {"notifications/initialized before initialize", false, Line(initialized), nullptr},
        {"notifications/cancelled", true, Line(cancelled), nullptr},
        {"an unknown notification", true, R"({"jsonrpc": "2.0", "method": "notifications/whatever"})", nullptr},
        {"a response", true, R"({"jsonrpc": "2.0", "id": 9, "result": {}})", nullptr},
        {"a string id", true, R"({"jsonrpc": "2.0", "id": "a-1", "method": "ping"})", Result("a-1", json::object())},
        {"an id that is an object", true, R"({"jsonrpc": "2.0", "id": {}, "method": "ping"})",
         Error(nullptr, -32600, "Invalid request: the id must be a string or a number")},
        {"no jsonrpc", true, R"({"id": 6, "method": "ping"})",
         Error(6, -32600, "Invalid request: jsonrpc must be \"2.0\"")},
        {"a method that is no string", true, R"({"jsonrpc": "2.0", "id": 6, "method": 5})",
         Error(6, -32600, "Invalid request: the method must be a string")},
        {"params that are no object", true, R"({"jsonrpc": "2.0", "id": 6, "method": "ping", "params": 3})",
         Error(6, -32602, "Invalid params: params must be an object")},
        {"a number", true, "42", Error(nullptr, -32600, "Invalid request: a message is a JSON object")},
        {"a batch", true, "[" + Line(ping) + "," + Line(initialized) + "," + Line(Request(3, "nothing")) + "]",
         json::array({Result(1, json::object()), Error(3, -32601, "Method not found: nothing")})},
        {"a batch of notifications", true, "[" + Line(initialized) + "," + Line(cancelled) + "]", nullptr},
        {"an empty batch", true, "[]", Error(nullptr, -32600, "Invalid request: the batch is empty")},
        {"a batch of a number", true, "[1]",
         json::array({Error(nullptr, -32600, "Invalid request: a message is a JSON object")})},
        {"initialize in a batch", false, "[" + Line(Initialize("2025-03-26")) + "," + Line(ping) + "]",
         json::array({Error(0, -32600, "Invalid request: initialize cannot be part of a batch"),
                      Result(1, json::object())})},
        {"an empty line", true, "", nullptr},
        {"a line of blanks", true, " \t\r", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMcpServer server(DefaultMcpArguments());
        if (c.Initialized) {
            ASSERT_NE(server.Answer(Line(Initialize("2025-06-18"))), "");
        }
        const std::string answer = server.Answer(c.Line);
        if (c.Answer.is_null()) {
            EXPECT_EQ(answer, "");
        } else {
            ASSERT_NE(answer, "");
            EXPECT_EQ(json::parse(answer), c.Answer) << answer;
            EXPECT_EQ(answer.find('\n'), std::string::npos);
        }
    }
    EXPECT_EQ(fake.StdOut, "") << "answers are returned, not written";
}

// initialize answers with the client's revision when the server speaks it,
// else with the newest; what a revision has decides what tools/list and a
// call show.
TEST_F(McpServerTest, EachRevisionGetsWhatItHas) {
    EXPECT_EQ(McpRevisions(), (std::vector<std::string>{"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"}));
    const struct {
        json Asked;
        std::string Revision;
        bool Annotations, Structured;
    } cases[] = {
        {"2024-11-05", "2024-11-05", false, false}, {"2025-03-26", "2025-03-26", true, false},
        {"2025-06-18", "2025-06-18", true, true},   {"2025-11-25", "2025-11-25", true, true},
        {"2026-01-01", "2025-11-25", true, true},   {"2024-10-07", "2025-11-25", true, true},
        {nullptr, "2025-11-25", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Asked.dump());
        TMcpServer server(DefaultMcpArguments());
        json init = Initialize("");
        if (c.Asked.is_null())
            init["params"].erase("protocolVersion");
        else
            init["params"]["protocolVersion"] = c.Asked;
        const json answer = json::parse(server.Answer(Line(init)));
        EXPECT_EQ(answer["result"]["protocolVersion"], c.Revision);
        EXPECT_EQ(answer["result"]["capabilities"], json({{"tools", {{"listChanged", false}}}}));
        EXPECT_EQ(answer["result"]["serverInfo"]["name"], "pixgrab");
        EXPECT_EQ(server.Revision(), c.Revision);

        const json tools = json::parse(server.Answer(Line(Request(1, "tools/list"))))["result"]["tools"];
        ASSERT_EQ(tools.size(), 3u);
        std::vector<std::string> names;
        for (const json& tool : tools) {
            names.push_back(tool["name"]);
            EXPECT_EQ(tool["inputSchema"]["type"], "object");
            EXPECT_FALSE(tool["description"].get<std::string>().empty());
            EXPECT_EQ(tool.contains("annotations"), c.Annotations);
            EXPECT_EQ(tool.contains("title"), c.Structured);
            EXPECT_EQ(tool.contains("outputSchema"), c.Structured);
        }
        EXPECT_EQ(names, (std::vector<std::string>{"screenshot", "list_windows", "list_monitors"}));
        const json shot = Call(server, "screenshot", {{"window", "Target"}});
        EXPECT_EQ(shot.contains("structuredContent"), c.Structured);
        EXPECT_FALSE(shot.contains("isError"));
    }
}

TEST_F(McpServerTest, AScreenshotIsTheCommandLinesPictureWithItsRecord) {
    TMcpServer server = Started();
    const json result = Call(server, "screenshot", {{"window", "Target"}});
    const auto [picture, record] = CommandLine("-w Target -maxsize 1568 -maxbytes 750000 -ff auto");
    ASSERT_EQ(result["content"].size(), 2u);
    const json& image = result["content"][0];
    EXPECT_EQ(image["type"], "image");
    EXPECT_EQ(image["mimeType"], "image/png");
    EXPECT_EQ(support::DecodeBase64(image["data"].get<std::string>()), picture);
    const json& text = result["content"][1];
    EXPECT_EQ(text["type"], "text");
    const json shown = json::parse(text["text"].get<std::string>());
    EXPECT_EQ(Timeless(shown), Timeless(record));
    EXPECT_FALSE(shown.contains("data"));
    EXPECT_EQ(result["structuredContent"], Present(shown));
    EXPECT_TRUE(shown["quality"].is_null()) << "the text keeps its nulls";
    EXPECT_FALSE(result["structuredContent"].contains("quality"));
    EXPECT_EQ(shown["format"], "png") << "auto: a flat window fits as PNG";
    EXPECT_EQ(shown["window"]["handle"], target);
    EXPECT_EQ(shown["xywh"], json({20, 30, 200, 100}));
}

// A picture's base64 text is written between two pieces of the JSON text
// rather than escaped into it: a batch's one picture, its answer's id a
// string that looks like an image block, another member after it.
TEST_F(McpServerTest, PicturesAreWrittenBetweenPiecesOfTheAnswer) {
    TMcpServer server = Started();
    json first = CallRequest(7, "screenshot", {{"rect", {0, 0, 20, 10}}});
    first["id"] = R"({"type":"image","data":")";
    const json second = CallRequest(8, "list_monitors", json::object());
    const TMcpAnswer answer = server.Respond(json::array({first, second}).dump());
    ASSERT_EQ(answer.Pictures.size(), 1u);
    ASSERT_EQ(answer.Pieces.size(), 2u);
    const std::string opening = R"({"type":"image","data":")";
    EXPECT_EQ(answer.Pieces[0].substr(answer.Pieces[0].size() - opening.size()), opening);
    EXPECT_EQ(answer.Pieces[1].substr(0, 2), "\",");
    const json responses = json::parse(answer.Text());
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0]["id"], first["id"]);
    EXPECT_EQ(responses[0]["result"]["content"][0]["data"], answer.Pictures[0]);
    EXPECT_EQ(responses[0]["result"]["structuredContent"]["width"], 20);
    EXPECT_EQ(responses[1]["id"], 8);
    const std::string picture = support::DecodeBase64(answer.Pictures[0]);
    EXPECT_EQ(picture.substr(1, 3), "PNG");
}

// Each argument stands for its command-line option: the same picture and
// record as the command line's (limits off on both sides).
TEST_F(McpServerTest, EachArgumentIsItsOption) {
    fake::TFakeWindow other;
    other.Title = "Other";
    other.Rect = {300, 200, 400, 260};
    other.Color = RGB(200, 10, 10);
    other.ClientRect = TRect{310, 220, 390, 250};
    other.ProcessId = 77;
    const WindowHandle otherHandle = fake.AddWindow(other);
    fake.ProcessImages[77] = "C:\\Apps\\other.exe";
    fake.Foreground = otherHandle;
    fake.Cursor = {true, fake::TFakePlatform::kStandardArrow, 330, 230};
    const json noLimits = {{"max_size", 0}, {"max_bytes", 0}, {"format", "png"}};
    const struct {
        json Arguments;
        std::string Options;
    } cases[] = {
        {json::object(), ""},
        {{{"window", "Target"}}, "-w Target"},
        {{{"handle", otherHandle}}, "-hwnd " + std::to_string(otherHandle)},
        {{{"pid", 77}}, "-pid 77"},
        {{{"process", "other"}}, "-process other"},
        {{{"monitor", 1}}, "-monitor 1"},
        {{{"rect", {5, 6, 70, 40}}}, "-rect 5,6,70,40"},
        {{{"active", true}}, "-active"},
        {{{"active", false}}, ""},
        {{{"window", "Other"}, {"client", true}}, "-w Other -client"},
        {{{"window", "Other"}, {"cursor", true}}, "-w Other -cursor"},
        {{{"max_size", 100}}, "-maxsize 100"},
        {{{"scale", 0.25}}, "-scale 0.25"},
        {{{"scale", 1}}, ""},
        {{{"format", "bmp"}, {"rect", {0, 0, 30, 20}}}, "-ff bmp -rect 0,0,30,20"},
        {{{"format", "jpg"}, {"window", "Target"}}, "-ff jpg -w Target"},
        {{{"max_bytes", 2000}, {"window", "Target"}, {"format", "jpeg"}}, "-maxbytes 2000 -w Target -ff jpeg"},
        {{{"settle_ms", 0}}, ""},
    };
    TMcpServer server = Started("2025-11-25", noLimits);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments.dump());
        const json result = Call(server, "screenshot", c.Arguments);
        ASSERT_FALSE(result.contains("isError")) << result.dump();
        const auto [picture, record] = CommandLine(c.Options);
        EXPECT_EQ(support::DecodeBase64(result["content"][0]["data"].get<std::string>()), picture);
        EXPECT_EQ(result["content"][0]["mimeType"], record["mime"]);
        EXPECT_EQ(Timeless(result["structuredContent"]), Timeless(Present(record)));
    }
}

// A title as list_windows shows it (UTF-8, whole) finds the window also
// when the system's code page cannot hold it.
TEST_F(McpServerTest, AWindowIsFoundByItsExactTitle) {
    fake::TFakeWindow w;
    w.Title = "Gr??e ?";
    w.TitleUtf8 = "Größe Ω";
    w.Rect = {400, 300, 450, 340};
    const WindowHandle window = fake.AddWindow(w);
    TMcpServer server = Started();
    const json result = Call(server, "screenshot", {{"window", "Größe Ω"}});
    ASSERT_FALSE(result.contains("isError")) << result.dump();
    EXPECT_EQ(result["structuredContent"]["window"]["handle"], window);
    EXPECT_EQ(result["structuredContent"]["xywh"], json({400, 300, 50, 40}));
}

// A call that cannot give the picture asked for fails as a tool result that
// says why, and nothing else is captured instead.
TEST_F(McpServerTest, FailuresAreToolResults) {
    const struct {
        json Arguments;
        std::string Reason;
    } cases[] = {
        {{{"window", "No such"}}, "Sorry, window not found \"No such\" (check name spelling?)"},
        {{{"handle", 12345}}, "No window has handle 12345 (0x3039)"},
        {{{"pid", 9}}, "No window of process 9 can be captured"},
        {{{"monitor", 2}}, "There is no monitor 2; -lm lists the monitors"},
        {{{"rect", {2000, 0, 10, 10}}}, "Rectangle 2000,0,10,10 lies outside the screen"},
        {{{"window", "Target"}, {"pid", 4242}}, "Give at most one target: window and pid were given together"},
        {{{"monitor", 1}, {"rect", {0, 0, 5, 5}}, {"active", true}},
         "Give at most one target: monitor, rect and active were given together"},
        {{{"max_size", "big"}}, "Invalid arguments: max_size must be an integer"},
        {{{"max_size", -1}}, "Invalid arguments: max_size must be 0 or at least 16"},
        {{{"rect", {1, 2, 3}}}, "Invalid arguments: rect must have at least 4 items"},
        {{{"format", "gif"}}, "Invalid arguments: format must be one of png, bmp, jpeg, jpg, webp, auto"},
        {{{"scale", 0}}, "Invalid arguments: scale must be above 0"},
        {{{"settle_ms", 10001}}, "Invalid arguments: settle_ms must be at most 10000"},
        {{{"window", ""}}, "Invalid arguments: window must not be empty"},
        {{{"title", "Target"}}, "Invalid arguments: unknown argument \"title\""},
        {json::array(), "Invalid arguments: arguments must be an object"},
        // The schema says what the option's own row takes: 0, or a range.
        {{{"max_size", 8}}, "Invalid arguments: max_size must be 0 or at least 16"},
        {{{"max_bytes", 100}}, "Invalid arguments: max_bytes must be 0 or at least 1024"},
        {{{"max_bytes", 5505025}}, "Invalid arguments: max_bytes must be 0 or at most 5505024"},
        {{{"max_bytes", 1e12}}, "Invalid arguments: max_bytes must be 0 or at most 5505024"},
        {{{"window", std::string(100, 'w') + "\xC3\xA9"}},
         "Sorry, window not found \"" + std::string(80, 'w') + "... (101 characters)\" (check name spelling?)"},
        {{{std::string(90, 'k'), 1}},
         "Invalid arguments: unknown argument \"" + std::string(80, 'k') + "... (90 characters)\""},
        {{{"max_bytes", 1024}, {"format", "bmp"}, {"rect", {0, 0, 100, 100}}},
         "The picture does not fit in 1024 bytes, not even at 16 pixels on its longer side"},
    };
    TMcpServer server = Started();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments.dump());
        fake.Calls.clear();
        const json result = Call(server, "screenshot", c.Arguments);
        EXPECT_EQ(result["isError"], true);
        EXPECT_EQ(result["content"], json::array({{{"type", "text"}, {"text", c.Reason}}}));
        EXPECT_FALSE(result.contains("structuredContent"));
        if (c.Reason.rfind("The picture does not fit", 0) != 0) {
            EXPECT_FALSE(Copied()) << "nothing was captured";
        }
    }
    const json list = Call(server, "list_windows", {{"all", true}});
    EXPECT_EQ(list["content"][0]["text"], "Invalid arguments: unknown argument \"all\"");
}

TEST_F(McpServerTest, ListsAreTheRecordsOfTheCommandLine) {
    TMcpServer server = Started();
    const struct {
        const char* Tool;
        const char* Key;
        const char* Option;
    } cases[] = {{"list_windows", "windows", "-lj"}, {"list_monitors", "monitors", "-lm"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Tool);
        const json result = Call(server, c.Tool, json::object());
        ASSERT_EQ(Run(c.Option), 0);
        const json records = JsonLines<json>(fake.StdOut);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(result["structuredContent"], json({{c.Key, records}}));
        ASSERT_EQ(result["content"].size(), 1u);
        EXPECT_EQ(json::parse(result["content"][0]["text"].get<std::string>()), result["structuredContent"]);
    }
    EXPECT_EQ(Call(server, "list_windows", json::object())["structuredContent"]["windows"][0]["handle"], target);
}

// Long side 1568 and 750,000 bytes unless a call or the server says
// otherwise; 0 is no limit. A picture is never scaled without its record
// saying so.
TEST_F(McpServerTest, DefaultsLimitThePictureAndCanBeChanged) {
    fake.ScreenRect = {0, 0, 2000, 1200};
    TMcpServer server = Started();
    json record = Call(server, "screenshot", json::object())["structuredContent"];
    EXPECT_EQ(record["width"], 1568);
    EXPECT_EQ(record["height"], 941);
    EXPECT_DOUBLE_EQ(record["scale"].get<double>(), 0.784);
    record = Call(server, "screenshot", {{"max_size", 0}})["structuredContent"];
    EXPECT_EQ(record["width"], 2000);
    EXPECT_EQ(record["scale"], 1.0);
    record = Call(server, "screenshot", {{"max_size", 400}, {"format", "bmp"}})["structuredContent"];
    EXPECT_EQ(record["width"], 400);
    EXPECT_EQ(record["format"], "bmp");
    EXPECT_EQ(record["bytes"], 54 + 400 * 240 * 4) << "under 750,000 bytes";
    record = Call(server, "screenshot", {{"max_size", 0}, {"format", "bmp"}})["structuredContent"];
    EXPECT_LE(record["bytes"].get<int64_t>(), 750000);
    EXPECT_LT(record["scale"].get<double>(), 1.0);
    EXPECT_EQ(record["scale_x"].get<double>(), record["width"].get<double>() / 2000);

    json defaults = DefaultMcpArguments();
    std::string refusal;
    ASSERT_TRUE(ApplyServerOption(defaults, "-maxsize", "0", refusal)) << refusal;
    ASSERT_TRUE(ApplyServerOption(defaults, "-maxbytes", "0", refusal)) << refusal;
    ASSERT_TRUE(ApplyServerOption(defaults, "-ff", "BMP", refusal)) << refusal;
    TMcpServer unlimited = Started("2025-11-25", defaults);
    record = Call(unlimited, "screenshot", {{"max_size", 1000}})["structuredContent"];
    EXPECT_EQ(record["width"], 1000);
    EXPECT_EQ(record["bytes"], 54 + 1000 * 600 * 4);
    const json tools = json::parse(unlimited.Answer(Line(Request(1, "tools/list"))))["result"]["tools"];
    EXPECT_NE(tools[0]["description"].get<std::string>().find(
                  "By default its size has no limit and it is at most 5505024 bytes"),
              std::string::npos);

    // -maxbytes after -mcp is bounded by what one answer carries; auto is a format it takes.
    EXPECT_FALSE(ApplyServerOption(defaults, "-maxbytes", "5505025", refusal));
    EXPECT_EQ(refusal, "-maxbytes after -mcp must be 0, or 1024 up to 5505024: one answer carries no more");
    EXPECT_TRUE(ApplyServerOption(defaults, "-maxbytes", "5505024", refusal)) << refusal;
    EXPECT_TRUE(ApplyServerOption(defaults, "-ff", "auto", refusal)) << refusal;
    EXPECT_EQ(defaults["format"], "auto");
    EXPECT_EQ(DefaultMcpArguments()["format"], "auto");
}

// "As much as one answer can carry" is a budget like any other: a BMP of
// the whole of a 2560x1600 screen (16 MB) is made smaller until it fits,
// and the line of the answer stays under the longest line a client takes.
TEST_F(McpServerTest, AnOversizedPictureIsFittedUnderTheAnswersCeiling) {
    fake.ScreenRect = {0, 0, 2560, 1600};
    TMcpServer server = Started();
    const std::string line =
        server.Answer(Line(CallRequest(7, "screenshot", {{"format", "bmp"}, {"max_size", 0}, {"max_bytes", 0}})));
    EXPECT_LE(line.size() + 1, kMcpLongestLine);
    const json result = json::parse(line)["result"];
    ASSERT_FALSE(result.contains("isError")) << result.dump();
    const json& record = result["structuredContent"];
    EXPECT_EQ(record["format"], "bmp");
    EXPECT_EQ(record["xywh"], json({0, 0, 2560, 1600}));
    EXPECT_LE(record["bytes"].get<int64_t>(), kMcpLargestPicture);
    EXPECT_LT(record["scale"].get<double>(), 1.0) << "the record says it was made smaller";
    EXPECT_EQ(record["bytes"], 54 + 4 * record["width"].get<int64_t>() * record["height"].get<int64_t>());
    EXPECT_GT(record["bytes"].get<int64_t>(), kMcpLargestPicture / 2) << "the largest step that fits";

    // Any numbers a model sends: a rectangle is cut to the screen first.
    const json cut = Call(server, "screenshot", {{"rect", {-500, 100, 20000, 20000}}, {"max_size", 0}});
    ASSERT_FALSE(cut.contains("isError")) << cut.dump();
    EXPECT_EQ(cut["structuredContent"]["xywh"], json({0, 100, 2560, 1500}));
    EXPECT_EQ(cut["structuredContent"]["width"], 2560);
}

// The one part of an answer the server does not bound is what the client
// sent: an id of megabytes. The answer would be over the longest line a
// client takes, so it becomes a short error, with the id when it is short.
TEST_F(McpServerTest, AnAnswerOverTheLongestLineBecomesAnError) {
    TMcpServer server = Started();
    const std::string hugeId(kMcpLongestLine, 'x');
    json request = CallRequest(1, "list_monitors", json::object());
    request["id"] = hugeId;
    const std::string line = server.Answer(Line(request));
    EXPECT_LT(line.size(), 1024u);
    const json response = json::parse(line);
    EXPECT_TRUE(response["id"].is_null());
    EXPECT_EQ(response["error"]["code"], -32603);
    EXPECT_NE(response["error"]["message"].get<std::string>().find("8 MiB"), std::string::npos) << line;
    // The server goes on.
    EXPECT_FALSE(Call(server, "list_monitors", json::object()).contains("isError"));
}

// "auto", the default: PNG when the picture fits at the size asked, else
// JPEG at that size (quality 85, then lower), and only then smaller. A
// photo-like window does not fit as PNG and becomes a JPEG of full size; a
// flat one stays PNG. The record and the image block say which.
TEST_F(McpServerTest, AutoIsPngWhenItFitsElseJpegAtTheSizeAsked) {
    fake::TFakeWindow photo;
    photo.Title = "Photo";
    photo.Rect = {0, 0, 600, 400};
    photo.Paint = [](int32_t x, int32_t y) {
        // Smooth shades with a little grain, as a photograph has.
        const uint32_t grain = (static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u) >> 13;
        const auto shade = [&](int32_t base, int shift) {
            return static_cast<uint8_t>(std::clamp<int32_t>(base + static_cast<int32_t>((grain >> shift) & 7) - 4, 0, 255));
        };
        return RGB(shade(60 + x / 4, 0), shade(40 + y / 3, 3), shade(200 - (x + y) / 6, 6));
    };
    fake.AddWindow(photo);
    TMcpServer server = Started();
    const struct {
        json Arguments;
        const char* Format;
        int32_t Width;
        json Quality;
    } cases[] = {
        {{{"window", "Photo"}, {"max_bytes", 150000}}, "jpeg", 600, 85},
        {{{"window", "Photo"}, {"max_bytes", 150000}, {"format", "auto"}}, "jpeg", 600, 85},
        {{{"window", "Target"}, {"max_bytes", 150000}}, "png", 200, nullptr},
        {{{"window", "Photo"}, {"max_bytes", 150000}, {"format", "png"}}, "png", 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments.dump());
        const json result = Call(server, "screenshot", c.Arguments);
        ASSERT_FALSE(result.contains("isError")) << result.dump();
        const json record = json::parse(result["content"][1]["text"].get<std::string>());
        EXPECT_EQ(record["format"], c.Format);
        EXPECT_EQ(result["content"][0]["mimeType"], record["mime"]);
        EXPECT_EQ(record["quality"], c.Quality);
        EXPECT_LE(record["bytes"].get<int64_t>(), 150000);
        const std::string picture = support::DecodeBase64(result["content"][0]["data"].get<std::string>());
        EXPECT_EQ(picture.substr(0, 2), std::string(c.Format) == "png" ? "\x89P" : "\xFF\xD8");
        if (c.Width > 0) {
            EXPECT_EQ(record["width"], c.Width) << "at the size asked";
            EXPECT_EQ(record["scale"], 1.0);
        } else {
            EXPECT_LT(record["width"].get<int32_t>(), 600) << "PNG alone is made smaller to fit";
        }
    }
}

// structuredContent leaves out the members whose value is null and holds
// to the output schema, which gives every member one plain type (the SDK's
// client checks the one against the other); the text record keeps them.
TEST_F(McpServerTest, StructuredContentHoldsToItsOutputSchema) {
    const json tools = [&] {
        TMcpServer server = Started();
        return json::parse(server.Answer(Line(Request(1, "tools/list"))))["result"]["tools"];
    }();
    const json& output = tools[0]["outputSchema"];
    for (const auto& [name, schema] : output["properties"].items()) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(schema["type"].is_string()) << schema.dump();
    }
    fake.Cursor = {true, fake::TFakePlatform::kStandardArrow, 30, 40};
    TMcpServer server = Started();
    for (const json& arguments : {json::object(), json({{"window", "Target"}, {"cursor", true}}),
                                  json({{"rect", {1, 2, 30, 20}}, {"format", "jpg"}}),
                                  json({{"window", "Target"}, {"settle_ms", 100}})}) {
        SCOPED_TRACE(arguments.dump());
        const json result = Call(server, "screenshot", arguments);
        const json& structured = result["structuredContent"];
        for (const auto& [name, value] : structured.items()) EXPECT_FALSE(value.is_null()) << name;
        EXPECT_EQ(SchemaViolation(output, structured, "structuredContent"), "");
        const json text = json::parse(result["content"][1]["text"].get<std::string>());
        EXPECT_TRUE(text.contains("window") && text.contains("cursor") && text.contains("settle"));
        EXPECT_EQ(Present(text), structured);
    }
}

// "pixgrab -mcp": lines from standard input, in pieces as a pipe gives
// them, answered on standard output, one line each; the end of the
// input ends the server with 0. Options after "-mcp" set the defaults or
// are refused with 2, and nothing reaches standard output but answers.
TEST_F(McpServerTest, ServesStandardInputUntilItEnds) {
    fake.StdIn = Line(Initialize("2025-03-26")) + "\r\n" +
                 R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n" + Line(Request(1, "ping")) + "\n" +
                 "\n" + Line(Request(2, "tools/call", {{"name", "screenshot"}, {"arguments", {{"window", "Target"}}}})) +
                 "\n" + Line(Request(3, "ping"));  // the last line without its line end
    fake.StdInPiece = 7;
    EXPECT_EQ(Run("-mcp -maxsize 100 -ff bmp"), 0);
    EXPECT_EQ(fake.StdOut.back(), '\n');
    std::vector<json> answers = JsonLines<json>(fake.StdOut, "\n");
    ASSERT_EQ(answers.size(), 4u) << fake.StdOut;
    // A ping is answered as soon as it is read, requests in their turn.
    std::sort(answers.begin(), answers.end(), [](const json& a, const json& b) { return a["id"] < b["id"]; });
    EXPECT_EQ(answers[0]["result"]["protocolVersion"], "2025-03-26");
    EXPECT_EQ(answers[1], Result(1, json::object()));
    EXPECT_EQ(answers[2]["id"], 2);
    const json record = json::parse(answers[2]["result"]["content"][1]["text"].get<std::string>());
    EXPECT_EQ(record["width"], 100);
    EXPECT_EQ(record["format"], "bmp");
    EXPECT_EQ(answers[3], Result(3, json::object()));
    EXPECT_EQ(fake.StdErr, "screenshot: 100x50 image/bmp, 20054 bytes\r\n");

    const struct {
        const char* Line;
        const char* Refusal;
    } refused[] = {
        {"-mcp -maxsize 8", "Maxsize must be a whole number of pixels, 16 or more"},
        {"-mcp -maxsize", "Maxsize must be a whole number of pixels, 16 or more"},
        {"-mcp -maxbytes 10", "Maxbytes must be a whole number of bytes from 1024 to 2147483647"},
        {"-mcp -ff gif", "File format must be png, bmp, jpeg, jpg, webp or auto"},
        {"-mcp -c", "-mcp takes only -maxsize, -maxbytes and -ff after it, not -c"},
        {"-mcp -w Target", "-mcp takes only -maxsize, -maxbytes and -ff after it, not -w"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Line);
        fake.StdInRead = 0;
        EXPECT_EQ(Run(c.Line), 2);
        EXPECT_EQ(fake.StdErr, std::string(c.Refusal) + "\r\n");
        EXPECT_EQ(fake.StdOut, "");
        EXPECT_EQ(fake.StdInRead, 0u) << "a refused server reads nothing";
    }
    // Anywhere but first, "-mcp" is refused on standard error alone, since
    // whoever started it reads standard output as the protocol.
    for (const char* line : {"-c -mcp", "-json -c -mcp -maxsize 100", "-w Target -tf -mcp"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(Run(line), 2);
        EXPECT_EQ(fake.StdOut, "");
        EXPECT_EQ(fake.StdErr, "-mcp must be the first argument; only -maxsize, -maxbytes and -ff may follow it\r\n");
        EXPECT_EQ(fake.StdInRead, 0u);
    }
    EXPECT_EQ(Run("-w -mcp -c -tf -fn x.bmp"), 0) << "a window named -mcp is no server";
}

// A line past 16 MiB is not gathered in memory: it is answered as a line
// that is not JSON, and the next one is read as usual.
TEST_F(McpServerTest, ALineTooLongIsSkipped) {
    fake.StdIn = std::string(16 * 1024 * 1024 + 100, '[') + "\n" + Line(Request(1, "ping")) + "\n";
    fake.StdInPiece = 1 << 20;
    EXPECT_EQ(Run("-mcp"), 0);
    EXPECT_EQ(fake.StdOut, Line(Error(nullptr, -32700, "Parse error: a line longer than 16777216 bytes")) + "\n" +
                               Line(Result(1, json::object())) + "\n");
}

// An interrupt that a step of a call deferred ends the server before the
// next request is read.
TEST_F(McpServerTest, AnInterruptLeftPendingEndsTheServerBetweenRequests) {
    fake.StdIn = Line(Initialize("2025-06-18")) + "\n" + Line(Request(1, "ping")) + "\n";
    fake.StdInPiece = fake.StdIn.find('\n') + 1;
    int reads = 0;
    fake.StdInConsole = true;  // a person at the console; a client's pipe ignores the keys
    fake.BeforeStdInRead = [&reads] {
        if (++reads == 2) {
            TDeferInterrupts during;
            HandleInterrupt(false);
        }
    };
    EXPECT_EQ(static_cast<uint32_t>(Run("-mcp")), InterruptedExitCode);
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(std::count(fake.StdOut.begin(), fake.StdOut.end(), '\n'), 2) << "the line read was answered";
}

// The depth pass over a line: brackets outside strings (escapes stepped
// over), and the top-level "id" when it is a string or a number.
TEST(McpDepthPass, MeasuresLinesWithoutParsingThem) {
    const struct {
        std::string Line;
        size_t Depth;
        json Id;
    } cases[] = {
        {"", 0, nullptr},
        {"{}", 1, nullptr},
        {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", 1, 7},
        {R"({"id":"a[[{","x":[[1]]})", 3, "a[[{"},
        {R"({"s":"\"[[[\\","id" : -1.5e3})", 1, -1500.0},
        {R"({"method":"x","params":{"id":5}})", 2, nullptr},
        {R"([{"id":1}])", 2, nullptr},
        {R"({"id":{"a":1}})", 2, nullptr},
        {R"({"id":null})", 1, nullptr},
        {R"({"id":"unterminated)", 1, nullptr},
        {R"("{{{{")", 0, nullptr},
        {"]]]}}}[", 1, nullptr},
        {R"({"id":3,"a":)" + std::string(100, '['), 101, 3},
        {R"({"a":)" + std::string(20000, '[') + std::string(20000, ']') + R"(,"id":"late"})", 20001, "late"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line.substr(0, 60));
        const TLineDepth found = MeasureLine(c.Line);
        EXPECT_EQ(found.Depth, c.Depth);
        EXPECT_EQ(found.Id, c.Id);
    }
}

// A line nested deeper than 64 is refused with its id before any value is
// built from it, and the server goes on; 64 is parsed as usual.
TEST_F(McpServerTest, ADeepLineIsRefusedAndTheServerGoesOn) {
    const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const auto call = [](int id, const std::string& rect) {
        return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
               R"(,"method":"tools/call","params":{"name":"screenshot","arguments":{"rect":)" + rect + "}}}";
    };
    const std::string refusal = "Invalid request: arrays and objects nested deeper than 64";
    TMcpServer server = Started();
    EXPECT_EQ(json::parse(server.Answer(call(1, nested(20000)))), Error(1, -32600, refusal));
    EXPECT_EQ(json::parse(server.Answer(call(2, nested(61)))).value("id", json()), 2) << "64 deep in all";
    EXPECT_EQ(json::parse(server.Answer("[" + call(3, nested(64)) + "]")), Error(nullptr, -32600, refusal));
    EXPECT_EQ(json::parse(server.Answer(std::string(100000, '{'))), Error(nullptr, -32600, refusal));
    const json shot = Call(server, "screenshot", {{"rect", {0, 0, 8, 8}}});
    EXPECT_FALSE(shot.contains("isError")) << shot.dump();
}

// The reader, worker and ticker of a session, driven one step at a time on
// this thread (no threads of its own): what the reader answers at once,
// what a cancellation removes, what a batch keeps, and the progress a call
// reports on the fake clock.
class McpSessionTest : public McpServerTest {
protected:
    void SetUp() override {
        McpServerTest::SetUp();
        fake.StdOut.clear();
        fake.StdErr.clear();
    }
    void Start(const std::string& revision = "2025-03-26") {
        session.Read(Line(Initialize(revision)));
        ASSERT_TRUE(session.RunNext());
        fake.StdOut.clear();
    }
    // The lines written so far, parsed; then forgotten.
    std::vector<json> Written() {
        std::vector<json> lines = JsonLines<json>(fake.StdOut, "\n");
        fake.StdOut.clear();
        return lines;
    }
    static json Settle(int id, int settleMs, json progressToken = nullptr) {
        json request = CallRequest(id, "screenshot", {{"rect", {0, 0, 16, 16}}, {"settle_ms", settleMs}});
        if (!progressToken.is_null()) request["params"]["_meta"] = {{"progressToken", progressToken}};
        return request;
    }
    static std::string CancelLine(const json& id) {
        return Line({{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", id}}}});
    }
    // The ids of the answers, in order.
    static json Ids(const std::vector<json>& lines) {
        json ids = json::array();
        for (const json& line : lines) ids.push_back(line.value("id", json("none")));
        return ids;
    }
    static json Ids(const json& batch) { return Ids(batch.get<std::vector<json>>()); }

    TMcpServer server{DefaultMcpArguments()};
    TMcpSession session{server, false};
};

TEST_F(McpSessionTest, PingIsAnsweredAtOnceAndRequestsKeepTheirTurn) {
    Start();
    session.Read(Line(Settle(1, 500)));
    session.Read(Line(CallRequest(2, "list_windows", nullptr)));
    session.Read(Line(Request(3, "ping")));
    session.Read("not JSON");
    EXPECT_EQ(Ids(Written()), json({3, nullptr})) << "before anything queued ran";
    while (session.RunNext()) {
    }
    const std::vector<json> answers = Written();
    EXPECT_EQ(Ids(answers), json({1, 2}));
    EXPECT_FALSE(answers[0]["result"].contains("isError")) << answers[0].dump();
    EXPECT_EQ(answers[1]["result"]["content"][0]["text"].get<std::string>().substr(0, 12), R"({"windows":[)")
        << "null arguments are none";
}

TEST_F(McpSessionTest, ACancelledCallIsNotAnswered) {
    Start();
    // Queued: it never starts. "initialize" cannot be cancelled.
    session.Read(Line(CallRequest(1, "list_windows", json::object())));
    session.Read(Line(CallRequest(2, "list_monitors", json::object())));
    session.Read(CancelLine(1));
    session.Read(CancelLine("no such request"));
    session.Read(Line(Initialize("2025-03-26")));
    session.Read(CancelLine(0));
    while (session.RunNext()) {
    }
    EXPECT_EQ(Ids(Written()), json({2, 0}));

    // Running: the settle wait stops at the cancellation, long before its end.
    fake.Calls.clear();
    const uint32_t start = fake.Clock;
    fake.AtClock[start + 1200] = [this] { session.Read(CancelLine(3)); };
    session.Read(Line(Settle(3, 8000)));
    ASSERT_TRUE(session.RunNext());
    EXPECT_LT(fake.Clock - start, 1500u);
    EXPECT_TRUE(Written().empty());
    EXPECT_NE(fake.StdErr.find("screenshot: cancelled"), std::string::npos) << fake.StdErr;
    session.Read(Line(Request(4, "ping")));
    EXPECT_EQ(Ids(Written()), json({4}));
}

TEST_F(McpSessionTest, ABatchIsAnsweredWithoutItsCancelledMembers) {
    Start();
    const json ping = Request(7, "ping");
    const json list = CallRequest(6, "list_monitors", json::object());
    const auto batch = [](std::vector<json> members) { return json(members).dump(); };

    // A member cancelled while it runs, one cancelled while it waits.
    fake.AtClock[fake.Clock + 600] = [this] { session.Read(CancelLine(5)); };
    session.Read(batch({Settle(5, 3000), list, ping, CallRequest(8, "list_windows", json::object())}));
    session.Read(CancelLine(8));
    ASSERT_TRUE(session.RunNext());
    std::vector<json> lines = Written();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Ids(lines[0]), json({6, 7}));

    // A cancellation inside the batch itself takes effect at once.
    session.Read(batch({CallRequest(9, "list_windows", json::object()),
                        json::parse(CancelLine(9))}));
    ASSERT_TRUE(session.RunNext());
    EXPECT_TRUE(Written().empty()) << "every member cancelled: no answer at all";

    // One screenshot per batch; the others are refused.
    const json shot = CallRequest(10, "screenshot", {{"rect", {0, 0, 8, 8}}});
    json second = shot;
    second["id"] = 11;
    session.Read(batch({shot, second, list}));
    ASSERT_TRUE(session.RunNext());
    lines = Written();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Ids(lines[0]), json({10, 11, 6}));
    EXPECT_TRUE(lines[0][0]["result"].contains("content"));
    EXPECT_EQ(lines[0][1], Error(11, -32600, "Invalid request: one screenshot per batch"));
}

// Once a second while it runs, with the whole seconds elapsed and no total;
// nothing after its answer or its cancellation. The ticker is asked on the
// fake clock, more often than a second.
TEST_F(McpSessionTest, ProgressOnceASecondWhileACallRuns) {
    const struct {
        const char* Revision;
        bool Message;
    } revisions[] = {{"2024-11-05", false}, {"2025-06-18", true}};
    for (const auto& r : revisions) {
        SCOPED_TRACE(r.Revision);
        TMcpServer own(DefaultMcpArguments());
        TMcpSession ticking(own, false);
        ticking.Read(Line(Initialize(r.Revision)));
        ASSERT_TRUE(ticking.RunNext());
        fake.StdOut.clear();
        const uint32_t start = fake.Clock;
        for (uint32_t at : {300u, 999u, 1000u, 1400u, 2050u, 2100u, 3300u})
            fake.AtClock[start + at] = [&ticking] { ticking.Tick(); };
        ticking.Read(Line(Settle(1, 3500, "token-1")));
        ASSERT_TRUE(ticking.RunNext());
        ticking.Tick();
        const std::vector<json> lines = Written();
        ASSERT_EQ(lines.size(), 4u);
        for (uint32_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            const json& notice = lines[k];
            EXPECT_EQ(notice["method"], "notifications/progress");
            EXPECT_FALSE(notice.contains("id"));
            EXPECT_EQ(notice["params"]["progressToken"], "token-1");
            EXPECT_EQ(notice["params"]["progress"], k + 1);
            EXPECT_FALSE(notice["params"].contains("total"));
            EXPECT_EQ(notice["params"].contains("message"), r.Message);
        }
        EXPECT_EQ(lines[3]["id"], 1);

        // Without a token nothing; after a cancellation nothing.
        for (uint32_t at : {1000u, 2000u}) fake.AtClock[fake.Clock + at] = [&ticking] { ticking.Tick(); };
        ticking.Read(Line(Settle(2, 2500)));
        ASSERT_TRUE(ticking.RunNext());
        EXPECT_EQ(Ids(Written()), json({2}));
        const uint32_t next = fake.Clock;
        fake.AtClock[next + 1100] = [&ticking] { ticking.Tick(); };
        fake.AtClock[next + 1200] = [&ticking] { ticking.Read(CancelLine(3)); };
        fake.AtClock[next + 2100] = [&ticking] { ticking.Tick(); };
        ticking.Read(Line(Settle(3, 5000, 42)));
        ASSERT_TRUE(ticking.RunNext());
        const std::vector<json> cancelled = Written();
        ASSERT_EQ(cancelled.size(), 1u);
        EXPECT_EQ(cancelled[0]["params"]["progressToken"], 42);
        EXPECT_EQ(cancelled[0]["params"]["progress"], 1);
        fake.AtClock.clear();
    }
}

// The threads of "pixgrab -mcp": more calls than the queue holds, read at
// once, are all answered in order; the reader waits while the queue is full.
TEST_F(McpServerTest, EveryCallReadIsAnsweredInOrder) {
    fake.StdIn = Line(Initialize("2025-06-18")) + "\n";
    constexpr int kCalls = 300;
    for (int id = 1; id <= kCalls; ++id) fake.StdIn += Line(CallRequest(id, "list_windows", json::object())) + "\n";
    fake.StdInPiece = fake.StdIn.size();
    EXPECT_EQ(Run("-mcp"), 0);
    const std::vector<json> answers = JsonLines<json>(fake.StdOut, "\n");
    ASSERT_EQ(answers.size(), kCalls + 1u);
    for (int id = 1; id <= kCalls; ++id) EXPECT_EQ(answers[id]["id"], id);
    EXPECT_EQ(std::count(fake.StdErr.begin(), fake.StdErr.end(), '\n'), kCalls);
}

// Standard error that nobody reads holds up no answer: its lines wait in a
// bounded queue, those that find it full are dropped and counted, and the
// server ends without waiting for them.
TEST_F(McpServerTest, StandardErrorThatIsNotReadHoldsUpNoAnswer) {
    std::atomic<bool> release{false};
    fake.BeforeStdErrWrite = [&release] {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    fake.StdIn = Line(Initialize("2025-06-18")) + "\n";
    constexpr int kCalls = 4000;
    for (int id = 1; id <= kCalls; ++id) fake.StdIn += Line(CallRequest(id, "list_windows", json::object())) + "\n";
    fake.StdInPiece = 1 << 16;
    fake.CommandLine = "pixgrab.exe -mcp";
    fake.StdOut.clear();
    fake.StdErr.clear();
    EXPECT_EQ(RunProgram(), 0) << "ended while standard error still waits";
    EXPECT_EQ(std::count(fake.StdOut.begin(), fake.StdOut.end(), '\n'), kCalls + 1);
    release = true;
    WaitForErrorLines();
    fake.BeforeStdErrWrite = nullptr;
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> all;
        for (size_t start = 0, end; (end = fake.StdErr.find("\r\n", start)) != std::string::npos; start = end + 2)
            all.push_back(fake.StdErr.substr(start, end - start));
        return all;
    }();
    ASSERT_GE(lines.size(), 2u);
    const std::string& last = lines.back();
    const size_t written = lines.size() - 1;
    EXPECT_EQ(last, std::to_string(kCalls - written) + " lines for standard error dropped: it was not read in time");
    EXPECT_LT(written, static_cast<size_t>(kCalls));
    EXPECT_EQ(lines[0], "list_windows: 1 windows");
}

// Ctrl+C and Ctrl+Break reach every process of a console. A server whose
// input is a client's pipe takes them and goes on (a console control
// handler that returns TRUE for CTRL_C_EVENT and CTRL_BREAK_EVENT keeps its
// process); with a console for its input they end it, as does a closed
// console window whatever the handler answers (CTRL_CLOSE_EVENT).
TEST_F(McpServerTest, InterruptsEndOnlyAServerOnAConsole) {
    const struct {
        bool Console;
        bool Final;
        bool GoesOn;
    } cases[] = {{false, false, true}, {true, false, false}, {false, true, false}, {true, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Console ? "console" : "pipe") + (c.Final ? ", closed" : ", Ctrl+C"));
        ForgetInterrupt();
        fake.StdInConsole = c.Console;
        fake.StdIn = Line(Initialize("2025-06-18")) + "\n" + Line(Request(1, "ping")) + "\n";
        fake.StdInRead = 0;
        fake.StdInPiece = fake.StdIn.find('\n') + 1;
        int reads = 0;
        bool wentOn = false;
        fake.BeforeStdInRead = [&] {
            if (++reads == 2) wentOn = fake.RaiseInterrupt(c.Final);
        };
        const int exitCode = Run("-mcp");
        EXPECT_EQ(wentOn, c.GoesOn);
        if (c.GoesOn) {
            EXPECT_EQ(exitCode, 0);
            EXPECT_EQ(std::count(fake.StdOut.begin(), fake.StdOut.end(), '\n'), 2);
        }
        fake.BeforeStdInRead = nullptr;
    }
    ForgetInterrupt();
}

}  // namespace
}  // namespace pg
