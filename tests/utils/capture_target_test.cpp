// Capture of a settled target on the fake desktop: a rectangle of the screen
// (no window, no repaint), a window's client area, the cursor drawn on top of
// the copy in every output, and the record of what was captured.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pg
