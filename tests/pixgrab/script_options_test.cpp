// The options for scripts on the fake desktop: "-hwnd" (decimal and
// hexadecimal handles, windows the list would not offer, bad values),
// "-lj" (JSON Lines read back with a JSON parser), "-delay" (bounds, and the
// wait between activation and capture) and what "-printwindow" prints.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "pixgrab/Driver.h"
#include "platform/fake/FakePlatform.h"
#include "support/TempDir.h"
#include "utils/WindowList.h"

namespace pg {
namespace {

using fake::TFakeWindow;

std::string Crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

std::string Found(const std::string& name, WindowHandle handle) {
    return Crlf({"Found window with name \"" + name + "\"", "Handle of this window is \"" + std::to_string(handle) + "\""});
}

// The names of the recorded calls, in order, of those named in `names`.
std::vector<std::string> CallNames(const std::vector<std::string>& calls, const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& call : calls) {
        const std::string name = call.substr(0, call.find('('));
        for (const std::string& wanted : names)
            if (name == wanted) out.push_back(name);
    }
    return out;
}

class ScriptOptionsTest : public ::testing::Test {
protected:
    void SetUp() override { ResetWindowList(); }
    void TearDown() override { ResetWindowList(); }

    int Run(const std::string& arguments) {
        fake.StdOut.clear();
        fake.Calls.clear();
        fake.CommandLine = "pixgrab.exe " + arguments;
        return RunProgram();
    }
    WindowHandle Add(TFakeWindow w) {
        if (w.Rect.Right == 0) w.Rect = {20, 30, 220, 130};
        return fake.AddWindow(std::move(w));
    }
    WindowHandle Add(const std::string& title, WindowHandle handle = 0) {
        TFakeWindow w;
        w.Title = title;
        w.Handle = handle;
        return Add(w);
    }

