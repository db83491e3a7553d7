// The capture targets beyond "-w" on the fake desktop: "-rect", "-monitor"
// and "-lm" (three monitors, one left of the primary, numbered in a documented
// order), "-active", "-pid", "-process", "-client" and "-cursor"; targets that
// are not there (one line on standard error, nothing captured, exit 1),
// malformed values, and the last target option winning.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "pixgrab/CaptureSequence.h"
#include "pixgrab/Driver.h"
#include "platform/fake/FakePlatform.h"
#include "support/CallLog.h"
#include "utils/WindowList.h"

namespace pg {
namespace {

using fake::TFakeWindow;
using support::CallsNamed;
using support::TCallForm;

// Each colour has three different channel values, so a pixel read with red and blue swapped cannot
// pass for the right one.
constexpr TColor kLeftColor = RGB(0x30, 0xA0, 0x50);
constexpr TColor kRightColor = RGB(0xC0, 0x60, 0x20);
constexpr TColor kClientColor = RGB(0x20, 0x40, 0xD0);

// Ends each line with CR LF, the last one included, so expected output is compared byte for byte;
// an empty list gives an empty string.
std::string Crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// The two lines printed for a window that was found. The handle is written in decimal, as
// std::to_string gives it.
std::string Found(const std::string& name, WindowHandle handle) {
    return Crlf({"Found window with name \"" + name + "\"",
                 "Handle of this window is \"" + std::to_string(handle) + "\""});
}

// The lines of a clipboard capture after the target's own lines.
std::string Tail() {
    // Fits targets that are settled before the capture starts. With "-active" the window's own
    // lines come between these two, so that test spells them out instead.
    return Crlf({"Will use png file type.", std::string("Seems everything ok ? if not - contact ") + SupportContact});
}

// Runs the whole program against a fake desktop and then looks at its exit code, its two output
// streams, the recorded platform calls and the bitmap on the clipboard. The desktop is new for
// each test but is kept between the runs within one test, so windows, monitors and cursors set up
// earlier are still there for a later Run.
class TargetOptionsTest : public ::testing::Test {
protected:
    // The window list is global and outlives the fixture, so it is reset on both sides of a test;
    // otherwise the WindowCount check in the "-pid" test could see entries from elsewhere.
    void SetUp() override { ResetWindowList(); }
    void TearDown() override { ResetWindowList(); }

    // Clears what the previous run left behind before starting the program, and returns its exit
    // code. Without this a failing run would still find the earlier picture on the clipboard, and
    // the call checks would count calls of both runs.
    int Run(const std::string& arguments) {
        fake.StdOut.clear();
        fake.StdErr.clear();
        fake.Calls.clear();
        fake.ClipboardContents.clear();
        fake.DeviceBitmaps.clear();
        fake.CommandLine = "pixgrab.exe " + arguments;
        return RunProgram();
    }
    // A window added later lies above the earlier ones, so the order of Add calls in a test is its
    // z-order from bottom to top. Tests that depend on "topmost" rely on this.
    WindowHandle Add(const std::string& title, const TRect& rect, uint32_t processId = 1, TColor color = kLeftColor) {
        TFakeWindow w;
        w.Title = title;
        w.Rect = rect;
        w.ProcessId = processId;
        w.Color = color;
        return fake.AddWindow(w);
    }
    // The clipboard's bitmap, or null.
    const fake::TFakeDeviceBitmap* Clip() const {
        // Two lookups: the clipboard holds a bitmap handle under CF_BITMAP, and that handle is the
        // key of the bitmap itself. Either one missing gives null. The pointer leads into a map
        // that Run clears, so it must not be used after the next Run.
        const auto data = fake.ClipboardContents.find(CF_BITMAP);
        if (data == fake.ClipboardContents.end()) return nullptr;
        const auto found = fake.DeviceBitmaps.find(data->second);
        return found == fake.DeviceBitmaps.end() ? nullptr : &found->second;
    }
    static TColor PixelOf(const fake::TFakeDeviceBitmap& bitmap, int32_t x, int32_t y) {
        // Pixels take four bytes, stored blue, green, red, and Stride is the length of a row in
        // bytes, with row 0 at the top. With a Stride of 5120, pixel (280, 100) starts at 100 *
        // 5120 + 280 * 4 = 513120. The caller keeps x and y inside the bitmap.
        const uint8_t* p = &bitmap.Bits[static_cast<size_t>(y) * bitmap.Stride + static_cast<size_t>(x) * 4];
        return RGB(p[2], p[1], p[0]);
    }
    // The screen copies asked for, whole.
    std::vector<std::string> Copies() const { return CallsNamed(fake.Calls, {"BitBlt"}, TCallForm::WholeCall); }
    // A run that failed on its target: the line on standard error, nothing else.
    void ExpectMissing(const std::string& arguments, const std::string& line) {
        // The same helper serves many argument strings, so the trace names the one that failed.
        SCOPED_TRACE(arguments);
        // Adds "-c" itself, so callers pass the target and its companions only. Exit code 1 stands
        // for a target that is not there; malformed values end with 2.
        EXPECT_EQ(Run("-c " + arguments), 1);
        EXPECT_EQ(fake.StdErr, line + "\r\n");
        EXPECT_EQ(Clip(), nullptr) << "nothing captured";
        EXPECT_TRUE(Copies().empty());
        EXPECT_EQ(fake.StdOut.find("Will capture"), std::string::npos) << fake.StdOut;
        // The target has to be found missing before any side effect: no window is brought to the
        // front or shown, and "-delay" is not waited out. Callers that pass "-activate" or
        // "-delay" give this check its force.
        EXPECT_TRUE(CallsNamed(fake.Calls, {"SetForegroundWindow", "ShowWindow", "Sleep"}).empty());
    }

