// CaptureWindow and RefreshWindow on the fake desktop: the calls and their
// order, the pixels that reach a BMP file, a PNG file and the clipboard, and
// the ways a capture can end early.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "PNGImage/PNGImage.h"
#include "platform/Exception.h"
#include "platform/fake/FakePlatform.h"
#include "support/CallLog.h"
#include "support/CoveredTarget.h"
#include "support/TempDir.h"
#include "utils/Capture.h"

namespace pg {
namespace {

using support::CallName;
using support::CallsNamed;
using support::TTempDir;
using fake::TFakeDesktopScope;
using fake::TFakePlatform;
using fake::TFakeWindow;

constexpr TColor kRed = support::kTargetRed;
constexpr TColor kGreen = support::kTargetGreen;
constexpr TColor kBlue = support::kCoverBlue;

// Colour of a pixel of a 24- or 32-bit row layout (blue, green, red).
TColor PixelAt(const uint8_t* row, int x, int bitsPerPixel) {
    const uint8_t* p = row + x * (bitsPerPixel / 8);
    return RGB(p[2], p[1], p[0]);
}

std::vector<uint8_t> ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

// A target window at (50,40)-(250,190), green with a red 20x20 square in its
// top-left corner (to tell up from down), and a blue window covering its
// bottom-right part.
class CaptureWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = support::AddCoveredTarget(fake, {50, 40, 250, 190}, {200, 100, 300, 220});
    }

    // Every pixel of the bitmap equals what the screen shows at that place.
    void ExpectScreenArea(const TBitmap& bitmap, const TRect& rect) {
        ASSERT_EQ(bitmap.Width(), rect.Right - rect.Left);
        ASSERT_EQ(bitmap.Height(), rect.Bottom - rect.Top);
        const int bits = bitmap.BitsPerPixel();
        ASSERT_TRUE(bits == 24 || bits == 32) << bits;
        int mismatches = 0;
        for (int32_t y = 0; y < bitmap.Height() && mismatches < 5; ++y) {
            const uint8_t* row = bitmap.ScanLine(y);
            for (int32_t x = 0; x < bitmap.Width() && mismatches < 5; ++x) {
                const TColor want = fake.ScreenPixel(rect.Left + x, rect.Top + y);
                if (PixelAt(row, x, bits) != want) {
                    ++mismatches;
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << PixelAt(row, x, bits)
                                  << " instead of " << want;
                }
            }
        }
    }

    TFakeDesktopScope desktop;
    TFakePlatform& fake = desktop.platform;
    WindowHandle window = 0;
    TTempDir dir;
};

// The repaint is asked for (RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN |
// RDW_FRAME) but not waited for without a bound: no UpdateWindow and no
// RDW_UPDATENOW, which on Windows paint every window of the tree on its own
// thread before they return. A bounded probe finds the thread answering, the
// update regions tell when the paint has started, and a second message, which
// the thread answers back in its message loop after its paint handler
// returned, that it has ended ("any call to GetUpdateRect made immediately
// after the call to BeginPaint retrieves an empty update region"). Then one
// frame of the display, the compositor's refresh period where the system
// gives it, else 60 Hz's (Wine has no compositor), before the copy.
TEST_F(CaptureWindowTest, RepaintWaitEndsAfterThePaintHandlerAndOneFrame) {
    const std::string h = std::to_string(window);
    for (const auto& [period, frame] : {std::pair<uint32_t, uint32_t>{0, 17}, {7, 7}}) {
        SCOPED_TRACE(period);
        fake.RefreshPeriod = period;
        fake.Clock = 0;
        fake.Calls.clear();
        RefreshWindow(window);
        std::vector<std::string> calls = fake.Calls;
        for (std::string& call : calls)
            if (CallName(call) == "EnumChildWindows") call = "EnumChildWindows";  // its callback's pointer
        EXPECT_EQ(calls, (std::vector<std::string>{"RedrawWindow(" + h + ",null,0,0x485)",
                                                   "SendMessageTimeoutA(" + h + ",0x0,0x2,250)", "EnumChildWindows",
                                                   "GetUpdateRect(" + h + ")", "GetWindowThreadProcessId(" + h + ")",
                                                   "SendMessageTimeoutA(" + h + ",0x0,0x2,500)", "RefreshPeriodMs()",
                                                   "WaitUnlessInterrupted(" + std::to_string(frame) + ")"}));
        EXPECT_EQ(fake.Clock, frame);
    }
}

// Each case: how the window paints, which calls are made, how long the wait
// lasts and what the picture shows of the window: its own pixels (red), the
// stale ones it had before it painted, or white, what its paint handler
// draws first (BeginPaint has emptied the update region by then).
struct TRepaintCase {
    const char* Name;
    uint32_t PaintsAfter;    // ms until the window's thread starts painting (BeginPaint)
    uint32_t PaintTakes;     // ms its paint handler runs
    uint32_t HungFor;        // ms its thread does not answer
    size_t UpdateRectCalls;  // GetUpdateRect calls made
    size_t Messages;         // SendMessageTimeoutA calls made
    uint32_t Waited;         // ms from the start of the capture to the copy
    TColor Shows;
};

