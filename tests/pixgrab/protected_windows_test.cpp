// Windows that keep themselves out of screen copies, inside a capture of
// something else, on the fake desktop (Wine sets no display affinity:
// SetWindowDisplayAffinity fails there and every window reads WDA_NONE).
// Windows documents what a copy of the screen gets of them:
//   WDA_MONITOR: "the window content is displayed only on a monitor;
//   everywhere else, the window appears with no content" (black here);
//   WDA_EXCLUDEFROMCAPTURE: "the window is displayed only on a monitor;
//   everywhere else, the window does not appear at all".
// The picture is still delivered as the screen gives it, and each such
// window over the captured rectangle is named: a line, and the record's
// "protected" list.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ProgramTest.h"
#include "pixgrab/JsonSchema.h"
#include "pixgrab/McpServer.h"
#include "pixgrab/McpTools.h"
#include "pixgrab/Request.h"
#include "platform/Graphics.h"

namespace pg {
namespace {

using json = nlohmann::json;

constexpr uint32_t kMonitorOnly = 0x01;        // WDA_MONITOR
constexpr uint32_t kExcludeFromCapture = 0x11;  // WDA_EXCLUDEFROMCAPTURE
constexpr TColor kDesktop = RGB(0, 0, 128);
constexpr TColor kPlain = RGB(0xE0, 0xE0, 0x30);
constexpr TColor kBehind = RGB(0x30, 0xC0, 0x30);
constexpr TColor kSecret = RGB(0xD0, 0x20, 0x20);

std::string Said(const std::string& name) {
    return "Window \"" + name + "\" is protected from screen capture: it is black or missing in the picture\r\n";
}

json Entry(WindowHandle handle, const std::string& title, std::vector<int> xywh) {
    return {{"handle", handle}, {"title", title}, {"xywh", xywh}};
}

// The screen (640x480): a plain window under two protected ones, Vault
// (WDA_MONITOR) and, above a window of its own, Hidden
// (WDA_EXCLUDEFROMCAPTURE); a third protected window, Away, lies off the
// screen.
class ProtectedWindowsTest : public ProgramTest {
protected:
    ProtectedWindowsTest() : ProgramTest("pg_protected") {}
    void SetUp() override {
        ProgramTest::SetUp();
        plain = AddWindow("Plain", {50, 50, 350, 250}, kPlain);
        behind = AddWindow("Behind", {280, 80, 420, 220}, kBehind);
        vault = Protected("Vault", {100, 100, 200, 200}, kMonitorOnly);
        hidden = Protected("Hidden", {300, 100, 400, 200}, kExcludeFromCapture);
        away = Protected("Away", {700, 100, 800, 200}, kMonitorOnly);
    }
    WindowHandle Protected(const std::string& title, const TRect& rect, uint32_t affinity) {
        const WindowHandle window = AddWindow(title, rect, kSecret);
        fake.Window(window).DisplayAffinity = affinity;
        return window;
    }
    // The pixel at (x, y) of a BMP the run wrote.
    TColor PixelAt(const std::string& name, int32_t x, int32_t y) const {
        TBitmap picture;
        picture.LoadFromFile(dir_.File(name));
        const uint8_t* p = picture.ScanLine(y) + 4 * x;
        return RGB(p[2], p[1], p[0]);
    }
    // The record of a -json run that took one picture.
    json Record(const std::string& arguments) {
        EXPECT_EQ(Run(arguments + " -json"), 0) << fake.StdErr;
        const std::vector<json> records = JsonLines(fake.StdOut);
        EXPECT_EQ(records.size(), 1u) << fake.StdOut;
        return records.empty() ? json() : records[0];
    }