    // Must stay above the reference below, which is bound to its platform: members are initialised
    // in the order of their declaration.
    fake::TFakeDesktopScope desktop;
    fake::TFakePlatform& fake = desktop.platform;
};

// --- monitors --------------------------------------------------------------------

// Three monitors as a desk might have them: the primary in the middle, one
// left of it (negative x), one right of it and lower. The system enumerates
// them in an order of its own.
void ThreeMonitors(fake::TFakePlatform& fake) {
    fake.ScreenRect = {0, 0, 1920, 1080};
    // Deliberately neither in numbering order nor with the primary first: right, left, primary.
    // MonitorDetails goes by the same index, so entry 0 describes the right monitor. Entry 1 is
    // given no DPI, and entries 0 and 1 no work area, so that the listing has to fall back on
    // defaults.
    fake.Monitors = {{1920, 200, 3200, 1224}, {-1280, 0, 0, 1024}, {0, 0, 1920, 1080}};
    fake.MonitorDetails[0].Device = "\\\\.\\DISPLAY3";
    fake.MonitorDetails[0].Dpi = 144;
    fake.MonitorDetails[1].Device = "\\\\.\\DISPLAY2";
    fake.MonitorDetails[2].Device = "\\\\.\\DISPLAY1";
    fake.MonitorDetails[2].Work = TRect{0, 0, 1920, 1040};
    fake.MonitorDetails[2].Dpi = 120;
}

// The primary gets number 1 although the left monitor begins further left; the rest follow by left
// edge, here -1280 and then 1920.
TEST_F(TargetOptionsTest, ListMonitorsNumbersThePrimaryFirstThenByLeftEdge) {
    ThreeMonitors(fake);
    EXPECT_EQ(Run("-lm"), 0);
    std::vector<nlohmann::json> lines;
    std::istringstream in(fake.StdOut);
    for (std::string line; std::getline(in, line);) {
        // std::getline splits at the line feed, so the carriage return stays at the end of the
        // line. The JSON parser takes it as white space, which is why it needs this check of its
        // own.
        ASSERT_EQ(line.back(), '\r');
        lines.push_back(nlohmann::json::parse(line));
    }
    // Scale is the DPI divided by 96: 120 / 96 = 1.25 and 144 / 96 = 1.5. Where no work area was
    // set, the whole monitor rectangle is expected.
    const std::vector<nlohmann::json> expected = {
        {{"number", 1}, {"display", "\\\\.\\DISPLAY1"}, {"rect", {0, 0, 1920, 1080}}, {"work", {0, 0, 1920, 1040}},
         {"primary", true}, {"dpi", 120}, {"scale", 1.25}},
        // The system cannot tell this monitor's DPI (GetDpiForMonitor is
        // missing before Windows 8.1, or fails): 96, scale 1.
        {{"number", 2}, {"display", "\\\\.\\DISPLAY2"}, {"rect", {-1280, 0, 0, 1024}}, {"work", {-1280, 0, 0, 1024}},
         {"primary", false}, {"dpi", 96}, {"scale", 1.0}},
        {{"number", 3}, {"display", "\\\\.\\DISPLAY3"}, {"rect", {1920, 200, 3200, 1224}},
         {"work", {1920, 200, 3200, 1224}}, {"primary", false}, {"dpi", 144}, {"scale", 1.5}},
    };
    EXPECT_EQ(lines, expected);
    // Comparing parsed objects says nothing about the order of keys, as nlohmann::json keeps them
    // sorted. The raw text is therefore checked too, and rfind with position 0 matches only at the
    // very start.
    EXPECT_EQ(fake.StdOut.rfind("{\"number\":1,\"display\":\"\\\\\\\\.\\\\DISPLAY1\",\"rect\":[0,0,1920,1080],", 0), 0u)
        << fake.StdOut;
    EXPECT_EQ(Run("-silent -lm"), 0);
    EXPECT_EQ(fake.StdOut, "");
}

TEST_F(TargetOptionsTest, MonitorsWithTheSameLeftEdgeGoByTheirTopEdge) {
    // The last three share the left edge 800 and have the tops 600, -600 and 0. The fake names
    // monitors by their place in this list, so sorting by top edge gives DISPLAY3, DISPLAY4,
    // DISPLAY2 after the primary.
    fake.Monitors = {{0, 0, 800, 600}, {800, 600, 1600, 1200}, {800, -600, 1600, 0}, {800, 0, 1600, 600}};
    EXPECT_EQ(Run("-lm"), 0);
    std::vector<std::string> displays;
    std::istringstream in(fake.StdOut);
    for (std::string line; std::getline(in, line);) displays.push_back(nlohmann::json::parse(line).at("display"));
    EXPECT_EQ(displays, (std::vector<std::string>{"\\\\.\\DISPLAY1", "\\\\.\\DISPLAY3", "\\\\.\\DISPLAY4",
                                                  "\\\\.\\DISPLAY2"}));
}

TEST_F(TargetOptionsTest, MonitorCapturesThatMonitorWhole) {
    ThreeMonitors(fake);
    // Monitor 2 begins at x = -1280, so the window's left edge at -1000 falls on picture column
    // -1000 + 1280 = 280. Column 279 must still show the desktop.
    Add("Left", {-1000, 100, -800, 300});
    EXPECT_EQ(Run("-c -monitor 2"), 0);
    EXPECT_EQ(fake.StdOut, Crlf({"Will capture monitor 2 (\\\\.\\DISPLAY2)"}) + Tail());
    EXPECT_EQ(fake.StdErr, "");
    const fake::TFakeDeviceBitmap* picture = Clip();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Width, 1280);
    EXPECT_EQ(picture->Height, 1024);
    EXPECT_EQ(PixelOf(*picture, 280, 100), kLeftColor);
    EXPECT_EQ(PixelOf(*picture, 279, 100), fake.DesktopColor);
    EXPECT_TRUE(CallsNamed(fake.Calls, {"InvalidateRect", "UpdateWindow", "RedrawWindow"}).empty())
        << "a rectangle of the screen is copied as it is shown";