    fake::TFakeDesktopScope desktop;
    fake::TFakePlatform& fake = desktop.platform;
};

// --- -hwnd -------------------------------------------------------------------------

TEST_F(ScriptOptionsTest, HwndTakesDecimalAndHexadecimalHandles) {
    const WindowHandle calc = Add("Calculator", 0x2A5F0);
    const WindowHandle negative = Add("Negative", -1234567);
    const struct {
        const char* Value;
        WindowHandle Handle;
        const char* Name;
    } cases[] = {
        {"173552", calc, "Calculator"},
        {"0x2a5f0", calc, "Calculator"},
        {"0X2A5F0", calc, "Calculator"},
        {"0x0002A5F0", calc, "Calculator"},
        {"-1234567", negative, "Negative"},
        // A 32-bit value is a handle sign-extended, as Windows widens handles.
        {"0xFFED2979", negative, "Negative"},
        {"0xffed2979", negative, "Negative"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(Run(std::string("-hwnd ") + c.Value), 0);
        EXPECT_EQ(fake.StdOut, Found(c.Name, c.Handle));
        EXPECT_TRUE(Options.WindowFound);
        EXPECT_EQ(Options.TargetWindow, c.Handle);
        EXPECT_EQ(Options.WindowName, c.Name);
    }
    EXPECT_EQ(WindowList.WindowCount, 0) << "-hwnd adds nothing to the list of -l and -w";
}

// The window manager finds a window by the low word of its handle too, and a
// 64-bit value by its lower half: IsWindow(106) and IsWindow(0x10002006A) are
// true for the window 131178 (0x2006A) on Windows and under Wine. Only the
// handle the enumeration delivers is taken.
TEST_F(ScriptOptionsTest, HwndTakesNoAliasOfAListedHandle) {
    const WindowHandle listed = Add("Listed", 0x2006A);
    // Named as the handle the value is, in decimal and hexadecimal.
    const struct {
        const char* Alias;
        const char* Line;
    } aliases[] = {
        {"106", "No window has handle 106 (0x6A)"},
        {"0x6A", "No window has handle 106 (0x6A)"},
        {"0x0006A", "No window has handle 106 (0x6A)"},
        {"4295098474", "No window has handle 4295098474 (0x10002006A)"},
        {"-4294836118", "No window has handle -4294836118 (0xFFFFFFFF0002006A)"},
    };
    for (const auto& c : aliases) {
        SCOPED_TRACE(c.Alias);
        EXPECT_EQ(Run(std::string("-hwnd ") + c.Alias), 0);
        EXPECT_EQ(fake.StdOut, Crlf({c.Line}));
        EXPECT_FALSE(Options.WindowFound);
    }
    // More than 8 hexadecimal digits is no form of a handle at all.
    EXPECT_EQ(Run("-hwnd 0x10002006A"), 2);
    EXPECT_EQ(fake.StdOut, Crlf({"Invalid value for -hwnd", "Terminating..."}));
    EXPECT_EQ(Run("-hwnd 131178"), 0);
    EXPECT_EQ(fake.StdOut, Found("Listed", listed));
}

TEST_F(ScriptOptionsTest, HwndNamesTheWindowAsTheListDoes) {
    TFakeWindow untitled;
    untitled.ClassName = "UntitledClass";
    const WindowHandle h = Add(untitled);
    EXPECT_EQ(Run("-hwnd " + std::to_string(h)), 0);
    EXPECT_EQ(fake.StdOut, Found("UntitledClass", h));
}

TEST_F(ScriptOptionsTest, HwndRefusesWindowsTheListWouldNotOfferAndBadValues) {
    const WindowHandle listed = Add("Listed");
    TFakeWindow hidden;
    hidden.Title = "Hidden";
    hidden.Visible = false;
    const WindowHandle hiddenHandle = Add(hidden);
    TFakeWindow child;
    child.Title = "Child";
    child.Parent = listed;
    const WindowHandle childHandle = Add(child);
    TFakeWindow popup;
    popup.Title = "Owned";
    popup.Owner = listed;
    const WindowHandle ownedHandle = Add(popup);
    const WindowHandle destroyed = Add("Destroyed");
    fake.DestroyWindow(destroyed);

    // Handles of windows the list would not offer: not found, as for "-w".
    const std::vector<std::string> unlisted = {std::to_string(hiddenHandle), std::to_string(childHandle),
                                               std::to_string(ownedHandle),  std::to_string(destroyed),
                                               std::to_string(fake.Desktop), "0",
                                               "0x0"};
    for (const std::string& value : unlisted) {
        SCOPED_TRACE(value);
        // A found window first, so the failed lookup has something to reset.
        EXPECT_EQ(Run("-hwnd " + std::to_string(listed) + " -hwnd \"" + value + "\""), 0);
        const long long handle = value == "0x0" ? 0 : std::stoll(value);
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%llX", handle);
        EXPECT_EQ(fake.StdOut,
                  Found("Listed", listed) + Crlf({"No window has handle " + std::to_string(handle) + " (" + hex + ")"}));
        EXPECT_FALSE(Options.WindowFound);
        EXPECT_EQ(Options.TargetWindow, fake.Desktop);
    }

    // Values that are no handle at all, or none (the last argument): the line
    // is refused, as for a bad "-delay".
    const std::vector<std::string> malformed = {
        "abc", "12abc", "+" + std::to_string(listed), " " + std::to_string(listed), "0x", "0xg1", "-0x10", "1.0",
        "99999999999999999999999", "0x1FFFFFFFFFFFFFFFF",
        // More than 8 hexadecimal digits is no form "-lj" prints.
        "0x000000000" + [&] {
            char text[16];
            std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(listed));
            return std::string(text);
        }()};
    for (const std::string& value : malformed) {
        SCOPED_TRACE(value);
        EXPECT_EQ(Run("-c -hwnd " + std::to_string(listed) + " -hwnd \"" + value + "\""), 2);
        EXPECT_EQ(fake.StdOut, Found("Listed", listed) + Crlf({"Invalid value for -hwnd", "Terminating..."}));
        EXPECT_TRUE(fake.ClipboardContents.empty()) << "nothing is captured";
    }
    EXPECT_EQ(Run("-hwnd"), 2);
    EXPECT_EQ(fake.StdOut, Crlf({"Invalid value for -hwnd", "Terminating..."}));
}

TEST_F(ScriptOptionsTest, HwndTargetIsActivatedAndCaptured) {
    TFakeWindow w;
    w.Title = "Target";
    w.ThreadId = 7;
    const WindowHandle target = Add(w);
    const WindowHandle front = Add("Front");
    fake.Foreground = front;

    EXPECT_EQ(Run("-c -hwnd " + std::to_string(target) + " -activate"), 0);
    EXPECT_NE(fake.StdOut.find("Will capture window \"Target\"\r\n"), std::string::npos) << fake.StdOut;
    const std::string h = std::to_string(target);
    std::vector<std::string> raise, copy;
    for (const std::string& call : fake.Calls) {
        if (call == "SetForegroundWindow(" + h + ")") raise.push_back(call);
        if (call.rfind("GetWindowRect(" + h + ")", 0) == 0) copy.push_back(call);
    }
    EXPECT_EQ(raise.size(), 1u);
    EXPECT_EQ(copy.size(), 1u);
    EXPECT_EQ(fake.Foreground, front) << "the foreground is given back";
    EXPECT_EQ(fake.ClipboardContents.count(CF_BITMAP), 1u);
}

// --- -delay ------------------------------------------------------------------------

TEST_F(ScriptOptionsTest, DelayAcceptsWholeMillisecondsUpToTenMinutes) {
    for (const uint32_t ms : {0u, 1u, 300u, 600000u}) {
        EXPECT_EQ(Run("-delay " + std::to_string(ms)), 0);
        EXPECT_EQ(fake.StdOut, "");
        EXPECT_EQ(Options.DelayMilliseconds, ms);
        EXPECT_EQ(fake.SleptMilliseconds, 0u) << "no capture, no wait";
    }
    EXPECT_EQ(Run("-delay 0300"), 0);
    EXPECT_EQ(Options.DelayMilliseconds, 300u);
}

TEST_F(ScriptOptionsTest, DelayOutOfRangeOrNotANumberEndsTheRunLikeAnUnknownArgument) {
    for (const char* value : {"600001", "-1", "4294967296", "99999999999999999999", "abc", "", "1.5", "+5", " 5",
                              "5 ", "0x10", "5ms"}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(Run(std::string("-c -delay \"") + value + "\" -l"), 2);
        EXPECT_EQ(fake.StdOut, Crlf({"Delay must be 0 to 600000 milliseconds", "Terminating..."}));
        EXPECT_TRUE(CallNames(fake.Calls, {"GetLocalTime", "Sleep", "BitBlt", "EnumChildWindows"}).empty());
    }
    EXPECT_EQ(Run("-delay"), 2) << "as the last argument the value is empty";
    EXPECT_EQ(fake.StdOut, Crlf({"Delay must be 0 to 600000 milliseconds", "Terminating..."}));
}

TEST_F(ScriptOptionsTest, DelayWaitsAfterActivationAndBeforeTheCopy) {
    TFakeWindow w;
    w.Title = "Target";
    w.ThreadId = 7;
    Add(w);
    fake.Foreground = Add("Front");
    EXPECT_EQ(Run("-delay 300 -c -w Target -activate"), 0);
    EXPECT_EQ(CallNames(fake.Calls, {"SetForegroundWindow", "Sleep", "BitBlt"}),
              (std::vector<std::string>{"SetForegroundWindow", "Sleep", "BitBlt", "SetForegroundWindow"}));
    EXPECT_EQ(fake.SleptMilliseconds, 300u);

    fake.SleptMilliseconds = 0;
    EXPECT_EQ(Run("-delay 0 -c"), 0);
    EXPECT_TRUE(CallNames(fake.Calls, {"Sleep"}).empty()) << "nothing to wait for";
}

// --- -printwindow --------------------------------------------------------------------

TEST_F(ScriptOptionsTest, PrintwindowSaysSoWhenItFallsBackToTheScreen) {
    TFakeWindow w;
    w.Title = "Drawn";
    const WindowHandle drawn = Add(w);
    w.Title = "Failing";
    w.SelfDraw = TFakeWindow::TSelfDraw::Fails;
    Add(w);
    const std::string fallback = "Window could not draw itself, captured from the screen.";

    EXPECT_EQ(Run("-c -w Failing -printwindow"), 0);
    const std::string out = fake.StdOut;
    const size_t line = out.find(fallback + "\r\n");
    ASSERT_NE(line, std::string::npos) << out;
    EXPECT_EQ(out.find(fallback, line + 1), std::string::npos) << "said once";
    EXPECT_EQ(out.find("Seems everything ok"), line + fallback.size() + 2) << "right before the closing line";

    EXPECT_EQ(Run("-c -w Drawn -printwindow"), 0);
    EXPECT_EQ(fake.StdOut.find(fallback), std::string::npos) << fake.StdOut;
    EXPECT_EQ(CallNames(fake.Calls, {"PrintWindow", "BitBlt"}), std::vector<std::string>{"PrintWindow"});
    (void)drawn;

    EXPECT_EQ(Run("-c -w Drawn"), 0);
    EXPECT_EQ(CallNames(fake.Calls, {"PrintWindow", "BitBlt"}), std::vector<std::string>{"BitBlt"})
        << "without the option the screen is copied";
}

// PrintWindow "is a blocking or synchronous function": a window that starts
// hanging after the probe would hold the run. After 2 s its picture is the
// screen copy, with a line saying so, and the series goes on; while that call
// is out the window is not asked again, and each picture says so.
TEST_F(ScriptOptionsTest, PrintwindowThatDoesNotReturnLeavesTheSeriesGoingOn) {
    TFakeWindow w;
    w.Title = "Stuck";
    Add(w);
    fake.HoldWorkers = true;
    const support::TTempDir dir("pg_printwindow");
    EXPECT_EQ(Run("-c -w Stuck -printwindow -tf -every 100 -count 3 -fn " + dir.File("stuck")), 0);
    const std::string& out = fake.StdOut;
    const std::string slow = "Window did not draw itself within 2 s, captured from the screen.\r\n";
    const std::string still = "Window is still drawing itself for an earlier picture, captured from the screen.\r\n";
    const size_t first = out.find(slow);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(slow, first + 1), std::string::npos) << out;
    const size_t second = out.find(still, first);
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_NE(out.find(still, second + 1), std::string::npos) << "the third picture too: " << out;
    EXPECT_NE(out.find("Took 3 pictures, skipped 0."), std::string::npos) << out;
    EXPECT_EQ(fake.WorkersStarted, 1);
    EXPECT_EQ(CallNames(fake.Calls, {"BitBlt"}).size(), 3u);
    fake.ReleaseWorkers();
}

