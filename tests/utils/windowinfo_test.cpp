// The pieces of "-lj" that are pure logic: which monitor holds a window and
// the executable's file name. (The JSON lines themselves are tested through
// the driver.)
#include <gtest/gtest.h>

#include <ostream>

#include "platform/fake/FakePlatform.h"
#include "support/Print.h"
#include "utils/WindowInfo.h"

namespace pg {
namespace {

struct TMonitorCase {
    const char* Name;
    TRect Window;
    std::vector<TRect> Monitors;
    int32_t Index;
};

void PrintTo(const TMonitorCase& c, std::ostream* os) {
    *os << c.Name << ": window (" << c.Window.Left << "," << c.Window.Top << ")-(" << c.Window.Right << ","
        << c.Window.Bottom << ") on " << c.Monitors.size() << " monitors -> " << c.Index;
}

class MonitorIndexTest : public ::testing::TestWithParam<TMonitorCase> {};

TEST_P(MonitorIndexTest, MostAreaElseNearestElseFirst) {
    EXPECT_EQ(MonitorIndexOf(GetParam().Window, GetParam().Monitors), GetParam().Index);
}

const std::vector<TRect> kSideBySide = {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};

INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorIndexTest,
    ::testing::Values(TMonitorCase{"inside_the_second", {2000, 100, 2400, 500}, kSideBySide, 1},
                      TMonitorCase{"straddling_more_on_the_first", {1700, 100, 2000, 500}, kSideBySide, 0},
                      TMonitorCase{"straddling_more_on_the_second", {1800, 100, 2200, 500}, kSideBySide, 1},
                      TMonitorCase{"tie_goes_to_the_first", {1820, 100, 2020, 500}, kSideBySide, 0},
                      TMonitorCase{"minimized_far_off_nearest", {-32000, -32000, -31840, -31972}, kSideBySide, 0},
                      TMonitorCase{"right_of_everything_nearest", {4000, 10, 4100, 60}, kSideBySide, 1},
                      TMonitorCase{"monitor_left_of_the_primary", {-800, 0, -100, 300},
                                   {{0, 0, 1920, 1080}, {-1280, 0, 0, 1024}}, 1},
                      TMonitorCase{"no_monitors", {0, 0, 10, 10}, {}, 0}),
    [](const ::testing::TestParamInfo<TMonitorCase>& info) { return std::string(info.param.Name); });

TEST(FileNameOf, TakesWhatFollowsTheLastSeparator) {
    EXPECT_EQ(FileNameOf("C:\\Program Files\\Editor\\editor.exe"), "editor.exe");
    EXPECT_EQ(FileNameOf("Z:/work/build/winhost.exe"), "winhost.exe");
    EXPECT_EQ(FileNameOf("\\\\?\\C:\\a\\b.exe"), "b.exe");
    EXPECT_EQ(FileNameOf("plain.exe"), "plain.exe");
    EXPECT_EQ(FileNameOf(""), "");
}

// "-process" compares the executable's name as Windows compares file names:
// ordinal, ignoring case (CompareStringOrdinal), with ".exe" left out or not.
// The name asked for comes from the command line in the ANSI code page, the
// executable's name in UTF-8: on a system older than Windows 10 1903 the
// code page is the system's own, here 1252 and 932.
struct TProcessNameCase {
    uint32_t CodePage;
    std::string FileName;  // UTF-8
    std::string Wanted;    // in the code page
    bool Matches;
};

void PrintTo(const TProcessNameCase& c, std::ostream* os) {
    *os << c.CodePage << ": " << support::Quoted(c.FileName) << " asked as " << support::Quoted(c.Wanted);
}

class ProcessNameTest : public ::testing::TestWithParam<TProcessNameCase> {
protected:
    fake::TFakeDesktopScope desktop;
};

TEST_P(ProcessNameTest, ComparedAsFileNamesAfterTheCodePage) {
    desktop.platform.UseCodePage(GetParam().CodePage);
    EXPECT_EQ(ProcessNameMatches(GetParam().FileName, GetParam().Wanted), GetParam().Matches);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ProcessNameTest,
    ::testing::Values(TProcessNameCase{65001, "notepad.exe", "Notepad", true},
                      TProcessNameCase{65001, "notepad.exe", "NOTEPAD.EXE", true},
                      TProcessNameCase{65001, "notepad.exe", "notepad.ex", false},
                      TProcessNameCase{65001, "notepad", "notepad.exe", false},
                      TProcessNameCase{65001, "notepad.exe", "", false},
                      TProcessNameCase{65001, "Gr\xC3\xB6\xC3\x9F" "e.exe", "gr\xC3\xB6\xC3\x9F" "e", true},
                      TProcessNameCase{65001, "Gr\xC3\xB6\xC3\x9F" "e.exe", "GR\xC3\x96\xC3\x9F" "E", true},
                      TProcessNameCase{65001, "Gr\xC3\xB6\xC3\x9F" "e.exe", "Grosse", false},
                      TProcessNameCase{1252, "Gr\xC3\xB6\xC3\x9F" "e.exe", "Gr\xF6\xDF" "e", true},
                      TProcessNameCase{1252, "Gr\xC3\xB6\xC3\x9F" "e.exe", "GR\xD6\xDF" "E.EXE", true},
                      TProcessNameCase{1252, "Gr\xC3\xB6\xC3\x9F" "e.exe", "Gr\xC3\xB6\xC3\x9F" "e", false},
                      TProcessNameCase{932, "\xCE\xA9mega.exe", "\x83\xB6mega", true},
                      TProcessNameCase{932, "\xCE\xA9mega.exe", "\x83\xD6MEGA", true},  // ω in the name asked for
                      TProcessNameCase{932, "\xCE\xA9mega.exe", "Omega", false}));

// A Store app's top-level frame belongs to the frame host; the app itself is
// the process of the core window inside it. The window list asks for the
// frame, "-pid", "-process" and "-lj" for the app behind it.
constexpr uint32_t kFrameHost = 10, kApp = 20, kOther = 30;

struct TStoreAppCase {
    const char* Name;
    std::string FrameClass;
    std::string HostImage;    // the frame's process's executable; empty: cannot be read
    std::string ChildClass;   // empty: no child
    uint32_t ChildProcess;
    bool Grandchild;          // the child sits inside another child of the frame
    uint32_t Expected;
};

void PrintTo(const TStoreAppCase& c, std::ostream* os) { *os << c.Name; }

class StoreAppProcessTest : public ::testing::TestWithParam<TStoreAppCase> {
protected:
    fake::TFakeDesktopScope desktop;
    fake::TFakePlatform& fake = desktop.platform;
};

TEST_P(StoreAppProcessTest, FrameOfTheFrameHostStandsForTheAppInside) {
    const TStoreAppCase& c = GetParam();
    fake::TFakeWindow frame;
    frame.Title = "Calculator";
    frame.ClassName = c.FrameClass;
    frame.ProcessId = kFrameHost;
    frame.Rect = {100, 100, 420, 600};
    const WindowHandle handle = fake.AddWindow(frame);
    if (!c.HostImage.empty()) fake.ProcessImages[kFrameHost] = c.HostImage;
    fake.ProcessImages[kApp] = "C:\\Program Files\\WindowsApps\\Calc\\CalculatorApp.exe";
    WindowHandle parent = handle;
    if (c.Grandchild) {
        fake::TFakeWindow title;
        title.ClassName = "ApplicationFrameTitleBarWindow";
        title.Parent = handle;
        title.ProcessId = kFrameHost;
        parent = fake.AddWindow(title);
    }
    if (!c.ChildClass.empty()) {
        fake::TFakeWindow core;
        core.ClassName = c.ChildClass;
        core.Parent = parent;
        core.ProcessId = c.ChildProcess;
        core.Rect = frame.Rect;
        fake.AddWindow(core);
    }
    EXPECT_EQ(WindowProcessId(handle), c.Expected);
    const TWindowInfo info = ReadWindowInfo(handle, {});
    EXPECT_EQ(info.ProcessId, c.Expected);
    EXPECT_EQ(info.Process, c.Expected == kApp ? "CalculatorApp.exe" : FileNameOf(c.HostImage));
}

const char* const kHostImage = "C:\\Windows\\System32\\ApplicationFrameHost.exe";
const char* const kFrame = "ApplicationFrameWindow";
const char* const kCore = "Windows.UI.Core.CoreWindow";

INSTANTIATE_TEST_SUITE_P(
    Frames, StoreAppProcessTest,
    ::testing::Values(TStoreAppCase{"AppInItsFrame", kFrame, kHostImage, kCore, kApp, false, kApp},
                      TStoreAppCase{"HostNameInOtherCase", kFrame, "C:\\WINDOWS\\system32\\applicationframehost.exe",
                                    kCore, kApp, false, kApp},
                      TStoreAppCase{"HostThatCannotBeRead", kFrame, "", kCore, kApp, false, kApp},
                      // Minimized or suspended, the app takes its core window out of the frame.
                      TStoreAppCase{"FrameWithoutItsApp", kFrame, kHostImage, "", 0, false, kFrameHost},
                      TStoreAppCase{"CoreWindowOfTheHostItself", kFrame, kHostImage, kCore, kFrameHost, false, kFrameHost},
                      TStoreAppCase{"CoreWindowDeeperInside", kFrame, kHostImage, kCore, kApp, true, kFrameHost},
                      TStoreAppCase{"OtherChildClass", kFrame, kHostImage, "Chrome_WidgetWin_0", kApp, false, kFrameHost},
                      // Another program that borrowed the class name keeps its own process.
                      TStoreAppCase{"ClassBorrowedByAnotherProgram", kFrame, "C:\\tools\\mimic.exe", kCore, kOther,
                                    false, kFrameHost},
                      TStoreAppCase{"OrdinaryWindow", "Notepad", "C:\\Windows\\notepad.exe", kCore, kApp, false,
                                    kFrameHost}),
    [](const ::testing::TestParamInfo<TStoreAppCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace pg