    EXPECT_EQ(Run("-c -monitor 3"), 0);
    ASSERT_NE(Clip(), nullptr);
    const std::vector<std::string> copies = Copies();
    ASSERT_EQ(copies.size(), 1u);
    const std::string screen = std::to_string(fake.ScreenDC);
    // The pattern begins after the destination handle, which the test does not know. It pins the
    // size 1280x1024 and the source origin (1920, 200), so the monitor's offset on the virtual
    // screen must reach the copy unchanged.
    EXPECT_NE(copies[0].find(",0,0,1280,1024," + screen + ",1920,200,0xcc0020)"), std::string::npos) << copies[0];
}

// --- -rect -----------------------------------------------------------------------

// A rectangle is cut to the bounding box of the virtual screen before its
// picture is made, and a line says what is captured; a gap between monitors
// inside the box stays black.
TEST_F(TargetOptionsTest, RectIsCutToTheScreenAndSaysSo) {
    // Fills the bottom right corner of the 640x480 screen, so that a picture of the full screen
    // has something recognisable away from its origin.
    Add("Corner", {600, 440, 640, 480}, 1, kRightColor);
    // The four numbers are x, y, width and height, and the cut works on the edges. In
    // "590,430,100,80" the right edge 690 becomes 640 and the bottom edge 510 becomes 480, leaving
    // 50x50. In "-100,-50,200,100" the origin moves to 0,0 and the edges stay at 100 and 50,
    // leaving 100x50.
    const struct {
        const char* Rect;
        const char* Cut;  // empty: not cut
        int32_t Width, Height;
    } cases[] = {
        {"10,20,30,40", "", 30, 40},
        {"0,0,640,480", "", 640, 480},
        {"590,430,100,80", "590,430,50,50", 50, 50},
        {"0,0,20000,20000", "0,0,640,480", 640, 480},
        {"-100,-50,200,100", "0,0,100,50", 100, 50},
        {"-1000000,-1000000,2000000,2000000", "0,0,640,480", 640, 480},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Rect);
        EXPECT_EQ(Run(std::string("-c -rect ") + c.Rect), 0);
        // The first line repeats the rectangle as it was asked for; the second appears only if the
        // cut changed something.
        std::vector<std::string> lines = {std::string("Will capture rectangle ") + c.Rect};
        if (*c.Cut != 0) lines.push_back(std::string("Rectangle cut to the screen: ") + c.Cut);
        EXPECT_EQ(fake.StdOut, Crlf(lines) + Tail());
        const fake::TFakeDeviceBitmap* picture = Clip();
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->Width, c.Width);
        EXPECT_EQ(picture->Height, c.Height);
    }
    // Looks at the picture of the last case above, which was cut to the full screen, so picture
    // and screen coordinates agree here. A case appended to the table must keep that true.
    EXPECT_EQ(PixelOf(*Clip(), 5, 5), fake.DesktopColor);
    EXPECT_EQ(PixelOf(*Clip(), 610, 450), kRightColor);

    // The record's xywh is what was captured.
    EXPECT_EQ(Run("-c -tf -base64 -json -rect 590,430,100,80"), 0);
    EXPECT_EQ(nlohmann::json::parse(fake.StdOut)["xywh"], nlohmann::json({590, 430, 50, 50}));

    // Negative coordinates reach a monitor left of the primary; the box of
    // three monitors holds gaps, which stay in the picture, black.
    ThreeMonitors(fake);
    Add("Left", {-1000, 100, -800, 300});
    // The picture begins at (-1010, 90), ten pixels left of and above the window at (-1000, 100).
    // Picture point (15, 15) is therefore inside the window and (5, 5) still outside.
    EXPECT_EQ(Run("-c -rect -1010,90,20,20"), 0);
    ASSERT_NE(Clip(), nullptr);
    EXPECT_EQ(PixelOf(*Clip(), 15, 15), kLeftColor);
    EXPECT_EQ(PixelOf(*Clip(), 5, 5), fake.DesktopColor);
    // The box of the three monitors runs from -1280 to 3200 and from 0 to 1224. Starting at y =
    // 1000 that leaves 3200 + 1280 = 4480 columns and 1224 - 1000 = 224 rows.
    EXPECT_EQ(Run("-c -rect -5000,1000,99999,99999"), 0);
    EXPECT_NE(fake.StdOut.find("Rectangle cut to the screen: -1280,1000,4480,224\r\n"), std::string::npos)
        << fake.StdOut;
    ASSERT_NE(Clip(), nullptr);
    EXPECT_EQ(Clip()->Width, 4480);
    // Picture (100, 100) is screen (-1180, 1100), past the left monitor's bottom edge at 1024.
    EXPECT_EQ(PixelOf(*Clip(), 100, 100), RGB(0, 0, 0)) << "below the left monitor, a gap";
    // Picture (1380, 50) is screen (100, 1050), just above the primary's bottom edge at 1080.
    EXPECT_EQ(PixelOf(*Clip(), 1380, 50), fake.DesktopColor) << "the primary monitor";
}