void PrintTo(const TRepaintCase& c, std::ostream* os) { *os << c.Name; }

class RepaintWaitTest : public CaptureWindowTest, public ::testing::WithParamInterface<TRepaintCase> {};

constexpr TColor kStale = RGB(0x77, 0x77, 0x77);
constexpr TColor kErased = RGB(0xFF, 0xFF, 0xFF);

TEST_P(RepaintWaitTest, CopyWaitsUntilTheWindowHasPainted) {
    const TRepaintCase& c = GetParam();
    fake.Window(window).Stale = kStale;  // what it shows until it starts painting
    fake.Window(window).Erased = kErased;
    fake.Window(window).PaintsAfter = c.PaintsAfter;
    fake.Window(window).PaintTakes = c.PaintTakes;
    fake.Window(window).HungFor = c.HungFor;
    fake.Calls.clear();
    const std::string file = dir.File("repaint.bmp");
    ASSERT_EQ(CaptureWindow(window, true, file, "bmp"), TCaptureResult::Captured);
    EXPECT_EQ(CallsNamed(fake.Calls, {"GetUpdateRect"}).size(), c.UpdateRectCalls);
    EXPECT_EQ(CallsNamed(fake.Calls, {"SendMessageTimeoutA"}).size(), c.Messages);
    EXPECT_EQ(fake.Clock, c.Waited);
    const auto order = CallsNamed(fake.Calls, {"RedrawWindow", "SendMessageTimeoutA", "GetUpdateRect", "BitBlt"});
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), "BitBlt") << "the copy comes after the wait";
    TBitmap loaded;
    loaded.LoadFromFile(file);
    EXPECT_EQ(PixelAt(loaded.ScanLine(5), 5, loaded.BitsPerPixel()), c.Shows);
}

// The probe, the update region every 10 ms, the second message and a frame
// of 17 ms, all within 500 ms of the repaint request; a hung window is copied
// after the probe alone.
INSTANTIATE_TEST_SUITE_P(
    Paints, RepaintWaitTest,
    ::testing::Values(TRepaintCase{"PaintsAtOnce", 0, 0, 0, 1, 3, 17, kRed},
                      TRepaintCase{"PaintsAfter35Ms", 35, 0, 0, 5, 3, 40 + 17, kRed},
                      TRepaintCase{"ErasedThenDrawnInASlowPaintHandler", 20, 200, 0, 3, 3, 220 + 17, kRed},
                      TRepaintCase{"PaintHandlerOutlastsTheBound", 100, 2000, 0, 11, 3, 500, kErased},
                      TRepaintCase{"PaintsAfterTheBound", 2000, 0, 0, 51, 2, 500, kStale},
                      TRepaintCase{"HungIsNotWaitedFor", 0, 0, 10000, 0, 1, 250, kStale}),
    [](const ::testing::TestParamInfo<TRepaintCase>& info) { return std::string(info.param.Name); });

// A child window keeps an update region of its own, and one on a thread of
// its own paints on that thread: the wait covers the visible children's
// regions and asks each painting thread once more, not a hidden child's.
TEST_F(CaptureWindowTest, RepaintWaitCoversTheVisibleChildren) {
    TFakeWindow child;
    child.Title = "Child";
    child.Parent = window;
    child.ThreadId = 21;
    child.Rect = {60, 50, 100, 80};
    child.Color = kBlue;
    child.Stale = kStale;
    child.Erased = kErased;
    child.PaintsAfter = 60;
    child.PaintTakes = 30;
    const WindowHandle painted = fake.AddWindow(child);
    child.Visible = false;
    child.Rect = {150, 50, 200, 80};
    const WindowHandle hidden = fake.AddWindow(child);
    fake.Calls.clear();
    const std::string file = dir.File("children.bmp");
    ASSERT_EQ(CaptureWindow(window, true, file, "bmp"), TCaptureResult::Captured);
    EXPECT_EQ(fake.Clock, 90u + 17u) << "until the child's handler returned, and a frame";
    EXPECT_FALSE(CallsNamed(fake.Calls, {"GetUpdateRect"}, support::TCallForm::WholeCall).empty());
    for (const std::string& call : CallsNamed(fake.Calls, {"GetUpdateRect"}, support::TCallForm::WholeCall))
        EXPECT_NE(call, "GetUpdateRect(" + std::to_string(hidden) + ")");
    EXPECT_EQ(CallsNamed(fake.Calls, {"SendMessageTimeoutA"}, support::TCallForm::WholeCall).back(),
              "SendMessageTimeoutA(" + std::to_string(painted) + ",0x0,0x2,440)");
    TBitmap loaded;
    loaded.LoadFromFile(file);
    EXPECT_EQ(PixelAt(loaded.ScanLine(15), 15, loaded.BitsPerPixel()), kBlue) << "the child as it painted";
}

