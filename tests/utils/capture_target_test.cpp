// Capture of a settled target on the fake desktop: a rectangle of the screen
// (no window, no repaint), a window's client area, the cursor drawn on top of
// the copy in every output, and the record of what was captured.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PNGImage/PNGImage.h"
#include "platform/fake/FakePlatform.h"
#include "support/CallLog.h"
#include "support/TempDir.h"
#include "utils/Capture.h"

namespace pg {
namespace {

using fake::TFakeWindow;
using support::CallsNamed;

constexpr TColor kWindowColor = RGB(0x30, 0xA0, 0x50);
constexpr TColor kCursorColor = RGB(0xFE, 0x01, 0x7F);
constexpr CursorHandle kCursor = 0x5150;

TColor PixelAt(const uint8_t* row, int x, int bitsPerPixel) {
    const uint8_t* p = row + x * (bitsPerPixel / 8);
    return RGB(p[2], p[1], p[0]);
}

class CaptureTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The primary monitor and one right of it, enumerated first.
        fake.Monitors = {{640, 0, 1280, 480}, {0, 0, 640, 480}};
        TFakeWindow w;
        w.Title = "Target";
        w.Rect = {600, 100, 800, 250};  // more of it on the second monitor
        w.Color = kWindowColor;
        window = fake.AddWindow(w);
        fake.Cursors[kCursor] = fake::TFakeCursor{1, 1, 3, 3, kCursorColor};
        fake.Cursor = TCursorInfo{true, kCursor, 700, 200};
    }

    fake::TFakeDesktopScope desktop;
    fake::TFakePlatform& fake = desktop.platform;
    WindowHandle window = 0;
    support::TTempDir dir;
};

TPictureOutput FileOutput(const std::string& fileName, const std::string& format) {
    TPictureOutput output;
    output.Destination = TDestination::File;
    output.FileName = fileName;
    output.Format = format;
    return output;
}

TEST_F(CaptureTargetTest, RectangleIsCopiedWithoutTouchingAnyWindow) {
    TCaptureTarget target;
    target.Rect = {590, 90, 650, 130};
    TDelivered result;
    fake.Calls.clear();
    ASSERT_EQ(Capture(target, FileOutput(dir.File("rect.bmp"), "bmp"), result), TCaptureResult::Captured);
    EXPECT_TRUE(CallsNamed(fake.Calls, {"IsWindow", "SendMessageTimeoutA", "InvalidateRect", "UpdateWindow",
                                        "RedrawWindow", "GetWindowRect", "GetCursorInfo"})
                    .empty());
    EXPECT_TRUE(SameRect(result.Rect, target.Rect));
    EXPECT_EQ(result.Window, 0);
    EXPECT_EQ(result.Monitor, 1) << "most of it lies on the primary monitor";
    EXPECT_FALSE(result.CursorDrawn);

    TBitmap loaded;
    loaded.LoadFromFile(dir.File("rect.bmp"));
    ASSERT_EQ(loaded.Width(), 60);
    ASSERT_EQ(loaded.Height(), 40);
    EXPECT_EQ(PixelAt(loaded.ScanLine(5), 5, loaded.BitsPerPixel()), fake.DesktopColor);
    EXPECT_EQ(PixelAt(loaded.ScanLine(15), 15, loaded.BitsPerPixel()), kWindowColor);
}

TEST_F(CaptureTargetTest, ResultNamesTheWindowItsMonitorAndTheCursor) {
    TCaptureTarget target;
    target.Window = window;
    target.Cursor = true;
    TDelivered result;
    ASSERT_EQ(Capture(target, TPictureOutput{}, result), TCaptureResult::Captured);
    EXPECT_TRUE(SameRect(result.Rect, TRect{600, 100, 800, 250}));
    EXPECT_EQ(result.Window, window);
    EXPECT_EQ(result.Monitor, 2);
    EXPECT_TRUE(result.CursorDrawn);
    EXPECT_EQ(result.CursorX, 100);
    EXPECT_EQ(result.CursorY, 100);

    // The whole screen is no window.
    target.Window = fake.GetDesktopWindow();
    ASSERT_EQ(Capture(target, TPictureOutput{}, result), TCaptureResult::Captured);
    EXPECT_EQ(result.Window, 0);
    EXPECT_TRUE(SameRect(result.Rect, TRect{0, 0, 1280, 480}));
    EXPECT_EQ(result.CursorX, 700);
    EXPECT_EQ(result.CursorY, 200);
}