TEST_F(TargetOptionsTest, RectThatIsEmptyOrOffTheScreenCapturesNothing) {
    // A width or height of zero or less is a well-formed value that describes nothing, so it
    // counts as a missing target with exit code 1, not as a malformed value.
    ExpectMissing("-rect 10,10,0,5", "Rectangle 10,10,0,5 is empty");
    ExpectMissing("-rect 10,10,5,-1", "Rectangle 10,10,5,-1 is empty");
    // Right and bottom edges are exclusive: column 640 is the first one off a screen 640 wide. The
    // next case touches the screen from the other side, as -20 + 20 = 0, and shares no pixel with
    // it either.
    ExpectMissing("-rect 640,0,10,10", "Rectangle 640,0,10,10 lies outside the screen");
    ExpectMissing("-rect -20,-20,20,20", "Rectangle -20,-20,20,20 lies outside the screen");
    // Only the last "-rect" is judged, and it fails although the first one would have worked.
    // "-activate" and "-delay" stand between them so that ExpectMissing can see that neither took
    // effect.
    ExpectMissing("-rect 0,0,10,10 -tf -fn never -activate -delay 50 -rect 0,480,10,10",
                  "Rectangle 0,480,10,10 lies outside the screen");
}

TEST_F(TargetOptionsTest, MalformedValuesEndTheRunWithoutACapture) {
    // Apart from wrong separators, signs and counts, the table holds range limits. In
    // "2147483647,0,1,1" each number fits 32 bits but the right edge does not; in
    // "0,-2147483648,1,-1" the bottom edge falls below the range. 4294967296 is one more than an
    // unsigned 32-bit number can hold.
    const struct {
        const char* Option;
        const char* Value;
    } cases[] = {
        {"-rect", "1,2,3"},          {"-rect", "1,2,3,4,5"},  {"-rect", "1,2,3,4,"},   {"-rect", "a,b,c,d"},
        {"-rect", "1, 2,3,4"},       {"-rect", "1;2;3;4"},    {"-rect", "+1,2,3,4"},   {"-rect", ""},
        {"-rect", "1,2,3,4x"},       {"-rect", "2147483647,0,1,1"}, {"-rect", "0,-2147483648,1,-1"},
        {"-rect", "99999999999,0,1,1"},
        {"-monitor", "x"},           {"-monitor", "-1"},      {"-monitor", "1.0"},     {"-monitor", ""},
        {"-monitor", "4294967296"},  {"-monitor", " 1"},
        {"-pid", "-5"},              {"-pid", "x"},           {"-pid", "4294967296"},  {"-pid", ""},
        {"-pid", "12a"},             {"-process", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Option) + " \"" + c.Value + "\"");
        // The quotes keep an empty value, or one with a space in it, together as one argument.
        // Exit code 2 marks a refused command line, and the message goes to standard output, with
        // standard error left empty.
        EXPECT_EQ(Run(std::string("-c ") + c.Option + " \"" + c.Value + "\""), 2);
        EXPECT_EQ(fake.StdOut, Crlf({std::string("Invalid value for ") + c.Option, "Terminating..."}));
        EXPECT_EQ(fake.StdErr, "");
        EXPECT_EQ(Clip(), nullptr);
    }
    // As the last argument the value is empty, and as malformed.
    EXPECT_EQ(Run("-c -monitor"), 2);
    EXPECT_EQ(fake.StdOut, Crlf({"Invalid value for -monitor", "Terminating..."}));
}

TEST_F(TargetOptionsTest, MonitorPastTheLastCapturesNothing) {
    ThreeMonitors(fake);
    ExpectMissing("-monitor 4", "There is no monitor 4; -lm lists the monitors");
    // Numbers begin at 1, so 0 is readable but names no monitor. The next case is the largest
    // number the option accepts, which must not wrap round to a monitor that exists.
    ExpectMissing("-monitor 0", "There is no monitor 0; -lm lists the monitors");
    ExpectMissing("-monitor 4294967295", "There is no monitor 4294967295; -lm lists the monitors");
}

// --- windows by process, the active window -----------------------------------------

