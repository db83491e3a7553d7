// "-select" under Wine on the virtual display, with xdotool as the person:
// it moves and clicks the mouse and presses keys once the overlay has said it
// is up. A drag gives its rectangle with the pixels of the frozen copy (a
// window repainted meanwhile does not change them), on the clipboard as a
// bitmap and the same pixels as PNG; a click gives the window; Esc, the right
// button and the time-out end with exit code 1 and nothing written.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "E2eCapture.h"
#include "WineHarness.h"

namespace pg::e2e {
namespace {

constexpr uint32_t kFirst = 0x2080C0;
constexpr uint32_t kSecond = 0xE02010;
constexpr uint32_t kOther = 0x40A040;
// What the overlay prints once it is up and drawn: the person may act.
const char* const kOverlayUp = "Select: drag a rectangle or click a window";

class SelectE2e : public ::testing::Test {
protected:
    void SetUp() override {
        PG_REQUIRE_WINE();
        dir = MakeTempDir("select");
    }
    // xdotool's steps, each a command of its own; false when one fails.
    static bool Person(const std::vector<std::vector<std::string>>& steps) {
        for (std::vector<std::string> step : steps) {
            step.insert(step.begin(), "xdotool");
            if (RunCommand(step, std::string(), 10000).ExitCode != 0) return false;
        }
        return true;
    }
    static std::vector<std::vector<std::string>> Drag(int x0, int y0, int x1, int y1) {
        const std::string mx = std::to_string((x0 + x1) / 2), my = std::to_string((y0 + y1) / 2);
        return {{"mousemove", std::to_string(x0), std::to_string(y0)},
                {"mousedown", "1"},
                {"mousemove", mx, my},
                {"mousemove", std::to_string(x1), std::to_string(y1)},
                {"mouseup", "1"}};
    }
    bool Exists(const std::string& name) const { return std::ifstream(dir + "/" + name).good(); }
    std::string dir;
};

// A 32-bit bottom-up BMP as clipread writes it.
bool ReadClipBmp(const std::string& file, TImage& image) {
    const std::vector<uint8_t> b = ReadFileBytes(file);
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || (b[28] | (b[29] << 8)) != 32) return false;
    const auto le32 = [&b](size_t at) {
        return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
    };
    const uint32_t offset = le32(10);
    image.Width = static_cast<int>(le32(18));
    image.Height = static_cast<int>(le32(22));
    if (image.Width <= 0 || image.Height <= 0 || b.size() < offset + 4u * image.Width * image.Height) return false;
    image.Pixels.resize(static_cast<size_t>(image.Width) * image.Height);
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x) {
            const uint8_t* p = &b[offset + 4 * (static_cast<size_t>(image.Height - 1 - y) * image.Width + x)];
            image.Pixels[static_cast<size_t>(y) * image.Width + x] = (uint32_t{p[2]} << 16) | (p[1] << 8) | p[0];
        }
    return true;
}

TEST_F(SelectE2e, ADragGivesTheFrozenPixelsOnTheClipboardAsBitmapAndAsPng) {
    TWinHost host({Popup("pg select A", 100, 100, 200, 150, kFirst), Popup("pg select B", 400, 150, 160, 120, kOther)});
    ASSERT_TRUE(host.Ok()) << host.Error();
    std::string recoloured;
    bool acted = false;
    // The window turns another colour once the overlay is up, before the drag.
    const TRunResult run = RunPixgrabActingAfter({"-c", "-select"}, dir, kOverlayUp, [&] {
        recoloured = host.Command("color 0 " + Hex(kSecond));
        acted = Person(Drag(150, 130, 349, 179));
    }, 60000);
    EXPECT_TRUE(acted);
    EXPECT_EQ(recoloured, "ok");
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    EXPECT_NE(run.StdOut.find("Selected rectangle 150,130,200,50"), std::string::npos) << run.Describe();

    TImage bitmap, png;
    const TRunResult readBmp = RunWine(HelperExe("clipread"), {WinPath(dir + "/clip.bmp")});
    ASSERT_EQ(readBmp.ExitCode, 0) << readBmp.Describe();
    ASSERT_TRUE(ReadClipBmp(dir + "/clip.bmp", bitmap));
    const TRunResult readPng = RunWine(HelperExe("clipread"), {"-png", WinPath(dir + "/clip.png")});
    ASSERT_EQ(readPng.ExitCode, 0) << readPng.Describe();
    ASSERT_TRUE(ReadsAsPng(dir + "/clip.png", png));
    ASSERT_EQ(bitmap.Width, 200);
    ASSERT_EQ(bitmap.Height, 50);
    ASSERT_EQ(png.Width, 200);
    ASSERT_EQ(png.Height, 50);
    EXPECT_EQ(png.Pixels, bitmap.Pixels) << "the PNG holds the bitmap's pixels";
    // The window's part as it was at the copy, not as it was repainted.
    EXPECT_AREA(png, 0, 0, 150, 50, kFirst);
    EXPECT_NE(png.At(199, 0), kFirst) << "the desktop beside the window";

    // The window did change: a capture now sees the new colour.
    const TImage now = CapturePng({"-rect", "150,130,20,20"}, dir, "now");
    EXPECT_AREA(now, 0, 0, now.Width, now.Height, kSecond);
}