TEST_F(CaptureWindowTest, CallOrderToTheClipboard) {
    fake.Calls.clear();
    CaptureWindow(window, false, "", "png");
    EXPECT_EQ(CallsNamed(fake.Calls, {"IsWindow", "IsIconic", "SendMessageTimeoutA", "InvalidateRect", "UpdateWindow",
                                      "RedrawWindow", "GetWindowRect", "GetWindowDC", "BitBlt", "ReleaseDC",
                                      "OpenClipboard", "EmptyClipboard", "SetClipboardData", "CloseClipboard"}),
              (std::vector<std::string>{"IsWindow", "IsIconic", "SendMessageTimeoutA", "RedrawWindow",
                                        "SendMessageTimeoutA", "SendMessageTimeoutA", "GetWindowRect", "GetWindowDC",
                                        "BitBlt", "ReleaseDC", "OpenClipboard", "EmptyClipboard",
                                        "SetClipboardData", "CloseClipboard"}));
    // The screen context is the whole screen's, and it is given back.
    const auto dcCalls = CallsNamed(fake.Calls, {"GetWindowDC", "ReleaseDC"}, support::TCallForm::WholeCall);
    ASSERT_EQ(dcCalls.size(), 2u);
    EXPECT_EQ(dcCalls[0], "GetWindowDC(0)");
    EXPECT_EQ(dcCalls[1].rfind("ReleaseDC(0,", 0), 0u) << dcCalls[1];
    // One copy of exactly the window's size, from its top-left corner.
    const auto blt = CallsNamed(fake.Calls, {"BitBlt"}, support::TCallForm::WholeCall);
    ASSERT_EQ(blt.size(), 1u);
    EXPECT_NE(blt[0].find(",0,0,200,150," + std::to_string(fake.ScreenDC) + ",50,40,"), std::string::npos) << blt[0];
}

class CaptureDepthTest : public CaptureWindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(CaptureDepthTest, BmpFileHoldsTheScreenAreaAtTheScreenDepth) {
    fake.ScreenBits = GetParam();
    const std::string file = dir.File("shot.bmp");
    EXPECT_EQ(CaptureWindow(window, true, file, "bmp"), TCaptureResult::Captured);

    const std::vector<uint8_t> bytes = ReadFile(file);
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(Le32(bytes, 18), 200u);                     // width
    EXPECT_EQ(Le32(bytes, 22), 150u);                     // height, positive: rows bottom-up
    EXPECT_EQ(bytes[28] | (bytes[29] << 8), GetParam());  // the screen's bit count
    // First row in the file is the bottom row (green at its left), last is the
    // top row (the red corner).
    const uint32_t offset = Le32(bytes, 10);
    const uint32_t stride = ((200 * GetParam() + 31) / 32) * 4;
    ASSERT_GE(bytes.size(), offset + 150 * stride);
    EXPECT_EQ(PixelAt(&bytes[offset], 0, GetParam()), kGreen);
    EXPECT_EQ(PixelAt(&bytes[offset + 149 * stride], 0, GetParam()), kRed);

    TBitmap loaded;
    loaded.LoadFromFile(file);
    ExpectScreenArea(loaded, {50, 40, 250, 190});
}

INSTANTIATE_TEST_SUITE_P(ScreenDepths, CaptureDepthTest, ::testing::Values(24, 32));

TEST_F(CaptureWindowTest, PngFileHoldsTheScreenAreaWithTheCoveringWindow) {
    const std::string file = dir.File("shot.png");
    CaptureWindow(window, true, file, "png");

    const std::vector<uint8_t> bytes = ReadFile(file);
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::memcmp(bytes.data(), PNGSignature, 8), 0);
    TPNGImage loaded;
    loaded.LoadFromFile(file);
    ExpectScreenArea(loaded, {50, 40, 250, 190});
    // The covered corner shows the other window, the free corner the target.
    EXPECT_EQ(PixelAt(loaded.ScanLine(149), 199, loaded.BitsPerPixel()), kBlue);
    EXPECT_EQ(PixelAt(loaded.ScanLine(0), 0, loaded.BitsPerPixel()), kRed);
    EXPECT_EQ(PixelAt(loaded.ScanLine(149), 0, loaded.BitsPerPixel()), kGreen);
}

TEST_F(CaptureWindowTest, PngCaptureCopiesTheScreenIntoTheSavedImageOnly) {
    // One pixel store, 32 bits deep as the screen, filled by the one copy
    // from the screen: no second bitmap and no store for a conversion of the
    // picture (the encoder converts each row as it reads it).
    fake.Calls.clear();
    CaptureWindow(window, true, dir.File("once.png"), "png");
    EXPECT_EQ(CallsNamed(fake.Calls, {"CreatePixelStore"}, support::TCallForm::WholeCall),
              (std::vector<std::string>{"CreatePixelStore(200,150,Bgrx32)"}));
    EXPECT_EQ(CallsNamed(fake.Calls, {"BitBlt"}).size(), 1u);
}