TEST_F(TargetOptionsTest, PidTakesTheTopmostListedWindowOfTheProcess) {
    const WindowHandle lower = Add("Editor - a.txt", {10, 10, 110, 110}, 42, kLeftColor);
    Add("Other program", {300, 300, 400, 400}, 7);
    const WindowHandle upper = Add("Editor - b.txt", {150, 20, 250, 120}, 42, kRightColor);
    // This window and the child below are added last and so lie above both editors. Taking simply
    // the topmost window of process 42 would pick one of them; they have to be passed over.
    TFakeWindow hidden;
    hidden.Title = "Editor hidden";
    hidden.ProcessId = 42;
    hidden.Visible = false;
    fake.AddWindow(hidden);
    TFakeWindow child;
    child.Title = "Editor child";
    child.ProcessId = 42;
    child.Parent = lower;
    fake.AddWindow(child);

    // Both editors belong to process 42. The one added later lies higher and is taken, although
    // the other was created first.
    EXPECT_EQ(Run("-c -pid 42"), 0);
    EXPECT_EQ(fake.StdOut, Found("Editor - b.txt", upper) + Crlf({"Will capture window \"Editor - b.txt\""}) + Tail());
    ASSERT_NE(Clip(), nullptr);
    EXPECT_EQ(Clip()->Width, 100);
    EXPECT_EQ(PixelOf(*Clip(), 50, 50), kRightColor);
    EXPECT_EQ(WindowList.WindowCount, 0) << "the list of -l and -w is left alone";

    // Works with -activate as a found -w does.
    EXPECT_EQ(Run("-c -pid 42 -activate"), 0);
    EXPECT_FALSE(CallsNamed(fake.Calls, {"SetForegroundWindow"}).empty());

    ExpectMissing("-pid 4242", "No window of process 4242 can be captured");
    // A process whose only windows are hidden or children has none that can be captured.
    fake.DestroyWindow(upper);
    fake.DestroyWindow(lower);
    // The hidden window still exists at this point, so the process is known and yet offers
    // nothing; "-activate" must not try to bring that window forward.
    ExpectMissing("-pid 42 -activate", "No window of process 42 can be captured");
}

TEST_F(TargetOptionsTest, ProcessMatchesTheFileNameInAnyCaseWithOrWithoutExe) {
    // A second window of the same process, lower in the z-order. It must not be chosen.
    Add("Notes 2", {0, 200, 50, 250}, 42, kRightColor);
    Add("Shell", {300, 300, 400, 400}, 7, kRightColor);
    const WindowHandle notes = Add("Notes", {10, 10, 110, 110}, 42, kLeftColor);  // the top of the z-order
    fake.ProcessImages[42] = "C:\\Windows\\System32\\Notepad.exe";
    fake.ProcessImages[7] = "C:\\Windows\\explorer.exe";

    for (const char* name : {"notepad", "NOTEPAD.EXE", "Notepad.exe", "nOtEpAd"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Run(std::string("-c -process ") + name), 0);
        EXPECT_EQ(fake.StdOut, Found("Notes", notes) + Crlf({"Will capture window \"Notes\""}) + Tail());
        // The process's name is read once, whatever the number of its windows.
        EXPECT_EQ(CallsNamed(fake.Calls, {"ProcessImagePath"}, TCallForm::WholeCall),
                  std::vector<std::string>{"ProcessImagePath(42)"});
    }
    // Only the whole file name counts, with one optional ".exe": neither a beginning
    // ("notepad.ex") nor an end ("pad.exe") is enough, and the suffix is not taken off twice.
    ExpectMissing("-process notepad.ex", "No window of process notepad.ex can be captured");
    ExpectMissing("-process pad.exe", "No window of process pad.exe can be captured");
    ExpectMissing("-process notepad.exe.exe", "No window of process notepad.exe.exe can be captured");
}

// A Store app's top-level frame belongs to the frame host, one process for
// every app; the app itself runs the core window inside the frame. "-pid"
// and "-process" find the frame by the app's process, and the frame host's
// name no longer takes whichever app is on top.
TEST_F(TargetOptionsTest, StoreAppIsFoundByTheProcessOfItsCoreWindow) {
    constexpr uint32_t kHost = 40, kCalculator = 41, kPhotos = 42;
    fake.ProcessImages[kHost] = "C:\\Windows\\System32\\ApplicationFrameHost.exe";
    fake.ProcessImages[kCalculator] = "C:\\Program Files\\WindowsApps\\Calc\\CalculatorApp.exe";
    fake.ProcessImages[kPhotos] = "C:\\Program Files\\WindowsApps\\Photos\\Photos.exe";
    // Builds one app as a pair: a titled frame owned by the host process and, inside it, a core
    // window owned by the app's process. The frame comes first because its handle is the core
    // window's parent. The frame's handle is returned, since that is the window a capture should
    // name.
    const auto addApp = [&](const std::string& title, const TRect& rect, uint32_t app, TColor color) {
        TFakeWindow frame;
        frame.Title = title;
        frame.ClassName = "ApplicationFrameWindow";
        frame.ProcessId = kHost;
        frame.Rect = rect;
        frame.Color = color;
        const WindowHandle handle = fake.AddWindow(frame);
        TFakeWindow core;
        core.ClassName = "Windows.UI.Core.CoreWindow";
        core.Parent = handle;
        core.ProcessId = app;
        core.Rect = rect;
        core.Color = color;
        fake.AddWindow(core);
        return handle;
    };
    const WindowHandle calculator = addApp("Calculator", {10, 10, 110, 110}, kCalculator, kLeftColor);
    const WindowHandle photos = addApp("Photos", {200, 10, 300, 110}, kPhotos, kRightColor);  // on top

    // Photos lies on top and its frame has the same host process, so a search by the frame's own
    // process id could not tell the two apps apart.
    EXPECT_EQ(Run("-c -pid " + std::to_string(kCalculator)), 0);
    EXPECT_EQ(fake.StdOut, Found("Calculator", calculator) + Crlf({"Will capture window \"Calculator\""}) + Tail());
    EXPECT_EQ(Run("-c -process calculatorapp"), 0);
    EXPECT_EQ(fake.StdOut, Found("Calculator", calculator) + Crlf({"Will capture window \"Calculator\""}) + Tail());
    EXPECT_EQ(Run("-c -process Photos.exe"), 0);
    EXPECT_EQ(fake.StdOut, Found("Photos", photos) + Crlf({"Will capture window \"Photos\""}) + Tail());
    ExpectMissing("-process ApplicationFrameHost", "No window of process ApplicationFrameHost can be captured");

    // The listing reports the app's process as well, so a pid read from "-lj" can be passed on to
    // "-pid".
    EXPECT_EQ(Run("-lj"), 0);
    EXPECT_NE(fake.StdOut.find("\"pid\":" + std::to_string(kCalculator) + ",\"process\":\"CalculatorApp.exe\""),
              std::string::npos)
        << fake.StdOut;
}

