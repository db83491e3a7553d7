// The self-drawn capture ("-printwindow") on the fake desktop: a covered or
// partly off-screen window comes out as it draws itself; a failed call or an
// entirely black picture (Windows gives one for windows whose pixels the GPU
// composes, Wine for another process's window, where WM_PRINT goes nowhere)
// falls back to the screen copy, saying so once.
#include <gtest/gtest.h>

#include "../support/CallLog.h"
#include "../support/CoveredTarget.h"
#include "platform/fake/FakePlatform.h"
#include "utils/Capture.h"
#include "utils/SelfDrawn.h"

namespace pg {
namespace {

using support::CallsNamed;
using fake::TFakeWindow;

constexpr TColor kRed = support::kTargetRed;
constexpr TColor kGreen = support::kTargetGreen;
constexpr TColor kBlue = support::kCoverBlue;

// The target at (500,380)-(700,530) runs off the 640x480 screen; green with
// a red corner; a blue window covers its top-left part.
class SelfDrawnTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = support::AddCoveredTarget(fake, {500, 380, 700, 530}, {450, 350, 560, 420});
    }

    // Captures to the clipboard and returns the colour of every pixel, row by row.
    std::vector<TColor> Capture(const TDrawItself* drawItself) {
        CaptureWindow(window, false, "", "png", drawItself);
        const auto found = fake.DeviceBitmaps.find(fake.ClipboardContents.at(CF_BITMAP));
        EXPECT_NE(found, fake.DeviceBitmaps.end());
        const fake::TFakeDeviceBitmap& copy = found->second;
        EXPECT_EQ(copy.BitsPerPixel, 32);
        std::vector<TColor> pixels;
        for (int32_t y = 0; y < copy.Height; ++y)
            for (int32_t x = 0; x < copy.Width; ++x) {
                const uint8_t* p = &copy.Bits[static_cast<size_t>(y) * copy.Stride + 4 * static_cast<size_t>(x)];
                pixels.push_back(RGB(p[2], p[1], p[0]));
            }
        return pixels;
    }

    fake::TFakeDesktopScope desktop;
    fake::TFakePlatform& fake = desktop.platform;
    WindowHandle window = 0;
    int fallbacks = 0;
    TDrawItself request{[this] { ++fallbacks; }};
};

TEST_F(SelfDrawnTest, CoveredAndOffScreenPartsComeOutAsTheWindowDrawsThem) {
    fake.Calls.clear();
    const std::vector<TColor> pixels = Capture(&request);
    ASSERT_EQ(pixels.size(), 200u * 150u);
    for (size_t k = 0; k < pixels.size(); ++k) {
        const int32_t x = static_cast<int32_t>(k % 200), y = static_cast<int32_t>(k / 200);
        ASSERT_EQ(pixels[k], x < 20 && y < 20 ? kRed : kGreen) << x << "," << y << ": no pixel of the cover";
    }
    EXPECT_EQ(fallbacks, 0);
    const auto calls = CallsNamed(fake.Calls, {"PrintWindow", "GetWindowDC", "BitBlt"}, support::TCallForm::WholeCall);
    ASSERT_EQ(calls.size(), 1u) << "no screen copy";
    EXPECT_EQ(calls[0].substr(calls[0].rfind(',')), ",0x2)") << "PW_RENDERFULLCONTENT";
}

TEST_F(SelfDrawnTest, FailedOrBlackDrawingFallsBackToTheScreenOnce) {
    const std::vector<TColor> screen = Capture(nullptr);
    ASSERT_EQ(screen[0], kBlue) << "the screen copy shows the cover";
    for (const auto mode : {TFakeWindow::TSelfDraw::Fails, TFakeWindow::TSelfDraw::Black}) {
        fake.Window(window).SelfDraw = mode;
        fallbacks = 0;
        fake.Calls.clear();
        EXPECT_EQ(Capture(&request), screen);
        EXPECT_EQ(fallbacks, 1);
        EXPECT_EQ(CallsNamed(fake.Calls, {"PrintWindow", "BitBlt"}),
                  (std::vector<std::string>{"PrintWindow", "BitBlt"}));
    }
}

// PrintWindow waits for the window's thread to draw, however long it hangs:
// a window that did not answer the probe is copied from the screen without
// the call, and the fallback line is said as for a window that cannot draw.
TEST_F(SelfDrawnTest, HungWindowIsNotAskedToDrawItself) {
    const std::vector<TColor> screen = Capture(nullptr);
    fake.Window(window).HungFor = 10000;
    fake.Calls.clear();
    EXPECT_EQ(Capture(&request), screen);
    EXPECT_EQ(fallbacks, 1);
    EXPECT_EQ(CallsNamed(fake.Calls, {"PrintWindow", "BitBlt"}), std::vector<std::string>{"BitBlt"});
    EXPECT_TRUE(fake.HungWaits.empty()) << fake.HungWaits.front();
}

TEST_F(SelfDrawnTest, DesktopIsAlwaysCopiedFromTheScreen) {
    fake.Calls.clear();
    CaptureWindow(fake.Desktop, false, "", "png", &request);
    EXPECT_EQ(CallsNamed(fake.Calls, {"PrintWindow", "BitBlt"}), std::vector<std::string>{"BitBlt"});
    EXPECT_EQ(fallbacks, 0) << "nothing to say for the desktop";
}

TEST(EntirelyBlack, LooksAtEveryColourByteButNotTheFourthOf32BitPixels) {
    fake::TFakeDesktopScope desktop;
    for (const TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
        TBitmap bitmap;
        bitmap.SetPixelFormat(format);
        bitmap.SetSize(5, 3);  // odd width: row padding is not looked at
        EXPECT_TRUE(EntirelyBlack(bitmap));
        const int bytes = bitmap.BitsPerPixel() / 8;
        if (bytes == 4) {
            for (int32_t y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x) bitmap.ScanLine(y)[4 * x + 3] = 0xFF;
            EXPECT_TRUE(EntirelyBlack(bitmap)) << "the unused byte";
        }
        bitmap.ScanLine(2)[4 * bytes] = 1;  // the last pixel's blue
        EXPECT_FALSE(EntirelyBlack(bitmap)) << bitmap.BitsPerPixel();
    }
}

}  // namespace
}  // namespace pg