// A window that draws itself keeps its off-screen parts, but one larger
// than the whole virtual screen is cut to that size: its picture is at most
// as wide and as high as every monitor together.
TEST_F(ScriptOptionsTest, PrintwindowOfAWindowLargerThanTheScreenIsCapped) {
    TFakeWindow w;
    w.Title = "Huge";
    w.Rect = {-100, 50, 1900, 1550};  // 2000x1500 beside a 640x480 screen
    Add(w);
    w.Title = "Overhanging";
    w.Rect = {600, 400, 800, 500};
    Add(w);
    const struct {
        const char* Window;
        nlohmann::json Xywh;
    } cases[] = {{"Huge", {-100, 50, 640, 480}}, {"Overhanging", {600, 400, 200, 100}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Window);
        EXPECT_EQ(Run(std::string("-c -tf -base64 -json -printwindow -w ") + c.Window), 0) << fake.StdErr;
        const nlohmann::json record = nlohmann::json::parse(fake.StdOut);
        EXPECT_EQ(record["xywh"], c.Xywh);
        EXPECT_EQ(record["width"], c.Xywh[2]);
        EXPECT_EQ(CallNames(fake.Calls, {"PrintWindow", "BitBlt"}), std::vector<std::string>{"PrintWindow"});
    }
}

