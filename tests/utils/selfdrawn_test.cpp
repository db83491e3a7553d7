// The self-drawn capture ("-printwindow") on the fake desktop: a covered or
// partly off-screen window comes out as it draws itself; a failed call or an
// entirely black picture (Windows gives one for windows whose pixels the GPU
// composes, Wine for another process's window, where WM_PRINT goes nowhere)
// falls back to the screen copy, saying so once. PrintWindow "is a blocking
// or synchronous function": it runs on a worker that is waited for 2 s at
// most and then left behind, at most one per window.
#include <gtest/gtest.h>

#include "../support/CallLog.h"
#include "platform/Cancel.h"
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
        EXPECT_EQ(CaptureWindow(window, false, "", "png", drawItself), TCaptureResult::Captured);
        return Clipboard();
    }

    // The colour of every pixel of the clipboard's picture, row by row.
    std::vector<TColor> Clipboard() {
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
    std::vector<TScreenFallback> fallbacks;
    TDrawItself request{[this](TScreenFallback why) { fallbacks.push_back(why); }};
};

using Fallbacks = std::vector<TScreenFallback>;

TEST_F(SelfDrawnTest, CoveredAndOffScreenPartsComeOutAsTheWindowDrawsThem) {
    fake.Calls.clear();
    const std::vector<TColor> pixels = Capture(&request);
    ASSERT_EQ(pixels.size(), 200u * 150u);
    for (size_t k = 0; k < pixels.size(); ++k) {
        const int32_t x = static_cast<int32_t>(k % 200), y = static_cast<int32_t>(k / 200);
        ASSERT_EQ(pixels[k], x < 20 && y < 20 ? kRed : kGreen) << x << "," << y << ": no pixel of the cover";
    }
    EXPECT_TRUE(fallbacks.empty());
    const auto calls = CallsNamed(fake.Calls, {"PrintWindow", "GetWindowDC", "BitBlt"}, support::TCallForm::WholeCall);
    ASSERT_EQ(calls.size(), 1u) << "no screen copy";
    EXPECT_EQ(calls[0].substr(calls[0].rfind(',')), ",0x2)") << "PW_RENDERFULLCONTENT";
}