TEST_F(SelectE2e, AClickGivesTheWindowUnderTheCursor) {
    TWinHost host({Popup("pg select A", 100, 100, 200, 150, kFirst), Popup("pg select B", 400, 150, 160, 120, kOther)});
    ASSERT_TRUE(host.Ok()) << host.Error();
    bool acted = false;
    const TRunResult run = RunPixgrabActingAfter({"-c", "-select", "-tf", "-fn", "clicked"}, dir, kOverlayUp, [&] {
        acted = Person({{"mousemove", "470", "200"}, {"click", "1"}});
    }, 60000);
    EXPECT_TRUE(acted);
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    EXPECT_NE(run.StdOut.find("Selected window \"pg select B\" (handle " + std::to_string(host.Handle(1)) + ")"),
              std::string::npos)
        << run.Describe();
    TImage image;
    ASSERT_TRUE(ReadsAsPng(dir + "/clicked.png", image));
    ASSERT_EQ(image.Width, 160);
    ASSERT_EQ(image.Height, 120);
    EXPECT_AREA(image, 0, 0, 160, 120, kOther);
}

TEST_F(SelectE2e, EscRightClickTimeOutCtrlCAndASecondSelectionEndWithoutAPicture) {
    TWinHost host({Popup("pg select A", 100, 100, 200, 150, kFirst)});
    ASSERT_TRUE(host.Ok()) << host.Error();
    struct TCase {
        const char* Name;
        std::vector<std::vector<std::string>> Steps;  // empty: nobody answers
        const char* Line;
        const char* Wait;
    };
    const TCase cases[] = {
        {"esc", {{"mousemove", "150", "150"}, {"key", "Escape"}}, "Selection cancelled", "30000"},
        {"right", {{"mousemove", "150", "150"}, {"mousedown", "1"}, {"mousemove", "200", "200"}, {"click", "3"}},
         "Selection cancelled", "30000"},
        {"timeout", {}, "No selection made", "1500"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        bool acted = c.Steps.empty();
        const TRunResult run = RunPixgrabActingAfter(
            {"-c", "-select", "-selectwait", c.Wait, "-tf", "-fn", c.Name}, dir, kOverlayUp,
            [&] { acted = c.Steps.empty() || Person(c.Steps); }, 60000);
        if (!c.Steps.empty()) Person({{"mouseup", "1"}});
        EXPECT_TRUE(acted);
        EXPECT_EQ(run.ExitCode, 1) << run.Describe();
        EXPECT_NE(run.StdErr.find(c.Line), std::string::npos) << run.Describe();
        EXPECT_FALSE(Exists(std::string(c.Name) + ".png"));
    }
    // Ctrl+C (Wine hands SIGINT to the console handler as CTRL_C_EVENT)
    // takes the overlay away on its next tick.
    TRunResult run = RunPixgrabInterruptedAfter({"-c", "-select", "-tf", "-fn", "ctrlc"}, dir, kOverlayUp, 60000);
    EXPECT_EQ(run.ExitCode, 1) << run.Describe();
    EXPECT_NE(run.StdErr.find("Selection interrupted"), std::string::npos) << run.Describe();
    EXPECT_FALSE(Exists("ctrlc.png"));

    // A second selection while one is up fails at once; the first one is
    // then cancelled with the right button.
    TRunResult second;
    bool acted = false;
    run = RunPixgrabActingAfter({"-c", "-select", "-tf", "-fn", "first"}, dir, kOverlayUp, [&] {
        second = RunPixgrab({"-c", "-select", "-tf", "-fn", "second"}, dir, 30000);
        acted = Person({{"mousemove", "300", "300"}, {"click", "3"}});
    }, 60000);
    EXPECT_TRUE(acted);
    EXPECT_EQ(second.ExitCode, 1) << second.Describe();
    EXPECT_NE(second.StdErr.find("Another selection is up"), std::string::npos) << second.Describe();
    EXPECT_EQ(run.ExitCode, 1) << run.Describe();
    EXPECT_FALSE(Exists("first.png") || Exists("second.png"));

    // Each overlay is gone: the screen shows the window again.
    const TImage after = CapturePng({"-rect", "120,120,20,20"}, dir, "after");
    EXPECT_AREA(after, 0, 0, after.Width, after.Height, kFirst);
}

}  // namespace
}  // namespace pg::e2e
