// End to end under Wine: what pixgrab writes for a capture (PNG, BMP, the
// clipboard), read back with libpng or a plain BMP reader and compared with
// what winhost painted; covered windows, -activate, the directory and name
// rules, and errors that end the run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include "E2eCapture.h"
#include "WineHarness.h"

namespace pg::e2e {
namespace {

const std::string kClosing = std::string("Seems everything ok ? if not - contact ") + PIXGRAB_SUPPORT_CONTACT;

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

// An uncompressed 24- or 32-bit BMP; bitCount and bottomUp report its layout.
bool DecodeBmp(const std::string& file, TImage& image, int& bitCount, bool& bottomUp, std::string& error) {
    const std::vector<uint8_t> b = ReadFileBytes(file);
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') {
        error = "not a BMP file (" + std::to_string(b.size()) + " bytes)";
        return false;
    }
    const uint32_t offset = Le32(b, 10);
    const int32_t width = static_cast<int32_t>(Le32(b, 18));
    const int32_t height = static_cast<int32_t>(Le32(b, 22));
    bitCount = b[28] | (b[29] << 8);
    const uint32_t compression = Le32(b, 30);
    if ((bitCount != 24 && bitCount != 32) || compression != 0 || width <= 0 || height == 0) {
        error = "unexpected layout: bits " + std::to_string(bitCount) + " compression " + std::to_string(compression);
        return false;
    }
    bottomUp = height > 0;
    image.Width = width;
    image.Height = bottomUp ? height : -height;
    const size_t stride = ((static_cast<size_t>(width) * bitCount + 31) / 32) * 4;
    if (b.size() < offset + stride * image.Height) {
        error = "file too short";
        return false;
    }
    image.Pixels.resize(static_cast<size_t>(width) * image.Height);
    for (int y = 0; y < image.Height; ++y) {
        const uint8_t* row = &b[offset + stride * (bottomUp ? image.Height - 1 - y : y)];
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = row + x * (bitCount / 8);
            image.Pixels[static_cast<size_t>(y) * width + x] = (uint32_t{p[2]} << 16) | (p[1] << 8) | p[0];
        }
    }
    return true;
}

// The clipboard's bitmap, written to dir/clip.bmp by clipread and read back.
bool ReadClipboard(const std::string& dir, TImage& image, std::string& error) {
    const TRunResult read = RunWine(HelperExe("clipread"), {WinPath(dir + "/clip.bmp")});
    if (read.ExitCode != 0) {
        error = "clipread: " + read.Describe();
        return false;
    }
    int bits = 0;
    bool bottomUp = false;
    return DecodeBmp(dir + "/clip.bmp", image, bits, bottomUp, error);
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

constexpr uint32_t kFill = 0x20C040;
constexpr uint32_t kCorner = 0xE01020;
constexpr uint32_t kCover = 0x2040D0;

class CaptureOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        PG_REQUIRE_WINE();
        dir = MakeTempDir("capture");
    }
    std::string dir;
};

// --- the three outputs -------------------------------------------------------------