    WindowHandle plain = 0, behind = 0, vault = 0, hidden = 0, away = 0;
};

// The whole screen: the picture is what a copy gets (Vault black, the window
// behind Hidden in its place), delivered, and the two protected windows on
// the screen are named, top of the z-order first; Away, off the screen, is not.
TEST_F(ProtectedWindowsTest, TheWholeScreenIsDeliveredAndItsProtectedWindowsNamed) {
    ASSERT_EQ(Run("-c -tf -ff bmp -fn shot"), 0) << fake.StdErr;
    EXPECT_EQ(PixelAt("shot.bmp", 150, 150), RGB(0, 0, 0));
    EXPECT_EQ(PixelAt("shot.bmp", 350, 150), kBehind);
    EXPECT_EQ(PixelAt("shot.bmp", 60, 60), kPlain);
    EXPECT_NE(fake.StdOut.find("Will write to file shot.bmp\r\n" + Said("Hidden") + Said("Vault") + "Seems everything ok"),
              std::string::npos)
        << fake.StdOut;
    EXPECT_EQ(fake.StdOut.find("Away"), std::string::npos);
    EXPECT_EQ(fake.StdErr, "");

    EXPECT_EQ(Record("-c -tf -ff bmp -fn shot").at("protected"),
              json({Entry(hidden, "Hidden", {300, 100, 100, 100}), Entry(vault, "Vault", {100, 100, 100, 100})}));
}

// Only the windows that overlap the captured rectangle count, and only where
// it lies on the screen, whatever the target: a rectangle, a monitor, a
// window (whose own picture the windows over it are part of). With
// "-printwindow" the window draws itself and holds none of them, unless it
// cannot and the screen is copied after all.
TEST_F(ProtectedWindowsTest, OnlyTheWindowsOverTheCapturedRectangleAreNamed) {
    const json vaultEntry = Entry(vault, "Vault", {100, 100, 100, 100});
    const json hiddenEntry = Entry(hidden, "Hidden", {300, 100, 100, 100});
    const struct {
        std::string Target;
        std::function<void()> Change;
        json Named;
    } cases[] = {
        {"-rect 0,0,150,150", {}, json::array({vaultEntry})},
        {"-rect 399,199,10,10", {}, json::array({hiddenEntry})},
        {"-rect 200,0,100,100", {}, json::array()},  // touches both corners, overlaps neither
        // Away lies in the rectangle but off the screen, where the copy is black anyway.
        {"-rect 600,0,200,150", {}, json::array()},
        {"-monitor 1", {}, json::array({hiddenEntry, vaultEntry})},
        {"-w Plain", {}, json::array({hiddenEntry, vaultEntry})},
        {"-w Plain -client", [&] { fake.Window(plain).ClientRect = TRect{50, 50, 150, 150}; },
         json::array({vaultEntry})},
        {"-w Behind", {}, json::array({hiddenEntry})},
        {"-w Plain -printwindow", {}, json::array()},
        {"-w Plain -printwindow",
         [&] { fake.Window(plain).SelfDraw = fake::TFakeWindow::TSelfDraw::Fails; },
         json::array({hiddenEntry, vaultEntry})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Target);
        if (c.Change) c.Change();
        EXPECT_EQ(Record("-c -tf -ff bmp -fn shot " + c.Target).at("protected"), c.Named);
    }
}

// What a user does not see is not named: a protected window that is
// minimized, hidden, or cloaked by the compositor (another virtual desktop, a
// suspended app). A protected window that another window owns (a program's
// dialog) is a top-level window like any other and is named; a window whose
// affinity is WDA_NONE never is.
TEST_F(ProtectedWindowsTest, OnlyProtectedWindowsTheUserSeesAreNamed) {
    fake.Compositor = true;
    const struct {
        const char* What;
        std::function<void(fake::TFakeWindow&)> Make;
        bool Named;
    } cases[] = {
        {"shown", [](fake::TFakeWindow&) {}, true},
        {"minimized", [](fake::TFakeWindow& w) { w.Minimized = true; }, false},
        {"invisible", [](fake::TFakeWindow& w) { w.Visible = false; }, false},
        {"cloaked", [](fake::TFakeWindow& w) { w.Cloaked = true; }, false},
        {"owned", [&](fake::TFakeWindow& w) { w.Owner = plain; }, true},
        {"not protected", [](fake::TFakeWindow& w) { w.DisplayAffinity = 0; }, false},
    };
    fake.Window(vault).DisplayAffinity = 0;
    fake.Window(hidden).DisplayAffinity = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        fake::TFakeWindow w;
        w.Title = "Dialog";
        w.Rect = {10, 300, 110, 400};
        w.DisplayAffinity = kMonitorOnly;
        c.Make(w);
        const WindowHandle dialog = fake.AddWindow(w);
        const json named = c.Named ? json::array({Entry(dialog, "Dialog", {10, 300, 100, 100})}) : json::array();
        EXPECT_EQ(Record("-c -tf -fn shot").at("protected"), named);
        fake.DestroyWindow(dialog);
    }
}

// A screen full of protected windows: the 32 topmost are named, no more.
TEST_F(ProtectedWindowsTest, AtMost32AreNamed) {
    std::vector<WindowHandle> tiles;
    for (int k = 0; k < 40; ++k)
        tiles.push_back(Protected("Tile " + std::to_string(k), {10 * k, 400, 10 * k + 10, 410}, kMonitorOnly));
    const json named = Record("-c -tf -fn shot").at("protected");
    ASSERT_EQ(named.size(), 32u);
    EXPECT_EQ(named[0], Entry(tiles[39], "Tile 39", {390, 400, 10, 10}));
    EXPECT_EQ(named[31].at("handle"), tiles[8]);
    ASSERT_EQ(Run("-c -tf -fn shot"), 0);
    size_t lines = 0;
    for (size_t at = 0; (at = fake.StdOut.find("is protected from screen capture", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 32u);
}

// The line goes where the run's other lines go: standard output, standard
// error when standard output carries the picture, nowhere with -silent or
// -json (whose record has the list).
TEST_F(ProtectedWindowsTest, TheLineIsRoutedAsTheOtherLines) {
    const std::string said = Said("Hidden") + Said("Vault");
    const struct {
        const char* Arguments;
        bool OnStdOut, OnStdErr;
    } cases[] = {
        {"-c -tf -fn shot", true, false},
        {"-c -tf -fn -", false, true},
        {"-c -tf -base64", false, true},
        {"-c -tf -fn shot -silent", false, false},
        {"-c -tf -fn shot -json", false, false},
        {"-c -tf -base64 -json", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments);
        ASSERT_EQ(Run(c.Arguments), 0) << fake.StdErr;
        EXPECT_EQ(fake.StdOut.find(said) != std::string::npos, c.OnStdOut);
        EXPECT_EQ(fake.StdErr.find(said) != std::string::npos, c.OnStdErr) << fake.StdErr;
        EXPECT_EQ(fake.StdOut.find("protected from screen capture") != std::string::npos, c.OnStdOut);
        EXPECT_EQ(fake.StdErr.find("protected from screen capture") != std::string::npos, c.OnStdErr);
    }
}

// The record always has the list: [] on a screen without protected windows.
TEST_F(ProtectedWindowsTest, TheRecordAlwaysHasTheList) {
    for (WindowHandle window : {vault, hidden, away}) fake.Window(window).DisplayAffinity = 0;
    for (const char* arguments : {"-c -tf -fn shot", "-c -w Plain -tf -fn shot", "-c -rect 0,0,10,10 -tf -fn shot"}) {
        SCOPED_TRACE(arguments);
        const json record = Record(arguments);
        ASSERT_TRUE(record.contains("protected"));
        EXPECT_EQ(record.at("protected"), json::array());
    }
}

// Each picture of a series looks again: a protected window that shows up
// between two pictures is named for the second only.
TEST_F(ProtectedWindowsTest, EachPictureOfASeriesLooksAgain) {
    fake.Window(vault).Visible = false;
    fake.Window(hidden).DisplayAffinity = 0;
    fake.AtClock[fake.Clock + 50] = [&] { fake.Window(vault).Visible = true; };
    ASSERT_EQ(Run("-c -tf -fn s -rect 0,0,300,300 -every 100 -count 2 -json"), 0) << fake.StdErr;
    const std::vector<json> records = JsonLines(fake.StdOut);
    ASSERT_EQ(records.size(), 3u) << fake.StdOut;
    EXPECT_EQ(records[0].at("protected"), json::array());
    EXPECT_EQ(records[1].at("protected"), json::array({Entry(vault, "Vault", {100, 100, 100, 100})}));
}

// A request (the server's screenshot tool) gets the list in its record: the
// text block and the structured result, which the tool's output schema
// describes.
TEST_F(ProtectedWindowsTest, TheServersRecordHasTheListItsSchemaDescribes) {
    TMcpServer server(DefaultMcpArguments());
    auto ask = [&](const json& message) { return json::parse(server.Answer(message.dump())); };
    ask({{"jsonrpc", "2.0"},
         {"id", 0},
         {"method", "initialize"},
         {"params",
          {{"protocolVersion", "2025-06-18"}, {"capabilities", json::object()}, {"clientInfo", {{"name", "t"}, {"version", "1"}}}}}});
    const json tools = ask({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}})["result"]["tools"];
    const json result = ask({{"jsonrpc", "2.0"},
                             {"id", 2},
                             {"method", "tools/call"},
                             {"params", {{"name", "screenshot"}, {"arguments", {{"rect", {0, 0, 250, 250}}}}}}})["result"];
    const json expected = json::array({Entry(vault, "Vault", {100, 100, 100, 100})});
    EXPECT_EQ(result["structuredContent"]["protected"], expected);
    EXPECT_EQ(json::parse(result["content"][1]["text"].get<std::string>())["protected"], expected);
    const TJson schema = tools[0]["outputSchema"];
    EXPECT_EQ(SchemaViolation(schema, TJson(result["structuredContent"]), "record"), "");
    EXPECT_NE(std::find(schema["required"].begin(), schema["required"].end(), "protected"), schema["required"].end());
}

}  // namespace
}  // namespace pg