// "-active" reads the window in front when the picture is taken, after
// "-delay" (a user who starts the capture from a terminal switches to the
// window meant meanwhile), and its lines come then. A window in front that
// the list would not offer (an owned dialog, the desktop, none) is a target
// that is not there.
TEST_F(TargetOptionsTest, ActiveTakesTheWindowInFrontWhenThePictureIsTaken) {
    const WindowHandle front = Add("Front", {10, 10, 110, 110}, 1, kRightColor);
    const WindowHandle other = Add("Other", {300, 300, 400, 400}, 1, kClientColor);
    // Covers "Front" completely but is never the foreground window. It shows that being in front
    // and being on top of the z-order are separate things in these cases.
    Add("Top", {0, 0, 200, 200}, 1, kLeftColor);
    TFakeWindow owned;
    owned.Title = "A dialog";
    owned.Owner = front;
    const WindowHandle dialog = fake.AddWindow(owned);
    const struct {
        // AtStart is in front when the program starts, AtPicture from the middle of the delay on.
        // In the first case picture point (50, 50) is screen (60, 60), where "Top" covers "Front",
        // so the colour expected is that of "Top".
        const char* What;
        WindowHandle AtStart, AtPicture;
        const char* Found;  // empty: nothing to capture
        TColor Seen;        // at (50, 50) of the picture
    } cases[] = {
        {"in front throughout", front, front, "Front", kLeftColor},  // what the screen shows: the window above it
        {"switched to during the delay", front, other, "Other", kClientColor},
        {"in front from none", 0, other, "Other", kClientColor},
        {"an owned dialog in front", front, dialog, "", 0},
        {"no window in front", front, 0, "", 0},
        {"the desktop in front", front, fake.Desktop, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        fake.Foreground = c.AtStart;
        // The change is due 500 into a delay of 1000. It is set relative to the present clock,
        // because the fake's clock is kept between the cases.
        fake.AtClock[fake.Clock + 500] = [&] { fake.Foreground = c.AtPicture; };
        const int exitCode = Run("-c -active -delay 1000");
        const std::vector<std::string> order = CallsNamed(fake.Calls, {"Sleep", "GetForegroundWindow"});
        // Exactly one query, and after the wait: a program that also looked at the start would
        // show up here even if it captured the right window.
        EXPECT_EQ(order, (std::vector<std::string>{"Sleep", "GetForegroundWindow"}));
        if (*c.Found == '\0') {
            EXPECT_EQ(exitCode, 1);
            EXPECT_EQ(fake.StdErr, "The foreground window is not one that can be captured\r\n");
            EXPECT_EQ(Clip(), nullptr);
            EXPECT_TRUE(Copies().empty());
            continue;
        }
        EXPECT_EQ(exitCode, 0);
        // The window's lines follow the file type line, as the window is not known until the delay
        // is over.
        EXPECT_EQ(fake.StdOut, Crlf({"Will capture the foreground window", "Will use png file type."}) +
                                   Found(c.Found, c.AtPicture) +
                                   Crlf({std::string("Seems everything ok ? if not - contact ") + SupportContact}));
        ASSERT_NE(Clip(), nullptr);
        EXPECT_EQ(PixelOf(*Clip(), 50, 50), c.Seen);
    }
}

TEST_F(TargetOptionsTest, TheLastTargetOptionWins) {
    Add("Calc", {10, 10, 110, 110}, 42, kRightColor);
    // An option that loses must leave no trace: "-pid 9" and "-monitor 9" name nothing that
    // exists, yet cause no failure when another target follows. "-w" with an unknown name and
    // "-hwnd 0" mean the whole screen and so are never missing, whereas "-active" fails here
    // because the test puts no window in front.
    const struct {
        const char* Arguments;
        const char* Announcement;  // empty: the target is missing
    } cases[] = {
        {"-pid 42 -rect 0,0,5,5", "Will capture rectangle 0,0,5,5"},
        {"-rect 0,0,5,5 -w Calc", "Will capture window \"Calc\""},
        {"-pid 9 -w Calc", "Will capture window \"Calc\""},
        {"-monitor 9 -hwnd 0", "Will capture all screen."},
        {"-w Calc -monitor 1", "Will capture monitor 1 (\\\\.\\DISPLAY1)"},
        {"-w Calc -monitor 9", ""},
        {"-rect 0,0,5,5 -w Nothing", "Will capture all screen."},
        {"-rect 0,0,5,5 -active", ""},
        {"-active -pid 42", "Will capture window \"Calc\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments);
        const int exitCode = Run(std::string("-c ") + c.Arguments);
        if (*c.Announcement == '\0') {
            EXPECT_EQ(exitCode, 1);
            EXPECT_NE(fake.StdErr, "");
            EXPECT_EQ(Clip(), nullptr);
        } else {
            EXPECT_EQ(exitCode, 0);
            // Searching with the line end included makes sure the announcement is complete and not
            // just the beginning of a longer line.
            EXPECT_NE(fake.StdOut.find(std::string(c.Announcement) + "\r\n"), std::string::npos) << fake.StdOut;
            EXPECT_NE(Clip(), nullptr);
        }
    }
    // An empty "-w" changes nothing on a line of the first nine options alone;
    // beside an added option it is a missing value, and the line is refused.
    EXPECT_EQ(Run("-c -rect 0,0,5,5 -w \"\""), 2);
    EXPECT_EQ(fake.StdOut, Crlf({"Must specify window name to fdind, for exaple -w \"some window\" or -w mywindow",
                                 "Terminating..."}));
    EXPECT_EQ(Clip(), nullptr);
}

TEST_F(TargetOptionsTest, AMissingTargetWithoutCaptureIsNoFailure) {
    // Without "-c" there is nothing to capture, so a process without windows is neither reported
    // nor turned into a failing exit code.
    EXPECT_EQ(Run("-pid 4242"), 0);
    EXPECT_EQ(fake.StdOut, "");
    EXPECT_EQ(fake.StdErr, "");
}

TEST_F(TargetOptionsTest, MissingTargetIsReportedEvenWhenSilent) {
    // "-silent" empties standard output only; the reason for the failure and exit code 1 remain
    // for a calling script.
    EXPECT_EQ(Run("-c -silent -pid 4242 -tf"), 1);
    EXPECT_EQ(fake.StdOut, "");
    EXPECT_EQ(fake.StdErr, "No window of process 4242 can be captured\r\n");
}

// --- -client ---------------------------------------------------------------------

TEST_F(TargetOptionsTest, ClientCapturesTheClientAreaCutToTheVisibleBounds) {
    TFakeWindow framed;
    framed.Title = "Framed";
    framed.Rect = {100, 100, 300, 250};
    framed.ClientRect = TRect{108, 131, 292, 242};
    // Paint works in coordinates relative to the window, so the client rectangle is shifted by
    // (100, 100): 108 to 292 becomes 8 to 192, and 131 to 242 becomes 31 to 142. A picture off by
    // one pixel would show the frame's colour at a corner.
    framed.Paint = [](int32_t x, int32_t y) {
        return x >= 8 && x < 192 && y >= 31 && y < 142 ? kClientColor : kLeftColor;
    };
    const WindowHandle handle = fake.AddWindow(framed);
    EXPECT_EQ(Run("-c -w Framed -client"), 0);
    EXPECT_EQ(fake.StdOut, Crlf({"Window name to find is \"Framed\""}) + Found("Framed", handle) +
                               Crlf({"Will capture window \"Framed\"", "Will capture the client area"}) + Tail());
    const fake::TFakeDeviceBitmap* picture = Clip();
    ASSERT_NE(picture, nullptr);
    // The client rectangle's own size: 292 - 108 = 184 and 242 - 131 = 111.
    ASSERT_EQ(picture->Width, 184);
    ASSERT_EQ(picture->Height, 111);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{183, 110}, std::pair{90, 50}})
        EXPECT_EQ(PixelOf(*picture, x, y), kClientColor) << x << "," << y;

    // The compositor's bounds of a window hanging off the screen's left
    // edge cut the client area too.
    fake.Compositor = true;
    // The visible bounds now end at x = 200, so 200 - 108 = 92 columns of the client area remain.
    // Their bottom edge 250 lies below the client area's 242, so the height stays 111.
    fake.Window(handle).FrameBounds = TRect{100, 100, 200, 250};
    EXPECT_EQ(Run("-c -hwnd " + std::to_string(handle) + " -client"), 0);
    ASSERT_NE(Clip(), nullptr);
    EXPECT_EQ(Clip()->Width, 92);
    EXPECT_EQ(Clip()->Height, 111);
}