TEST_F(SelfDrawnTest, FailedOrBlackDrawingFallsBackToTheScreenOnce) {
    const std::vector<TColor> screen = Capture(nullptr);
    ASSERT_EQ(screen[0], kBlue) << "the screen copy shows the cover";
    for (const auto mode : {TFakeWindow::TSelfDraw::Fails, TFakeWindow::TSelfDraw::Black}) {
        fake.Window(window).SelfDraw = mode;
        fallbacks.clear();
        fake.Calls.clear();
        EXPECT_EQ(Capture(&request), screen);
        EXPECT_EQ(fallbacks, Fallbacks{TScreenFallback::CannotDraw});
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
    EXPECT_EQ(fallbacks, Fallbacks{TScreenFallback::CannotDraw});
    EXPECT_EQ(CallsNamed(fake.Calls, {"PrintWindow", "BitBlt", "StartDetachedThread"}),
              std::vector<std::string>{"BitBlt"});
    EXPECT_TRUE(fake.HungWaits.empty()) << fake.HungWaits.front();
}

TEST_F(SelfDrawnTest, DesktopIsAlwaysCopiedFromTheScreen) {
    fake.Calls.clear();
    CaptureWindow(fake.Desktop, false, "", "png", &request);
    EXPECT_EQ(CallsNamed(fake.Calls, {"PrintWindow", "BitBlt"}), std::vector<std::string>{"BitBlt"});
    EXPECT_TRUE(fallbacks.empty()) << "nothing to say for the desktop";
}

// A window that starts hanging after the probe holds PrintWindow for as long
// as it hangs. The call runs on a worker: after 2 s the screen is copied and
// the worker is left behind with the bitmap it draws into. While it is out,
// the window's next pictures take the screen copy at once, with no new
// worker; once it returns it frees its bitmap itself, and the window is asked
// to draw itself again.
TEST_F(SelfDrawnTest, PrintWindowThatDoesNotReturnIsLeftBehindOncePerWindow) {
    const std::vector<TColor> screen = Capture(nullptr);
    const size_t stores = fake.Stores.size();
    fake.HoldWorkers = true;
    fake.Clock = 0;
    fake.Calls.clear();
    EXPECT_EQ(Capture(&request), screen);
    EXPECT_EQ(fallbacks, Fallbacks{TScreenFallback::TooSlow});
    EXPECT_EQ(fake.WorkersStarted, 1);
    EXPECT_GE(fake.Clock, kDrawItselfLimitMs);
    EXPECT_LT(fake.Clock, kDrawItselfLimitMs + kRepaintWaitMs);
    EXPECT_TRUE(CallsNamed(fake.Calls, {"PrintWindow"}).empty()) << "still inside the call on the worker";
    EXPECT_EQ(CallsNamed(fake.Calls, {"StartDetachedThread", "BitBlt"}),
              (std::vector<std::string>{"StartDetachedThread", "BitBlt"}));
    EXPECT_EQ(DrawingsLeftBehind(), 1u);
    EXPECT_EQ(fake.Stores.size(), stores + 1) << "the worker's bitmap is the worker's";

    // A series goes on: each later picture is the screen at once.
    for (int picture = 0; picture < 3; ++picture) {
        fallbacks.clear();
        const uint32_t before = fake.Clock;
        EXPECT_EQ(Capture(&request), screen);
        EXPECT_EQ(fallbacks, Fallbacks{TScreenFallback::StillDrawing});
        EXPECT_LT(fake.Clock - before, kDrawItselfLimitMs) << "not waited for again";
    }
    EXPECT_EQ(fake.WorkersStarted, 1) << "no pile of stuck workers";
    EXPECT_EQ(fake.Stores.size(), stores + 1);

    fake.ReleaseWorkers();  // the window answers at last
    EXPECT_EQ(CallsNamed(fake.Calls, {"PrintWindow"}).size(), 1u);
    EXPECT_EQ(fake.Stores.size(), stores) << "freed by the worker when the call returned";
    EXPECT_EQ(DrawingsLeftBehind(), 0u);
    fake.HoldWorkers = false;
    fallbacks.clear();
    const std::vector<TColor> drawn = Capture(&request);
    EXPECT_TRUE(fallbacks.empty());
    EXPECT_EQ(drawn[0], kRed) << "drawn by the window again, not covered";
    EXPECT_EQ(fake.WorkersStarted, 2);
}

// "-settle" draws the window again and again; the drawings go through the
// same worker, so a window that hangs costs one bounded wait in all and the
// settling goes on with screen copies.
TEST_F(SelfDrawnTest, SettlingAsksAHangingWindowOnce) {
    fake.HoldWorkers = true;
    fake.Clock = 0;
    TCaptureTarget target;
    target.Window = window;
    target.DrawItself = true;
    target.SettleMs = 300;
    TDelivered delivered;
    ASSERT_EQ(pg::Capture(target, TPictureOutput{}, delivered, request), TCaptureResult::Captured);
    ASSERT_TRUE(delivered.Settle.has_value());
    EXPECT_TRUE(delivered.Settle->Settled);
    EXPECT_EQ(fake.WorkersStarted, 1);
    EXPECT_EQ(fallbacks, Fallbacks{TScreenFallback::TooSlow}) << "said once a capture";
    EXPECT_GE(CallsNamed(fake.Calls, {"BitBlt"}).size(), 2u);
    EXPECT_EQ(Clipboard()[0], kBlue) << "the screen copy, cover and all";
    fake.ReleaseWorkers();
    EXPECT_EQ(DrawingsLeftBehind(), 0u);
}

// A server's client may give up while the capture waits for the window: the
// wait stops with ECancelled, and the worker is left behind as after the
// time-out (the next picture of that window does not wait on it either).
TEST_F(SelfDrawnTest, CancelledWaitLeavesTheWorkerBehind) {
    fake.HoldWorkers = true;
    fake.Clock = 0;
    TCancelToken token;
    fake.AtClock[700] = [&token] { token.Cancel(); };
    TCaptureTarget target;
    target.Window = window;
    target.DrawItself = true;
    target.Cancel = &token;
    TDelivered delivered;
    EXPECT_THROW(pg::Capture(target, TPictureOutput{}, delivered, request), ECancelled);
    EXPECT_LT(fake.Clock, kDrawItselfLimitMs);
    EXPECT_EQ(DrawingsLeftBehind(), 1u);
    target.Cancel = nullptr;
    EXPECT_EQ(pg::Capture(target, TPictureOutput{}, delivered, request), TCaptureResult::Captured);
    EXPECT_EQ(fallbacks, Fallbacks{TScreenFallback::StillDrawing});
    EXPECT_EQ(fake.WorkersStarted, 1);
    fake.ReleaseWorkers();
    EXPECT_EQ(DrawingsLeftBehind(), 0u);
}

// No thread to be had: the window is not asked on the capturing thread,
// where a hang would hold the run; the screen is copied.
TEST_F(SelfDrawnTest, NoWorkerThreadMeansTheScreenCopy) {
    const std::vector<TColor> screen = Capture(nullptr);
    fake.FailThreadStart = true;
    fake.Calls.clear();
    EXPECT_EQ(Capture(&request), screen);
    EXPECT_EQ(fallbacks, Fallbacks{TScreenFallback::CannotDraw});
    EXPECT_TRUE(CallsNamed(fake.Calls, {"PrintWindow"}).empty());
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