// A picture of many encoding segments is still one copy of the screen, made
// before the encoding: rows below the screen stay black without a copy, and
// the file holds the screen, also where a window crosses a segment's edge.
TEST_F(CaptureWindowTest, TallPngIsOneCopyOfTheScreen) {
    fake.ScreenRect = {0, 0, 400, 2500};
    TFakeWindow tall;
    tall.Title = "Tall";
    tall.Rect = {10, 100, 330, 2700};  // 2600 rows, the last 200 below the screen
    tall.Paint = [](int32_t x, int32_t y) { return RGB(x % 256, y % 256, (x * 7 + y * 3) % 256); };
    const WindowHandle handle = fake.AddWindow(tall);
    TFakeWindow across;  // over the edge between the third and fourth segment (rows 816 and 817)
    across.Title = "Across";
    across.Rect = {0, 880, 200, 960};
    across.Color = kBlue;
    fake.AddWindow(across);
    fake.Calls.clear();
    const std::string file = dir.File("tall.png");
    ASSERT_EQ(CaptureWindow(handle, true, file, "png"), TCaptureResult::Captured);

    EXPECT_EQ(CallsNamed(fake.Calls, {"GetWindowDC", "BitBlt", "ReleaseDC"}),
              (std::vector<std::string>{"GetWindowDC", "BitBlt", "ReleaseDC"}));
    const auto copies = CallsNamed(fake.Calls, {"BitBlt"}, support::TCallForm::WholeCall);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(copies[0].find(",0,0,320,2400," + std::to_string(fake.ScreenDC) + ",10,100,"), std::string::npos)
        << copies[0];

    TPNGImage loaded;
    loaded.LoadFromFile(file);
    ASSERT_EQ(loaded.Height(), 2600);
    int mismatches = 0;
    for (int32_t y = 0; y < 2600 && mismatches < 5; ++y)
        for (int32_t x = 0; x < 320 && mismatches < 5; ++x) {
            const TColor want = y + 100 < 2500 ? fake.ScreenPixel(10 + x, 100 + y) : RGB(0, 0, 0);
            if (PixelAt(loaded.ScanLine(y), x, loaded.BitsPerPixel()) != want) {
                ++mismatches;
                ADD_FAILURE() << "pixel " << x << "," << y;
            }
        }
    EXPECT_EQ(PixelAt(loaded.ScanLine(800), 5, loaded.BitsPerPixel()), kBlue);
}

TEST_F(CaptureWindowTest, DesktopGoesWholeToTheClipboard) {
    fake.ClipboardContents[1] = 0x1234;  // some text someone left there
    CaptureWindow(fake.GetDesktopWindow(), false, "", "");

    ASSERT_EQ(fake.ClipboardContents.size(), 1u);
    ASSERT_EQ(fake.ClipboardContents.count(CF_BITMAP), 1u);
    EXPECT_FALSE(fake.ClipboardOpen);
    const auto found = fake.DeviceBitmaps.find(fake.ClipboardContents[CF_BITMAP]);
    ASSERT_NE(found, fake.DeviceBitmaps.end());
    const fake::TFakeDeviceBitmap& copy = found->second;
    ASSERT_EQ(copy.Width, fake.ScreenRect.Right - fake.ScreenRect.Left);
    ASSERT_EQ(copy.Height, fake.ScreenRect.Bottom - fake.ScreenRect.Top);
    ASSERT_EQ(copy.BitsPerPixel, fake.ScreenBits);
    for (int32_t y = 0; y < copy.Height; y += 7)
        for (int32_t x = 0; x < copy.Width; x += 5)
            ASSERT_EQ(PixelAt(&copy.Bits[static_cast<size_t>(y) * copy.Stride], x, copy.BitsPerPixel),
                      fake.ScreenPixel(x, y))
                << x << "," << y;
}

TEST_F(CaptureWindowTest, ClosedWindowReturnsWithoutOutput) {
    fake.DestroyWindow(window);
    fake.Calls.clear();
    const std::string file = dir.File("gone.png");
    EXPECT_EQ(CaptureWindow(window, true, file, "png"), TCaptureResult::WindowClosed);
    EXPECT_EQ(CaptureWindow(window, false, "", "png"), TCaptureResult::WindowClosed);
    for (const std::string& call : fake.Calls) EXPECT_EQ(CallName(call), "IsWindow") << call;
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(fake.ClipboardContents.empty());
}