TEST_F(TargetOptionsTest, ClientWithoutAWindowIsTheTargetAsItIs) {
    // The unknown name falls back to the whole screen, 640 wide, which has no client area;
    // "-client" is then ignored without a message. It also stands before the target here, so its
    // place on the line does not matter.
    EXPECT_EQ(Run("-c -client -w Nothing"), 0);
    EXPECT_EQ(fake.StdOut.find("client area"), std::string::npos) << fake.StdOut;
    ASSERT_NE(Clip(), nullptr);
    EXPECT_EQ(Clip()->Width, 640);
    EXPECT_EQ(Run("-c -client -rect 0,0,20,10"), 0);
    ASSERT_NE(Clip(), nullptr);
    EXPECT_EQ(Clip()->Width, 20);
}

// --- -cursor ---------------------------------------------------------------------

TEST_F(TargetOptionsTest, CursorIsDrawnWithItsHotspotOnItsPlace) {
    Add("Target", {100, 100, 300, 250}, 1, kLeftColor);
    constexpr CursorHandle kBeam = 0x1234;
    // A 5x7 image with its hotspot at (2, 3), small and of a single colour, so that its edges can
    // be checked to the pixel.
    fake.Cursors[kBeam] = fake::TFakeCursor{2, 3, 5, 7, RGB(1, 2, 3)};
    fake.Cursor = TCursorInfo{true, kBeam, 150, 120};
    EXPECT_EQ(Run("-c -w Target -cursor"), 0);
    const fake::TFakeDeviceBitmap* picture = Clip();
    ASSERT_NE(picture, nullptr);
    // The hotspot (2, 3) of the 5x7 image lies at (50, 20) of the picture.
    EXPECT_EQ(PixelOf(*picture, 48, 17), RGB(1, 2, 3));
    EXPECT_EQ(PixelOf(*picture, 52, 23), RGB(1, 2, 3));
    EXPECT_EQ(PixelOf(*picture, 47, 17), kLeftColor);
    EXPECT_EQ(PixelOf(*picture, 53, 23), kLeftColor);
    EXPECT_EQ(PixelOf(*picture, 48, 24), kLeftColor);
    EXPECT_EQ(CallsNamed(fake.Calls, {"GetIconInfo", "DrawIconEx", "LoadStandardArrow"}),
              (std::vector<std::string>{"GetIconInfo", "DrawIconEx"}));
}