TEST_F(CaptureOutputTest, PngHoldsExactlyTheWindowRectangle) {
    TWindowRecipe recipe = Popup("pg capture png", 130, 110, 240, 160, kFill);
    recipe.Corner = kCorner;
    recipe.CornerSize = 24;
    TWinHost host({recipe});
    ASSERT_TRUE(host.Ok()) << host.Error();

    const TRunResult run = RunPixgrab({"-c", "-w", "pg capture png", "-tf", "-fn", "shot"}, dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    EXPECT_EQ(run.Lines().back(), kClosing);
    TImage image;
    std::string error;
    ASSERT_TRUE(DecodePng(dir + "/shot.png", image, error)) << error;
    ASSERT_EQ(image.Width, 240);
    ASSERT_EQ(image.Height, 160);
    EXPECT_AREA(image, 0, 0, 24, 24, kCorner);     // the corner square: top-left, so not upside down
    EXPECT_AREA(image, 24, 0, 240, 160, kFill);
    EXPECT_AREA(image, 0, 24, 24, 160, kFill);
}

TEST_F(CaptureOutputTest, FramedWindowKeepsItsFrameAndClientArea) {
    TWindowRecipe recipe = TWindowRecipe::Titled("pg capture framed");
    recipe.X = 90;
    recipe.Y = 80;
    recipe.Width = 300;
    recipe.Height = 220;
    recipe.Color = kFill;
    recipe.Corner = kCorner;
    recipe.CornerSize = 20;
    TWinHost host({recipe});
    ASSERT_TRUE(host.Ok()) << host.Error();
    TRect rect;
    ASSERT_TRUE(WindowRect(host, 0, rect));

    const TRunResult run = RunPixgrab({"-c", "-w", "pg capture framed", "-tf", "-fn", "framed"}, dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    TImage image;
    std::string error;
    ASSERT_TRUE(DecodePng(dir + "/framed.png", image, error)) << error;
    ASSERT_EQ(image.Width, rect.Right - rect.Left);
    ASSERT_EQ(image.Height, rect.Bottom - rect.Top);
    // The client area's interior is the fill; the corner square sits at its
    // top-left, below the title bar and inside the frame.
    EXPECT_AREA(image, image.Width / 3, image.Height / 2, image.Width * 2 / 3, image.Height * 3 / 4, kFill);
    int cornerX = -1, cornerY = -1;
    for (int y = 0; y < 80 && cornerX < 0; ++y)
        for (int x = 0; x < 40; ++x)
            if (image.At(x, y) == kCorner) {
                cornerX = x;
                cornerY = y;
                break;
            }
    ASSERT_GE(cornerX, 0) << "no corner square near the top-left";
    EXPECT_AREA(image, cornerX, cornerY, cornerX + 20, cornerY + 20, kCorner);
    EXPECT_EQ(image.At(cornerX + 20, cornerY + 20), kFill);
}

TEST_F(CaptureOutputTest, BmpHasTheScreenDepthAndRowsBottomUp) {
    TWindowRecipe recipe = Popup("pg capture bmp", 150, 120, 201, 99, kFill);  // odd sizes: row padding
    recipe.Corner = kCorner;
    recipe.CornerSize = 10;
    TWinHost host({recipe});
    ASSERT_TRUE(host.Ok()) << host.Error();

    const TRunResult run = RunPixgrab({"-c", "-w", "pg capture bmp", "-tf", "-fn", "shot", "-ff", "bmp"}, dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    EXPECT_TRUE(Contains(run.Lines(), "Will write to file shot.bmp")) << run.Describe();
    TImage image;
    int bits = 0;
    bool bottomUp = false;
    std::string error;
    ASSERT_TRUE(DecodeBmp(dir + "/shot.bmp", image, bits, bottomUp, error)) << error;
    EXPECT_EQ(bits, 32);  // Xvfb at depth 24 is a 32-bit screen to Windows programs
    EXPECT_TRUE(bottomUp);
    ASSERT_EQ(image.Width, 201);
    ASSERT_EQ(image.Height, 99);
    EXPECT_AREA(image, 0, 0, 10, 10, kCorner);
    EXPECT_AREA(image, 10, 0, 201, 99, kFill);
    EXPECT_AREA(image, 0, 10, 10, 99, kFill);
}

TEST_F(CaptureOutputTest, ClipboardGetsTheWindowAsBitmap) {
    TWindowRecipe recipe = Popup("pg capture clip", 170, 140, 180, 130, kFill);
    recipe.Corner = kCorner;
    recipe.CornerSize = 16;
    TWinHost host({recipe});
    ASSERT_TRUE(host.Ok()) << host.Error();

    const TRunResult run = RunPixgrab({"-c", "-w", "pg capture clip"}, dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    EXPECT_EQ(run.Lines().back(), kClosing);
    EXPECT_TRUE(std::filesystem::is_empty(dir));  // no file in clipboard mode
    TImage image;
    std::string error;
    ASSERT_TRUE(ReadClipboard(dir, image, error)) << error;
    ASSERT_EQ(image.Width, 180);
    ASSERT_EQ(image.Height, 130);
    EXPECT_AREA(image, 0, 0, 16, 16, kCorner);
    EXPECT_AREA(image, 16, 0, 180, 130, kFill);
    EXPECT_AREA(image, 0, 16, 16, 130, kFill);
}

// The clipboard's bitmap read back in its 32-bit form: programs that honour
// the fourth byte as opacity (on Windows it is what the copy left: 0) must
// get an opaque picture.
TEST_F(CaptureOutputTest, ClipboardPictureIsOpaque) {
    TWinHost host({Popup("pg capture opaque", 170, 140, 120, 90, kFill)});
    ASSERT_TRUE(host.Ok()) << host.Error();
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-c", "-w", "pg capture opaque"},
                                                  std::vector<std::string>{"-c"}}) {
        const TRunResult run = RunPixgrab(args, dir);
        ASSERT_EQ(run.ExitCode, 0) << run.Describe();
        const TRunResult read = RunWine(HelperExe("clipread"), {WinPath(dir + "/alpha.bmp")});
        ASSERT_EQ(read.ExitCode, 0) << read.Describe();
        const std::vector<uint8_t> b = ReadFileBytes(dir + "/alpha.bmp");
        ASSERT_GE(b.size(), 54u);
        ASSERT_EQ(b[28], 32) << "the 32-bit form";
        const size_t offset = Le32(b, 10), width = Le32(b, 18), height = Le32(b, 22);
        ASSERT_EQ(b.size(), offset + width * height * 4);
        size_t transparent = 0;
        for (size_t k = offset + 3; k < b.size(); k += 4) transparent += b[k] != 0xFF;
        EXPECT_EQ(transparent, 0u) << "of " << width * height << " pixels";
    }
}

TEST_F(CaptureOutputTest, CoveredPartShowsTheCoveringWindow) {
    // The second window is created later and lies on top of the first one's
    // bottom-right corner: (250,180) is (150,80) inside the first.
    TWinHost host({Popup("pg capture under", 100, 100, 200, 150, kFill),
                   Popup("pg capture over", 250, 180, 150, 120, kCover)});
    ASSERT_TRUE(host.Ok()) << host.Error();
    host.Command("activate 1");

    const TRunResult run = RunPixgrab({"-c", "-w", "pg capture under", "-tf", "-fn", "under"}, dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    TImage image;
    std::string error;
    ASSERT_TRUE(DecodePng(dir + "/under.png", image, error)) << error;
    ASSERT_EQ(image.Width, 200);
    ASSERT_EQ(image.Height, 150);
    EXPECT_AREA(image, 150, 80, 200, 150, kCover);
    EXPECT_AREA(image, 0, 0, 150, 150, kFill);
    EXPECT_AREA(image, 150, 0, 200, 80, kFill);
}

// --- activation ------------------------------------------------------------------------

TEST_F(CaptureOutputTest, ActivateRestoresAMinimizedWindowAndGivesTheForegroundBack) {
    TWindowRecipe target = TWindowRecipe::Titled("pg capture minimized");
    target.X = 120;
    target.Y = 100;
    target.Width = 260;
    target.Height = 200;
    target.Color = kFill;
    target.Minimized = true;
    TWinHost host({target, TWindowRecipe::Titled("pg capture front")});
    ASSERT_TRUE(host.Ok()) << host.Error();
    host.Command("activate 1");
    const std::string front = host.Command("foreground");
    ASSERT_EQ(front, std::to_string(host.Handle(1)));
    ASSERT_NE(host.Command("state 0").find("minimized=1"), std::string::npos);

    const TRunResult run =
        RunPixgrab({"-c", "-w", "pg capture minimized", "-tf", "-fn", "restored", "-activate"}, dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    EXPECT_EQ(run.Lines().back(), kClosing);

    const std::string state = host.Command("state 0");
    EXPECT_NE(state.find("minimized=0"), std::string::npos) << state;
    EXPECT_NE(state.find("maximized=0"), std::string::npos) << state;
    EXPECT_EQ(host.Command("foreground"), front);
    // The capture was taken of the restored window: its normal rectangle.
    // (Without a window manager, Wine leaves the X stacking of a window it
    // restores from the minimized state alone, so the pixels are checked in
    // the next test, with a window that is only covered.)
    TRect rect;
    ASSERT_TRUE(WindowRect(host, 0, rect));
    EXPECT_EQ(rect.Right - rect.Left, 260);
    TImage image;
    std::string error;
    ASSERT_TRUE(DecodePng(dir + "/restored.png", image, error)) << error;
    EXPECT_EQ(image.Width, rect.Right - rect.Left);
    EXPECT_EQ(image.Height, rect.Bottom - rect.Top);
}

TEST_F(CaptureOutputTest, ActivateRaisesACoveredWindowForTheCopyOnly) {
    TWindowRecipe target = TWindowRecipe::Titled("pg capture behind");
    target.X = 120;
    target.Y = 100;
    target.Width = 260;
    target.Height = 200;
    target.Color = kFill;
    TWindowRecipe cover = TWindowRecipe::Titled("pg capture in front");
    cover.X = 100;
    cover.Y = 90;
    cover.Width = 320;
    cover.Height = 240;
    cover.Color = kCover;
    TWinHost host({target, cover});
    ASSERT_TRUE(host.Ok()) << host.Error();
    host.Command("activate 1");
    const std::string front = host.Command("foreground");
    ASSERT_EQ(front, std::to_string(host.Handle(1)));

    // Without -activate the copy shows the window in front.
    TRunResult run = RunPixgrab({"-c", "-w", "pg capture behind", "-tf", "-fn", "covered"}, dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    TImage image;
    std::string error;
    ASSERT_TRUE(DecodePng(dir + "/covered.png", image, error)) << error;
    EXPECT_AREA(image, image.Width / 3, image.Height / 2, image.Width * 2 / 3, image.Height * 3 / 4, kCover);

    // With it the target is on top for the copy, and the window that was in
    // front gets the foreground back afterwards.
    run = RunPixgrab({"-c", "-w", "pg capture behind", "-tf", "-fn", "raised", "-activate"}, dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    ASSERT_TRUE(DecodePng(dir + "/raised.png", image, error)) << error;
    EXPECT_AREA(image, image.Width / 3, image.Height / 2, image.Width * 2 / 3, image.Height * 3 / 4, kFill);
    EXPECT_EQ(host.Command("foreground"), front);
    const std::vector<intptr_t> order = host.TopLevelOrder();
    const auto at = [&](size_t k) { return std::find(order.begin(), order.end(), host.Handle(k)) - order.begin(); };
    EXPECT_LT(at(1), at(0)) << "the front window is above the target again";
}

TEST_F(CaptureOutputTest, NoSuchWindowTakesTheWholeScreenWithoutActivation) {
    TWinHost host({Popup("pg capture bystander", 200, 150, 120, 90, kFill),
                   Popup("pg capture front2", 400, 300, 100, 80, kCover)});
    ASSERT_TRUE(host.Ok()) << host.Error();
    host.Command("activate 1");
    const std::string front = host.Command("foreground");

    const TRunResult run = RunPixgrab({"-c", "-w", "nosuchwindow", "-activate", "-tf", "-fn", "all"}, dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    const std::vector<std::string> lines = run.Lines();
    EXPECT_TRUE(Contains(lines, "Sorry, window not found \"nosuchwindow\" (check name spelling?)")) << run.Describe();
    EXPECT_TRUE(Contains(lines, "Will capture all screen.")) << run.Describe();
    EXPECT_EQ(host.Command("foreground"), front);
    TImage image;
    std::string error;
    ASSERT_TRUE(DecodePng(dir + "/all.png", image, error)) << error;
    ASSERT_GE(image.Width, 500);
    ASSERT_GE(image.Height, 380);
    EXPECT_AREA(image, 200, 150, 320, 240, kFill);
    EXPECT_AREA(image, 400, 300, 500, 380, kCover);
}

// --- screen edges, state kept, hung and busy programs ----------------------------------

// The size of the screen, from a whole-screen capture.
bool ScreenSize(const std::string& dir, int& width, int& height) {
    const TRunResult run = RunPixgrab({"-c", "-tf", "-fn", "screen"}, dir);
    TImage image;
    std::string error;
    if (run.ExitCode != 0 || !DecodePng(dir + "/screen.png", image, error)) return false;
    width = image.Width;
    height = image.Height;
    return true;
}

// Milliseconds a run took, Wine's start included.
template <typename Run>
long long Milliseconds(Run run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Windows reaching past the screen's edges: the part on the screen holds the
// window's pixels, the rest is black (it used to be all black under Wine).
TEST_F(CaptureOutputTest, WindowsPastTheScreenEdgeKeepTheirVisiblePart) {
    int screenW = 0, screenH = 0;
    ASSERT_TRUE(ScreenSize(dir, screenW, screenH));
    struct Case {
        const char* title;
        int x, y, w, h;
    };
    const Case cases[] = {
        {"pg edge left", -50, 200, 200, 100},
        {"pg edge corner", screenW - 74, screenH - 68, 200, 150},
        {"pg edge larger", -20, -10, screenW + 60, screenH + 30},  // a window sized past the screen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TWinHost host({Popup(c.title, c.x, c.y, c.w, c.h, kFill)});
        ASSERT_TRUE(host.Ok()) << host.Error();
        std::string name = std::string(c.title).substr(3);
        std::replace(name.begin(), name.end(), ' ', '_');
        const TRunResult run = RunPixgrab({"-c", "-w", c.title, "-tf", "-fn", name}, dir);
        ASSERT_EQ(run.ExitCode, 0) << run.Describe();
        TImage image;
        std::string error;
        ASSERT_TRUE(DecodePng(dir + "/" + name + ".png", image, error)) << error;
        ASSERT_EQ(image.Width, c.w);
        ASSERT_EQ(image.Height, c.h);
        const int left = std::max(0, -c.x), top = std::max(0, -c.y);
        const int right = std::min(c.w, screenW - c.x), bottom = std::min(c.h, screenH - c.y);
        EXPECT_AREA(image, left, top, right, bottom, kFill);
        EXPECT_AREA(image, 0, 0, left, c.h, 0x000000);
        EXPECT_AREA(image, right, 0, c.w, c.h, 0x000000);
        EXPECT_AREA(image, 0, 0, c.w, top, 0x000000);
        EXPECT_AREA(image, 0, bottom, c.w, c.h, 0x000000);
    }
}

// A maximized window's capture holds its pixels: its visible bounds, which
// stay on its monitor's work area, whether its rectangle lies there (Wine 8)
// or reaches 8 px past it on every side (Windows 10 and 11, played here by a
// window that places itself so). "-activate" leaves it maximized, and the
// window that gets the foreground back (maximized too, as a terminal often
// is) keeps its rectangle.
TEST_F(CaptureOutputTest, ActivateKeepsMaximizedWindowsMaximized) {
    for (const int overhang : {0, 8}) {
        SCOPED_TRACE("overhang " + std::to_string(overhang));
        TWindowRecipe target = TWindowRecipe::Titled("pg capture maximized");
        target.Color = kFill;
        target.Maximized = true;
        target.Overhang = overhang;
        TWindowRecipe front = TWindowRecipe::Titled("pg capture front maximized");
        front.Color = kCover;
        front.Maximized = true;
        TWinHost host({target, front});
        ASSERT_TRUE(host.Ok()) << host.Error();
        host.Command("activate 1");
        const std::string frontHandle = host.Command("foreground");
        ASSERT_EQ(frontHandle, std::to_string(host.Handle(1)));
        const std::string frontBefore = host.Command("state 1");
        ASSERT_NE(frontBefore.find("maximized=1"), std::string::npos) << frontBefore;

        const std::string name = "maxed" + std::to_string(overhang);
        const TRunResult run = RunPixgrab({"-c", "-w", "pg capture maximized", "-tf", "-fn", name, "-activate"}, dir);
        ASSERT_EQ(run.ExitCode, 0) << run.Describe();
        const std::string targetAfter = host.Command("state 0");
        EXPECT_NE(targetAfter.find("maximized=1"), std::string::npos) << targetAfter;
        EXPECT_EQ(host.Command("state 1"), frontBefore);
        EXPECT_EQ(host.Command("foreground"), frontHandle);

        TRect window, shown;
        ASSERT_TRUE(WindowRect(host, 0, window));
        if (overhang > 0) {
            TRect work;
            ASSERT_TRUE(WorkArea(host, 0, work));
            ASSERT_TRUE(window.Left < work.Left && window.Top < work.Top && window.Right > work.Right &&
                        window.Bottom > work.Bottom)
                << targetAfter << ": placed past its work area";
        }
        ASSERT_TRUE(MaximizedCaptureRect(host, 0, shown));
        TImage image;
        std::string error;
        ASSERT_TRUE(DecodePng(dir + "/" + name + ".png", image, error)) << error;
        ASSERT_EQ(image.Width, shown.Right - shown.Left);
        ASSERT_EQ(image.Height, shown.Bottom - shown.Top);
        EXPECT_AREA(image, image.Width / 3, image.Height / 2, image.Width * 2 / 3, image.Height * 3 / 4, kFill);
    }
}

// A paint handler that fills the window white, waits 300 ms and only then
// paints: BeginPaint emptied the update region before the white, so an empty
// region does not mean painted. The capture waits until the window's thread
// answers again, back from its handler, and a frame more: the picture holds
// what the window painted, no white.
TEST_F(CaptureOutputTest, SlowPainterIsCapturedPainted) {
    TWindowRecipe slow = Popup("pg capture slow painter", 150, 120, 200, 150, kFill);
    slow.SlowPaintMs = 300;
    slow.OwnThread = true;
    TWinHost host({slow});
    ASSERT_TRUE(host.Ok()) << host.Error();
    const TRunResult run = RunPixgrab({"-c", "-w", "pg capture slow painter", "-tf", "-fn", "slow"}, dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    TImage image;
    std::string error;
    ASSERT_TRUE(DecodePng(dir + "/slow.png", image, error)) << error;
    ASSERT_EQ(image.Width, 200);
    ASSERT_EQ(image.Height, 150);
    EXPECT_AREA(image, 0, 0, 200, 150, kFill);
}

// A program that hangs for 20 s holds pixgrab for none of it, with or
// without "-activate": the window is copied as the screen shows it.
TEST_F(CaptureOutputTest, HungWindowIsCapturedWithoutWaitingForIt) {
    TWindowRecipe hung = Popup("pg capture hung", 150, 130, 220, 140, kFill);
    hung.HangSeconds = 20;
    TWinHost host({hung});
    ASSERT_TRUE(host.Ok()) << host.Error();
    for (const bool activate : {false, true}) {
        SCOPED_TRACE(activate ? "-activate" : "no -activate");
        const std::string name = activate ? "hung_activated" : "hung";
        std::vector<std::string> args = {"-c", "-w", "pg capture hung", "-tf", "-fn", name};
        if (activate) args.push_back("-activate");
        TRunResult run;
        const long long ms = Milliseconds([&] { run = RunPixgrab(args, dir, 15000); });
        ASSERT_EQ(run.ExitCode, 0) << run.Describe();
        EXPECT_LT(ms, 3000);
        TImage image;
        std::string error;
        ASSERT_TRUE(DecodePng(dir + "/" + name + ".png", image, error)) << error;
        EXPECT_EQ(image.Width, 220);
        EXPECT_EQ(image.Height, 140);
    }
}

// A picture is one moment of the screen. A window that fills its client area
// with a new solid colour about every millisecond comes out in exactly one
// colour, by window and as the whole screen, in PNG and in BMP; a picture
// pieced together from several copies shows bands of several colours every
// time. Wine itself now and then puts a window's new pixels on the X screen
// in parts (the X server reads them from shared memory while the next colour
// is drawn), so the screen can show two colours at the moment of the copy:
// each case gets up to three runs to see one colour.
TEST_F(CaptureOutputTest, FlickeringWindowComesOutInOneColour) {
    constexpr int kLeft = 40, kTop = 30, kWidth = 400, kHeight = 300;  // two encoding segments' worth of rows
    TWindowRecipe recipe = Popup("pg capture flicker", kLeft, kTop, kWidth, kHeight, kFill);
    recipe.Flicker = true;
    TWinHost host({recipe});
    ASSERT_TRUE(host.Ok()) << host.Error();
    struct Case {
        const char* name;
        bool wholeScreen;
        const char* format;
    };
    for (const Case& c : {Case{"window_png", false, "png"}, Case{"window_bmp", false, "bmp"},
                          Case{"screen_png", true, "png"}, Case{"screen_bmp", true, "bmp"}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-c", "-tf", "-fn", c.name, "-ff", c.format};
        if (!c.wholeScreen) args.insert(args.begin() + 1, {"-w", "pg capture flicker"});
        const int left = c.wholeScreen ? kLeft : 0, top = c.wholeScreen ? kTop : 0;
        std::set<uint32_t> colours;
        for (int attempt = 0; attempt < 3 && colours.size() != 1; ++attempt) {
            const TRunResult run = RunPixgrab(args, dir);
            ASSERT_EQ(run.ExitCode, 0) << run.Describe();
            TImage image;
            std::string error;
            const std::string file = dir + "/" + c.name + "." + c.format;
            int bits = 0;
            bool bottomUp = false;
            ASSERT_TRUE(std::string(c.format) == "png" ? DecodePng(file, image, error)
                                                       : DecodeBmp(file, image, bits, bottomUp, error))
                << error;
            ASSERT_GE(image.Width, left + kWidth);
            ASSERT_GE(image.Height, top + kHeight);
            colours.clear();
            for (int y = top; y < top + kHeight; ++y)
                for (int x = left; x < left + kWidth; ++x) colours.insert(image.At(x, y));
        }
        EXPECT_EQ(colours.size(), 1u);
        EXPECT_NE(*colours.begin(), kFill) << "the window flickers";
    }
}

// Another program holding the clipboard for a moment is waited out; one that
// holds it for long makes the run fail within a second.
TEST_F(CaptureOutputTest, BusyClipboardIsWaitedOutForAboutASecond) {
    TWindowRecipe recipe = Popup("pg capture busy clip", 170, 140, 120, 90, kFill);
    TWinHost host({recipe});
    ASSERT_TRUE(host.Ok()) << host.Error();

    ASSERT_EQ(host.Command("holdclip 300"), "ok");
    TRunResult run = RunPixgrab({"-c", "-w", "pg capture busy clip"}, dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    TImage image;
    std::string error;
    ASSERT_TRUE(ReadClipboard(dir, image, error)) << error;
    EXPECT_EQ(image.Width, 120);
    EXPECT_EQ(image.Height, 90);
    EXPECT_AREA(image, 0, 0, 120, 90, kFill);

    ASSERT_EQ(host.Command("holdclip 5000"), "ok");
    const long long ms = Milliseconds([&] { run = RunPixgrab({"-c", "-w", "pg capture busy clip"}, dir, 15000); });
    EXPECT_EQ(run.ExitCode, 1) << run.Describe();
    EXPECT_NE(run.StdErr.find("Cannot open clipboard"), std::string::npos) << run.Describe();
    EXPECT_EQ(run.StdOut.find("Seems everything ok"), std::string::npos) << run.Describe();
    EXPECT_LT(ms, 2000);
}

// --- names and directories -----------------------------------------------------------------

TEST_F(CaptureOutputTest, GeneratedNameAndGivenExtension) {
    TRunResult run = RunPixgrab({"-c", "-tf"}, dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path().filename());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0], std::regex("[0-9]{8}_[0-9]{9}\\.png"))) << files[0];
    EXPECT_TRUE(Contains(run.Lines(), "Will write to file " + files[0])) << run.Describe();

    run = RunPixgrab({"-c", "-tf", "-fn", "shot.png"}, dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    EXPECT_TRUE(std::filesystem::exists(dir + "/shot.png.png"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/shot.png"));
}

TEST_F(CaptureOutputTest, ExistingDirectoryIsPrintedLowerCasedAndUsed) {
    std::filesystem::create_directories(dir + "/Shots");
    const std::string winDir = WinPath(dir + "/Shots");
    std::string lower = winDir;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

    TRunResult run = RunPixgrab({"-c", "-tf", "-fn", "indir", "-dir", winDir}, dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    const std::vector<std::string> lines = run.Lines();
    EXPECT_TRUE(Contains(lines, "Will write to file indir.png")) << run.Describe();
    EXPECT_TRUE(Contains(lines, "Will use directory " + lower)) << run.Describe();
    EXPECT_TRUE(std::filesystem::exists(dir + "/Shots/indir.png"));

    run = RunPixgrab({"-c", "-tf", "-fn", "here", "-dir", WinPath(dir + "/missing")}, dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    std::string missing = WinPath(dir + "/missing");
    for (char& c : missing)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    EXPECT_TRUE(Contains(run.Lines(), "Whoho, directory does not exist " + missing)) << run.Describe();
    EXPECT_TRUE(Contains(run.Lines(), "Will use current directory.")) << run.Describe();
    EXPECT_TRUE(std::filesystem::exists(dir + "/here.png"));
}

TEST_F(CaptureOutputTest, NameOf255BytesIsWrittenAnd256IsRefused) {
    // With ".png" the names are 255 and 256 bytes long.
    const std::string ok(251, 'n'), tooLong(252, 'n');
    TRunResult run = RunPixgrab({"-c", "-tf", "-fn", ok}, dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    EXPECT_EQ(run.Lines().back(), kClosing);
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + ok + ".png"));

    run = RunPixgrab({"-c", "-tf", "-fn", tooLong}, dir);
    EXPECT_EQ(run.ExitCode, 0) << run.Describe();
    EXPECT_EQ(run.Lines().back(), "Whoho, filename is too long, terminating.");
    std::error_code ec;  // a 256-byte name is too long for Linux itself as well
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + tooLong + ".png", ec));
}

TEST_F(CaptureOutputTest, UnwritableNameEndsWithExitCodeOne) {
    std::ofstream(dir + "/afile") << "not a directory";
    const std::string names[] = {WinPath(dir + "/afile") + "\\shot", "Q:\\nodrive\\shot"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const TRunResult run = RunPixgrab({"-c", "-tf", "-fn", name}, dir);
        EXPECT_EQ(run.ExitCode, 1) << run.Describe();
        EXPECT_NE(run.StdErr.find("EFCreateError"), std::string::npos) << run.Describe();
        EXPECT_NE(run.StdErr.find("Cannot create file"), std::string::npos) << run.Describe();
        EXPECT_EQ(run.StdOut.find("Seems everything ok"), std::string::npos) << run.Describe();
    }
}

}  // namespace
}  // namespace pg::e2e