TEST_F(CaptureWindowTest, OnlyExactLowerCaseFormatsWriteAFile) {
    for (const char* format : {"PNG", "Bmp", "gif", ""}) {
        SCOPED_TRACE(format);
        const std::string file = dir.File(std::string("shot_") + format);
        fake.Calls.clear();
        CaptureWindow(window, true, file, format);
        EXPECT_EQ(CallsNamed(fake.Calls, {"BitBlt"}).size(), 1u);  // the copy is still taken
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST_F(CaptureWindowTest, FileThatCannotBeCreatedRaises) {
    for (const char* format : {"bmp", "png"}) {
        SCOPED_TRACE(format);
        const std::string file = dir.File("missing/shot." + std::string(format));
        EXPECT_THROW(CaptureWindow(window, true, file, format), EFCreateError);
        EXPECT_EQ(CallsNamed(fake.Calls, {"GetWindowDC"}).size(), CallsNamed(fake.Calls, {"ReleaseDC"}).size());
    }
}

TEST_F(CaptureWindowTest, LockedClipboardRaisesAndFreesTheCopy) {
    fake.ClipboardLocked = true;
    try {
        CaptureWindow(window, false, "", "png");
        FAIL() << "no error";
    } catch (const EClipboardException& e) {
        EXPECT_STREQ(e.what(), "Cannot open clipboard");
    }
    EXPECT_TRUE(fake.ClipboardContents.empty());
    // The copy made for the clipboard was not taken over, so it is gone
    // again, freed exactly once.
    EXPECT_TRUE(fake.DeviceBitmaps.empty());
    EXPECT_EQ(CallsNamed(fake.Calls, {"DeleteBitmap"}).size(), 1u);
}

TEST_F(CaptureWindowTest, EmptyRectangleRaisesInsteadOfWritingABrokenFile) {
    TFakeWindow flat;
    flat.Title = "Flat";
    flat.Rect = {10, 10, 10, 60};
    const WindowHandle h = fake.AddWindow(flat);
    const std::string file = dir.File("flat.png");
    EXPECT_THROW(CaptureWindow(h, true, file, "png"), EInvalidGraphicOperation);
    EXPECT_FALSE(std::filesystem::exists(file));
}

// --- the screen's edges, the visible bounds, every monitor, hung windows ------------

// A copy from the screen of what lies outside it is undefined on Windows
// (the fake gives magenta there, Wine gives an all-black picture). Only the
// part on the screen is copied; the rest of the picture stays black.
struct TEdgeCase {
    const char* name;
    TRect rect;
    size_t copies;  // BitBlt calls: none for a window wholly off-screen
};

void PrintTo(const TEdgeCase& c, std::ostream* os) {
    *os << c.name << ": (" << c.rect.Left << "," << c.rect.Top << ")-(" << c.rect.Right << "," << c.rect.Bottom
        << "), " << c.copies << " copies";
}

class CaptureEdgeTest : public CaptureWindowTest, public ::testing::WithParamInterface<TEdgeCase> {};

TEST_P(CaptureEdgeTest, OnlyThePartOnTheScreenIsCopied) {
    const TEdgeCase& c = GetParam();
    fake.UndefinedColor = RGB(255, 0, 255);
    fake.Window(window).Rect = c.rect;
    fake.BringWindowToTop(window);
    fake.Calls.clear();
    const std::string file = dir.File("edge.bmp");
    CaptureWindow(window, true, file, "bmp");
    EXPECT_EQ(CallsNamed(fake.Calls, {"BitBlt"}).size(), c.copies);

    TBitmap loaded;
    loaded.LoadFromFile(file);
    ASSERT_EQ(loaded.Width(), c.rect.Right - c.rect.Left);
    ASSERT_EQ(loaded.Height(), c.rect.Bottom - c.rect.Top);
    const TRect& s = fake.ScreenRect;
    int mismatches = 0;
    for (int32_t y = 0; y < loaded.Height() && mismatches < 5; ++y) {
        for (int32_t x = 0; x < loaded.Width() && mismatches < 5; ++x) {
            const int32_t sx = c.rect.Left + x, sy = c.rect.Top + y;
            const bool onScreen = sx >= s.Left && sx < s.Right && sy >= s.Top && sy < s.Bottom;
            const TColor want = onScreen ? fake.ScreenPixel(sx, sy) : 0;
            const TColor got = PixelAt(loaded.ScanLine(y), x, loaded.BitsPerPixel());
            if (got != want && ++mismatches)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " instead of " << want;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    ScreenEdges, CaptureEdgeTest,
    ::testing::Values(TEdgeCase{"PastTheLeftEdge", {-50, 40, 150, 190}, 1},
                      TEdgeCase{"PastTheBottomRightCorner", {560, 400, 760, 550}, 1},
                      // What a maximized window's rectangle looks like: beyond the screen on every side.
                      TEdgeCase{"LargerThanTheScreen", {-8, -8, 648, 488}, 1},
                      TEdgeCase{"WhollyOffScreen", {700, 500, 800, 560}, 0}),
    [](const ::testing::TestParamInfo<TEdgeCase>& info) { return std::string(info.param.name); });

// Windows 10 and 11 count invisible resize borders into the window
// rectangle (about 7 px left, right and bottom at 100% scaling); the
// compositor's frame bounds leave them out. Where it does not answer
// (Windows 7 without composition, Wine) the window rectangle is used.
TEST_F(CaptureWindowTest, VisibleBoundsComeFromTheCompositorWhenItAnswers) {
    struct Case {
        const char* name;
        bool compositor;
        std::optional<TRect> frame;
        TRect captured;
    };
    const TRect windowRect{50, 40, 250, 190};
    const TRect inset{57, 40, 243, 183};
    for (const Case& c : {Case{"frame bounds", true, inset, inset}, Case{"no compositor", false, inset, windowRect},
                          Case{"empty frame bounds", true, TRect{57, 40, 57, 40}, windowRect}}) {
        SCOPED_TRACE(c.name);
        fake.Compositor = c.compositor;
        fake.Window(window).FrameBounds = c.frame;
        const std::string file = dir.File(std::string(c.name) + ".bmp");
        CaptureWindow(window, true, file, "bmp");
        TBitmap loaded;
        loaded.LoadFromFile(file);
        ExpectScreenArea(loaded, c.captured);
    }
}

// Without a window the whole screen is every monitor: the virtual screen,
// from the leftmost to the rightmost monitor, black where no monitor is.
struct TMonitorCase {
    const char* name;
    std::vector<TRect> monitors;  // the first is the primary one, at (0,0)
    TRect all;
};

void PrintTo(const TMonitorCase& c, std::ostream* os) {
    *os << c.name << ": " << c.monitors.size() << " monitors, union (" << c.all.Left << "," << c.all.Top << ")-("
        << c.all.Right << "," << c.all.Bottom << ")";
}

class CaptureMonitorsTest : public CaptureWindowTest, public ::testing::WithParamInterface<TMonitorCase> {};

TEST_P(CaptureMonitorsTest, DesktopCoversTheUnionOfAllMonitors) {
    const TMonitorCase& c = GetParam();
    fake.UndefinedColor = RGB(255, 0, 255);
    fake.ScreenRect = c.monitors.front();
    fake.Monitors = c.monitors;
    // A window on each monitor but the primary one.
    for (size_t k = 1; k < c.monitors.size(); ++k) {
        TFakeWindow w;
        w.Title = "On monitor " + std::to_string(k);
        w.Rect = {c.monitors[k].Left + 10, c.monitors[k].Top + 10, c.monitors[k].Left + 110, c.monitors[k].Top + 60};
        w.Color = kRed;
        fake.AddWindow(w);
    }
    const std::string file = dir.File("all.bmp");
    CaptureWindow(fake.GetDesktopWindow(), true, file, "bmp");

    TBitmap loaded;
    loaded.LoadFromFile(file);
    ASSERT_EQ(loaded.Width(), c.all.Right - c.all.Left);
    ASSERT_EQ(loaded.Height(), c.all.Bottom - c.all.Top);
    int mismatches = 0;
    for (int32_t y = 0; y < loaded.Height() && mismatches < 5; y += 3) {
        for (int32_t x = 0; x < loaded.Width() && mismatches < 5; x += 3) {
            const int32_t sx = c.all.Left + x, sy = c.all.Top + y;
            bool onMonitor = false;
            for (const TRect& m : c.monitors)
                onMonitor = onMonitor || (sx >= m.Left && sx < m.Right && sy >= m.Top && sy < m.Bottom);
            const TColor want = onMonitor ? fake.ScreenPixel(sx, sy) : 0;
            const TColor got = PixelAt(loaded.ScanLine(y), x, loaded.BitsPerPixel());
            if (got != want && ++mismatches)
                ADD_FAILURE() << "pixel " << sx << "," << sy << ": " << std::hex << got << " instead of " << want;
        }
    }
    // The windows on the other monitors are in the picture.
    for (size_t k = 1; k < c.monitors.size(); ++k)
        EXPECT_EQ(PixelAt(loaded.ScanLine(c.monitors[k].Top + 20 - c.all.Top), c.monitors[k].Left + 20 - c.all.Left,
                          loaded.BitsPerPixel()),
                  kRed);
}

INSTANTIATE_TEST_SUITE_P(
    Monitors, CaptureMonitorsTest,
    ::testing::Values(TMonitorCase{"SideBySide", {{0, 0, 640, 480}, {640, 0, 1440, 600}}, {0, 0, 1440, 600}},
                      TMonitorCase{"LeftOfThePrimary", {{0, 0, 640, 480}, {-800, 100, 0, 700}}, {-800, 0, 640, 700}}),
    [](const ::testing::TestParamInfo<TMonitorCase>& info) { return std::string(info.param.name); });

// A program that does not answer would hold UpdateWindow and RedrawWindow
// with RDW_UPDATENOW for as long as it hangs; it is copied as the screen
// shows it, after one probe of 250 ms.
TEST_F(CaptureWindowTest, HungWindowIsCopiedWithoutTheRepaint) {
    fake.Window(window).HungFor = 10000;
    fake.Calls.clear();
    const std::string file = dir.File("hung.png");
    CaptureWindow(window, true, file, "png");
    EXPECT_EQ(CallsNamed(fake.Calls, {"SendMessageTimeoutA"}, support::TCallForm::WholeCall),
              (std::vector<std::string>{"SendMessageTimeoutA(" + std::to_string(window) + ",0x0,0x2,250)"}));
    EXPECT_TRUE(CallsNamed(fake.Calls, {"InvalidateRect", "UpdateWindow", "RedrawWindow"}).empty());
    EXPECT_EQ(fake.Clock, 250u);
    TPNGImage loaded;
    loaded.LoadFromFile(file);
    ExpectScreenArea(loaded, {50, 40, 250, 190});
}

// On Windows a repaint with RDW_UPDATENOW, UpdateWindow and PrintWindow
// wait on every thread they paint with, and RDW_ALLCHILDREN on the desktop
// reaches every program's windows: one program that is "Not Responding"
// would freeze the capture (Wine paints only the caller's own windows at
// once, so it cannot show this). The fake keeps every synchronous call that
// met a hung thread; none may be made, whatever hangs.
struct THangCase {
    const char* name;
    bool hungTarget, hungChild, hungOther;  // the target, a child of it on its own thread, another program
    bool wholeScreen;
    bool drawItself;
};

void PrintTo(const THangCase& c, std::ostream* os) { *os << c.name; }

class CaptureHangTest : public CaptureWindowTest, public ::testing::WithParamInterface<THangCase> {};

TEST_P(CaptureHangTest, NoCallWaitsOnAHungThread) {
    const THangCase& c = GetParam();
    TFakeWindow child;
    child.Title = "Child";
    child.Parent = window;
    child.ThreadId = 21;
    child.Rect = {60, 50, 100, 80};
    child.HungFor = c.hungChild ? 10000 : 0;
    fake.AddWindow(child);
    TFakeWindow other;
    other.Title = "Not Responding";
    other.ThreadId = 22;
    other.Rect = {400, 300, 500, 400};
    other.HungFor = c.hungOther ? 10000 : 0;
    fake.AddWindow(other);
    fake.Window(window).ThreadId = 20;
    fake.Window(window).HungFor = c.hungTarget ? 10000 : 0;
    // The old whole-screen repaint is such a wait, as the fake counts it.
    if (c.hungOther) {
        fake.RedrawWindow(fake.Desktop, nullptr, 0, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
        ASSERT_EQ(fake.HungWaits.size(), 1u);
        fake.HungWaits.clear();
    }
    fake.Clock = 0;
    fake.Calls.clear();

    int fallbacks = 0;
    const TDrawItself request{[&fallbacks](TScreenFallback) { ++fallbacks; }};
    const WindowHandle target = c.wholeScreen ? fake.Desktop : window;
    EXPECT_EQ(CaptureWindow(target, true, dir.File("hang.png"), "png", c.drawItself ? &request : nullptr),
              TCaptureResult::Captured);
    EXPECT_TRUE(fake.HungWaits.empty()) << fake.HungWaits.front();
    EXPECT_LE(fake.Clock, 3 * 250u) << "bounded probes only";
    if (c.wholeScreen) {
        EXPECT_TRUE(CallsNamed(fake.Calls, {"InvalidateRect", "UpdateWindow", "RedrawWindow", "SendMessageTimeoutA"})
                        .empty())
            << "the whole screen is copied as it is shown";
    }
    EXPECT_EQ(fallbacks, c.drawItself && c.hungTarget ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Hangs, CaptureHangTest,
    ::testing::Values(THangCase{"HungTarget", true, false, false, false, false},
                      THangCase{"HungTargetDrawingItself", true, false, false, false, true},
                      THangCase{"HungChildOfAnsweringTarget", false, true, false, false, false},
                      THangCase{"HungChildOfTargetDrawingItself", false, true, false, false, true},
                      THangCase{"HungOtherProgramWholeScreen", false, false, true, true, false},
                      THangCase{"HungOtherProgramWindow", false, false, true, false, false}),
    [](const ::testing::TestParamInfo<THangCase>& info) { return std::string(info.param.name); });

// Only a probe that runs out of time means a hang. A window of a higher
// integrity level refuses this program's messages at once
// (ERROR_ACCESS_DENIED); it is repainted as any other, which costs no wait.
TEST_F(CaptureWindowTest, WindowThatRefusesMessagesIsNotTakenForHung) {
    fake.Window(window).RefusesMessages = true;
    fake.Calls.clear();
    EXPECT_EQ(CaptureWindow(window, true, dir.File("refused.bmp"), "bmp"), TCaptureResult::Captured);
    EXPECT_EQ(CallsNamed(fake.Calls, {"SendMessageTimeoutA", "RedrawWindow"}),
              (std::vector<std::string>{"SendMessageTimeoutA", "RedrawWindow", "SendMessageTimeoutA"}));
    EXPECT_EQ(fake.Clock, 0u);
}

// A maximized window reaches 8 px past its monitor's work area on every side
// (Windows places the resize borders outside; programs that draw their own
// frame, such as browsers, report them in their frame bounds too). Only the
// work area is its own: past it lie the taskbar and the next monitor.
TEST_F(CaptureWindowTest, MaximizedWindowIsCapturedAtItsMonitorsWorkArea) {
    fake.ScreenRect = {0, 0, 640, 480};
    fake.Monitors = {{0, 0, 640, 480}, {640, 0, 1280, 480}};
    fake.MonitorDetails[0].Work = TRect{0, 0, 640, 450};  // a taskbar at the bottom of each
    fake.MonitorDetails[1].Work = TRect{640, 0, 1280, 450};
    TFakeWindow neighbour;  // on the first monitor, touching the second
    neighbour.Title = "Neighbour";
    neighbour.Rect = {600, 0, 640, 480};
    neighbour.Color = kBlue;
    fake.AddWindow(neighbour);
    TFakeWindow editor;
    editor.Title = "Editor";
    editor.Rect = {632, -8, 1288, 458};
    editor.Maximized = true;
    editor.Paint = [](int32_t x, int32_t y) { return RGB(x % 256, y % 256, 7); };
    const WindowHandle maximized = fake.AddWindow(editor);
    for (const bool compositor : {false, true}) {
        SCOPED_TRACE(compositor ? "frame bounds" : "window rectangle");
        fake.Compositor = compositor;
        const std::string file = dir.File(compositor ? "frame.bmp" : "rect.bmp");
        EXPECT_EQ(CaptureWindow(maximized, true, file, "bmp"), TCaptureResult::Captured);
        TBitmap loaded;
        loaded.LoadFromFile(file);
        ExpectScreenArea(loaded, {640, 0, 1280, 450});
    }
    TRect listed;
    ASSERT_TRUE(CaptureRectangle(maximized, listed));
    EXPECT_TRUE(SameRect(listed, TRect{640, 0, 1280, 450}));
}

// The clipboard's bitmap is offered by Windows in a 32-bit form too, whose
// fourth byte readers take as opacity; a screen copy leaves it 0, which
// pastes as an invisible picture in programs that honour it.
TEST_F(CaptureWindowTest, ClipboardPictureIsOpaque) {
    for (const WindowHandle target : {window, fake.Desktop}) {
        ASSERT_EQ(CaptureWindow(target, false, "", ""), TCaptureResult::Captured);
        const fake::TFakeDeviceBitmap& copy = fake.DeviceBitmaps.at(fake.ClipboardContents.at(CF_BITMAP));
        ASSERT_EQ(copy.BitsPerPixel, 32);
        size_t transparent = 0;
        for (int32_t y = 0; y < copy.Height; ++y)
            for (int32_t x = 0; x < copy.Width; ++x)
                transparent += copy.Bits[static_cast<size_t>(y) * copy.Stride + 4 * static_cast<size_t>(x) + 3] != 0xFF;
        EXPECT_EQ(transparent, 0u);
    }
}

// A screen copy that fails is reported, not written as a black picture, and
// the screen's context is still given back. Windows refuses the copy while
// the session is locked or a UAC prompt shows the secure desktop: the error
// is of its own kind, which a series of pictures can tell from others.
class TFailingCopyPlatform : public TFakePlatform {
public:
    bool BitBlt(DCHandle, int32_t, int32_t, int32_t, int32_t, DCHandle, int32_t, int32_t, uint32_t) override {
        Calls.push_back("BitBlt(failed)");
        return false;
    }
};

TEST(CaptureWindowFailure, FailedScreenCopyRaisesAndReleasesTheContext) {
    TFailingCopyPlatform fake;
    SetPlatform(&fake);
    TFakeWindow w;
    w.Title = "W";
    w.Rect = {0, 0, 30, 20};
    const WindowHandle h = fake.AddWindow(w);
    TTempDir dir;
    const std::string file = dir.File("black.png");
    EXPECT_THROW(CaptureWindow(h, true, file, "png"), EScreenUnavailable);
    SetPlatform(nullptr);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(CallsNamed(fake.Calls, {"GetWindowDC", "BitBlt", "ReleaseDC"}),
              (std::vector<std::string>{"GetWindowDC", "BitBlt", "ReleaseDC"}));
}

}  // namespace
}  // namespace pg