// --- -lj -----------------------------------------------------------------------------

std::vector<nlohmann::json> JsonLines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        EXPECT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\r') << "lines end in CR LF like every line of the program";
        lines.push_back(nlohmann::json::parse(line));  // throws on anything but one JSON value
    }
    return lines;
}

TEST_F(ScriptOptionsTest, ListJsonDescribesEveryListedWindowInEnumerationOrder) {
    // The system enumerates the second monitor first; the numbers put the primary first all the same.
    fake.Monitors = {{640, 0, 1280, 480}, {0, 0, 640, 480}};
    fake.MonitorDetails[0].Device = "\\\\.\\DISPLAY2";
    fake.MonitorDetails[1].Device = "\\\\.\\DISPLAY1";
    // A taskbar at the bottom of each.
    fake.MonitorDetails[0].Work = TRect{640, 0, 1280, 450};
    fake.MonitorDetails[1].Work = TRect{0, 0, 640, 450};
    TFakeWindow editor;
    editor.Title = "Editor - notes.txt";
    editor.ClassName = "EditorFrame";
    editor.ProcessId = 42;
    editor.Rect = {632, -8, 1288, 458};  // maximized on the second monitor, 8 px past its work area
    editor.Maximized = true;
    const WindowHandle editorHandle = Add(editor);
    fake.ProcessImages[42] = "C:\\Program Files\\Editor\\editor.exe";

    TFakeWindow greek;
    greek.Title = "????? ?";  // what the ANSI call gives in code page 1252
    greek.TitleUtf8 = "\xCE\xA9\xCE\xBC\xCE\xB5\xCE\xB3\xCE\xB1 \xE2\x9C\x93";  // "Ωμεγα ✓"
    greek.ProcessId = 43;  // a process whose image cannot be read
    greek.Rect = {-30, 20, 100, 120};
    greek.Minimized = true;
    greek.Handle = -5;
    Add(greek);

    TFakeWindow hidden;
    hidden.Title = "Hidden";
    hidden.Visible = false;
    Add(hidden);
    TFakeWindow child;
    child.Title = "Child";
    child.Parent = editorHandle;
    Add(child);

    EXPECT_EQ(Run("-lj"), 0);
    const std::vector<nlohmann::json> lines = JsonLines(fake.StdOut);
    ASSERT_EQ(lines.size(), 2u) << fake.StdOut;
    const nlohmann::json expectedGreek = {
        {"handle", -5},
        {"pid", 43},
        {"process", ""},
        {"class", "FakeWindowClass"},
        {"title", "\xCE\xA9\xCE\xBC\xCE\xB5\xCE\xB3\xCE\xB1 \xE2\x9C\x93"},
        {"rect", {-30, 20, 100, 120}},
        {"state", "minimized"},
        {"monitor", 1},
        {"display", "\\\\.\\DISPLAY1"},
    };
    const nlohmann::json expectedEditor = {
        {"handle", editorHandle},
        {"pid", 42},
        {"process", "editor.exe"},
        {"class", "EditorFrame"},
        {"title", "Editor - notes.txt"},
        {"rect", {640, 0, 1280, 450}},
        {"state", "maximized"},
        {"monitor", 2},
        {"display", "\\\\.\\DISPLAY2"},
    };
    EXPECT_EQ(lines[0], expectedGreek) << "the top of the z-order comes first";
    EXPECT_EQ(lines[1], expectedEditor);
    // The keys stand in one order on every line.
    EXPECT_EQ(fake.StdOut.find("{\"handle\":-5,\"pid\":43,\"process\":\"\",\"class\":"), 0u) << fake.StdOut;
    EXPECT_NE(fake.StdOut.find(R"("state":"maximized","monitor":2,"display":"\\\\.\\DISPLAY2"})"), std::string::npos)
        << fake.StdOut;

    EXPECT_EQ(WindowList.WindowCount, 0) << "-lj adds nothing to the list of -l and -w";
    EXPECT_EQ(Run("-lj -l"), 0);
    EXPECT_EQ(WindowList.WindowCount, 2);
    const std::string listing = Crlf({"????? ?", "Editor - notes.txt"});
    ASSERT_GT(fake.StdOut.size(), listing.size());
    EXPECT_EQ(fake.StdOut.substr(fake.StdOut.size() - listing.size()), listing) << fake.StdOut;
}

TEST_F(ScriptOptionsTest, ListJsonIsSilencedAndPrintsNothingForAnEmptyDesktop) {
    EXPECT_EQ(Run("-lj"), 0);
    EXPECT_EQ(fake.StdOut, "");
    Add("Some window");
    EXPECT_EQ(Run("-silent -lj"), 0);
    EXPECT_EQ(fake.StdOut, "");
}

}  // namespace
}  // namespace pg