// The cursor lies on top of the copy whatever the output: the PNG path copies
// the screen whole before it draws the cursor and saves.
TEST_F(CaptureTargetTest, CursorIsInEveryOutput) {
    TCaptureTarget target;
    target.Window = window;
    target.Cursor = true;
    for (const char* format : {"png", "bmp"}) {
        SCOPED_TRACE(format);
        const std::string file = dir.File(std::string("cursor.") + format);
        TDelivered delivered;
        ASSERT_EQ(Capture(target, FileOutput(file, format), delivered), TCaptureResult::Captured);
        std::unique_ptr<TBitmap> loaded = std::string(format) == "png" ? std::make_unique<TPNGImage>()
                                                                         : std::make_unique<TBitmap>();
        loaded->LoadFromFile(file);
        const int bits = loaded->BitsPerPixel();
        // The hotspot (1, 1) of the 3x3 image lies at (100, 100).
        EXPECT_EQ(PixelAt(loaded->ScanLine(99), 99, bits), kCursorColor);
        EXPECT_EQ(PixelAt(loaded->ScanLine(101), 101, bits), kCursorColor);
        EXPECT_EQ(PixelAt(loaded->ScanLine(102), 101, bits), kWindowColor);
        EXPECT_EQ(PixelAt(loaded->ScanLine(98), 99, bits), kWindowColor);
    }
}

TEST_F(CaptureTargetTest, ClientAreaIsCutToTheVisibleBounds) {
    fake.Window(window).ClientRect = TRect{590, 120, 790, 240};  // its left edge outside the window: cut
    TCaptureTarget target;
    target.Window = window;
    target.ClientArea = true;
    TDelivered result;
    ASSERT_EQ(Capture(target, TPictureOutput{}, result), TCaptureResult::Captured);
    EXPECT_TRUE(SameRect(result.Rect, TRect{600, 120, 790, 240}));

    // A closed window captures nothing, as without -client.
    fake.DestroyWindow(window);
    EXPECT_EQ(Capture(target, TPictureOutput{}, result), TCaptureResult::WindowClosed);
}

// A window with a right-to-left layout (WS_EX_LAYOUTRTL) counts its client
// x from the right edge. Mapping the top-left corner alone (ClientToScreen)
// lands on the client area's right edge; the two corners mapped in one
// MapWindowPoints call come back swapped into a rectangle.
TEST_F(CaptureTargetTest, ClientAreaOfAMirroredWindowIsItsClientArea) {
    for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "mirrored" : "left to right");
        fake.Window(window).ClientRect = TRect{608, 131, 792, 242};
        fake.Window(window).Mirrored = mirrored;
        TCaptureTarget target;
        target.Window = window;
        target.ClientArea = true;
        TDelivered result;
        fake.Calls.clear();
        ASSERT_EQ(Capture(target, TPictureOutput{}, result), TCaptureResult::Captured);
        EXPECT_TRUE(SameRect(result.Rect, TRect{608, 131, 792, 242}))
            << result.Rect.Left << "," << result.Rect.Top << "," << result.Rect.Right << "," << result.Rect.Bottom;
        EXPECT_EQ(CallsNamed(fake.Calls, {"MapWindowPoints"}, support::TCallForm::WholeCall),
                  std::vector<std::string>{"MapWindowPoints(" + std::to_string(window) + ",0,{0,0,184,111})"});
    }
}

// A window whose display affinity is not WDA_NONE (banking programs, password
// managers, DRM video) shows black, or what lies behind it, in any copy of
// the screen: nothing is copied or written, and the result says why. The
// whole screen is copied as it is shown, such a window included.
struct TAffinityCase {
    const char* Name;
    uint32_t Affinity;
    TCaptureResult Result;
};

void PrintTo(const TAffinityCase& c, std::ostream* os) { *os << c.Name; }

class ProtectedWindowTest : public CaptureTargetTest, public ::testing::WithParamInterface<TAffinityCase> {};