TEST_F(TargetOptionsTest, CursorThatCannotBeReadIsDrawnAsTheStandardArrow) {
    // Under Wine GetIconInfo and DrawIconEx fail on another program's cursor.
    Add("Target", {100, 100, 300, 250}, 1, kLeftColor);
    // This handle is not entered in the fake's Cursors, so reading it fails; in the call list it
    // appears in decimal, as 39321.
    fake.Cursor = TCursorInfo{true, 0x9999, 150, 120};
    EXPECT_EQ(Run("-c -w Target -cursor"), 0);
    const fake::TFakeDeviceBitmap* picture = Clip();
    ASSERT_NE(picture, nullptr);
    const fake::TFakeCursor arrow = fake.Cursors.at(fake::TFakePlatform::kStandardArrow);
    // The arrow's pixels begin exactly at the cursor's position, (150 - 100, 120 - 100) = (50,
    // 20), so its hotspot is its top left corner.
    EXPECT_EQ(PixelOf(*picture, 50, 20), arrow.Color);
    EXPECT_EQ(PixelOf(*picture, 50 + arrow.Width - 1, 20 + arrow.Height - 1), arrow.Color);
    EXPECT_EQ(PixelOf(*picture, 50 + arrow.Width, 20), kLeftColor);
    // The order matters: the real cursor is tried first, then the arrow is loaded and read in its
    // turn, and drawing happens once. The last entry is taken from the recorded calls themselves,
    // so it checks the number and place of DrawIconEx, not its arguments.
    EXPECT_EQ(CallsNamed(fake.Calls, {"GetIconInfo", "DrawIconEx", "LoadStandardArrow"}, TCallForm::WholeCall),
              (std::vector<std::string>{"GetIconInfo(39321)", "LoadStandardArrow()",
                                        "GetIconInfo(" + std::to_string(fake::TFakePlatform::kStandardArrow) + ")",
                                        CallsNamed(fake.Calls, {"DrawIconEx"}, TCallForm::WholeCall).at(0)}));
}

TEST_F(TargetOptionsTest, HiddenOrOutsideCursorIsNotDrawn) {
    Add("Target", {100, 100, 300, 250}, 1, kLeftColor);
    // The window spans 100 to 300 across and 100 to 250 down, with the right and bottom edges
    // exclusive. The last three cases lie on the first column or row outside.
    const struct {
        const char* Name;
        TCursorInfo Cursor;
    } cases[] = {
        {"hidden", {false, fake::TFakePlatform::kStandardArrow, 150, 120}},
        {"no cursor at all", {true, 0, 150, 120}},
        {"left of the window", {true, fake::TFakePlatform::kStandardArrow, 99, 120}},
        {"right of the window", {true, fake::TFakePlatform::kStandardArrow, 300, 120}},
        {"below the window", {true, fake::TFakePlatform::kStandardArrow, 150, 250}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fake.Cursor = c.Cursor;
        EXPECT_EQ(Run("-c -w Target -cursor"), 0);
        ASSERT_NE(Clip(), nullptr);
        // The decision rests on the cursor's state and position alone; its image is not even read.
        EXPECT_TRUE(CallsNamed(fake.Calls, {"GetIconInfo", "DrawIconEx", "LoadStandardArrow"}).empty());
        // Every third pixel each way is enough to hit any image of at least 3x3 pixels. ASSERT
        // stops at the first wrong pixel, so a failure does not print thousands of lines.
        for (int32_t y = 0; y < Clip()->Height; y += 3)
            for (int32_t x = 0; x < Clip()->Width; x += 3) ASSERT_EQ(PixelOf(*Clip(), x, y), kLeftColor);
    }
    // Without -cursor the cursor is not even looked at.
    fake.Cursor = TCursorInfo{true, fake::TFakePlatform::kStandardArrow, 150, 120};
    EXPECT_EQ(Run("-c -w Target"), 0);
    EXPECT_TRUE(CallsNamed(fake.Calls, {"GetCursorInfo"}).empty());
}

}  // namespace
}  // namespace pg