TEST_P(ProtectedWindowTest, ProtectedWindowIsNotCaptured) {
    fake.Window(window).DisplayAffinity = GetParam().Affinity;
    const std::string file = dir.File("protected.png");
    TCaptureTarget target;
    target.Window = window;
    TDelivered result;
    fake.Calls.clear();
    EXPECT_EQ(Capture(target, FileOutput(file, "png"), result), GetParam().Result);
    const bool captured = GetParam().Result == TCaptureResult::Captured;
    EXPECT_EQ(CallsNamed(fake.Calls, {"BitBlt", "CreateNewFile", "RedrawWindow"}).size(), captured ? 3u : 0u);
    EXPECT_EQ(std::filesystem::exists(file), captured);

    target.Window = fake.GetDesktopWindow();
    EXPECT_EQ(Capture(target, TPictureOutput{}, result), TCaptureResult::Captured);
}

INSTANTIATE_TEST_SUITE_P(
    Affinities, ProtectedWindowTest,
    ::testing::Values(TAffinityCase{"None", 0x00, TCaptureResult::Captured},
                      TAffinityCase{"Monitor", 0x01, TCaptureResult::WindowProtected},
                      TAffinityCase{"ExcludeFromCapture", 0x11, TCaptureResult::WindowProtected}),
    [](const ::testing::TestParamInfo<TAffinityCase>& info) { return std::string(info.param.Name); });

// The cursor is drawn at the size the user sees: its image is made for the
// primary monitor's scale, and the system shows it scaled to the scale of
// the monitor it is on. Size and hotspot are scaled alike (rounded to the
// nearest pixel); without per-monitor DPI (before Windows 8.1) both count as 96.
struct TCursorDpiCase {
    const char* Name;
    uint32_t PrimaryDpi, CursorMonitorDpi;
    int32_t Left, Top, Size;  // where the image lands in the picture, and its side
};

void PrintTo(const TCursorDpiCase& c, std::ostream* os) { *os << c.Name; }

class CursorDpiTest : public CaptureTargetTest, public ::testing::WithParamInterface<TCursorDpiCase> {};

TEST_P(CursorDpiTest, CursorIsScaledByItsMonitorsDpi) {
    const TCursorDpiCase& c = GetParam();
    fake.MonitorDetails[1].Dpi = c.PrimaryDpi;       // the primary monitor, at (0, 0)
    fake.MonitorDetails[0].Dpi = c.CursorMonitorDpi;  // the cursor's, right of it
    const std::string file = dir.File("cursor.bmp");
    TCaptureTarget target;
    target.Window = window;
    target.Cursor = true;
    TDelivered result;
    fake.Calls.clear();
    ASSERT_EQ(Capture(target, FileOutput(file, "bmp"), result), TCaptureResult::Captured);
    const std::vector<std::string> drawn = CallsNamed(fake.Calls, {"DrawIconEx"}, support::TCallForm::WholeCall);
    ASSERT_EQ(drawn.size(), 1u);
    const std::string expected = "," + std::to_string(c.Left) + "," + std::to_string(c.Top) + "," +
                                 std::to_string(kCursor) + "," + std::to_string(c.Size) + "," + std::to_string(c.Size) + ")";
    EXPECT_EQ(drawn[0].substr(drawn[0].size() - expected.size()), expected) << drawn[0];
    // The hotspot stays on the cursor's place, (100, 100) of the picture.
    TBitmap loaded;
    loaded.LoadFromFile(file);
    const int bits = loaded.BitsPerPixel();
    for (int32_t y = 95; y < 110; ++y)
        for (int32_t x = 95; x < 110; ++x) {
            const bool inside = x >= c.Left && x < c.Left + c.Size && y >= c.Top && y < c.Top + c.Size;
            EXPECT_EQ(PixelAt(loaded.ScanLine(y), x, bits), inside ? kCursorColor : kWindowColor) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Scales, CursorDpiTest,
    ::testing::Values(TCursorDpiCase{"NoPerMonitorDpi", 0, 0, 99, 99, 3},
                      TCursorDpiCase{"SameScale", 144, 144, 99, 99, 3},
                      TCursorDpiCase{"CursorOnA150PercentMonitor", 96, 144, 98, 98, 5},
                      TCursorDpiCase{"CursorOnA100PercentMonitorPrimaryAt150", 144, 96, 99, 99, 2},
                      TCursorDpiCase{"CursorOnA200PercentMonitorPrimaryAt125", 120, 240, 98, 98, 6}),
    [](const ::testing::TestParamInfo<TCursorDpiCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace pg
