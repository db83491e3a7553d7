// End to end under Wine: the picture for scripts. "-fn -" gives the bytes of
// the file on standard output with the lines on standard error, "-base64" a
// PNG that libpng reads, "-json" an object that matches the window host's
// window, "-maxsize" a picture close to the area average of the full one, and
// "-every" with "-count" whole files, also when Ctrl+C ends the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "E2eCapture.h"
#include "WineHarness.h"
#include "../support/Base64Decode.h"

namespace pg::e2e {
namespace {

// Runs the capture program against one patterned window and checks what comes back on both output
// streams, in the run's directory and in the decoded pixels. The window host is opened before the
// first run and stays in scope to the end of its test, so successive runs see the same window. In
// the first two tests an ordinary file from the first run serves as the reference for pictures
// delivered inside text. The last two tests take numbered series and compare the directory's exact
// contents, so a leftover file of any name fails them.
const char kTitle[] = "pg outputs";

// Googletest builds a new fixture object for every test, so SetUp runs again and no test sees
// another's files through dir. The exact comparisons with Files() rely on that directory starting
// empty.
class OutputOptionsE2e : public ::testing::Test {
protected:
    void SetUp() override {
        PG_REQUIRE_WINE();
        dir = MakeTempDir("outputs");
    }
    // The 320 by 200 size is tied to numbers further down: the size expected of the base64
    // picture, and the 0.3125 scale and 63 pixel height of the shrunk one.
    static TWindowRecipe Window() {
        TWindowRecipe recipe = Popup(kTitle, 60, 50, 320, 200, 0x808080);
        // A flat colour would make the area average test meaningless, since any way of shrinking
        // it gives the same colour back.
        recipe.Pattern = true;  // colour bars and a checkerboard
        return recipe;
    }
    // Lists whatever lies directly in dir, subdirectories included but not their contents. The set
    // sorts the names, so the result does not depend on the order in which the file system returns
    // them.
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
        return names;
    }
    std::string dir;
};

using support::DecodeBase64;

// Counterpart of DecodePng for a PNG held in memory. Packs three bytes per pixel into 0xRRGGBB, so
// red 0x12, green 0x34, blue 0x56 become 0x123456. On failure it sets error and leaves image
// untouched.
bool DecodeBytes(const std::string& png, TImage& image, std::string& error) {
    const support::Decoded rgb = support::DecodeWithLibpng(std::vector<uint8_t>(png.begin(), png.end()));
    if (!rgb.Ok) {
        error = rgb.Error;
        return false;
    }
    image.Width = int(rgb.Width);
    image.Height = int(rgb.Height);
    image.Pixels.resize(rgb.RGB.size() / 3);
    for (size_t i = 0; i < image.Pixels.size(); ++i)
        image.Pixels[i] = (uint32_t{rgb.RGB[3 * i]} << 16) | (uint32_t{rgb.RGB[3 * i + 1]} << 8) | rgb.RGB[3 * i + 2];
    return true;
}

TEST_F(OutputOptionsE2e, StandardOutputHoldsTheFileAndTheLinesGoToStandardError) {
    TWinHost host({Window()});
    ASSERT_TRUE(host.Ok()) << host.Error();
    const TRunResult file = RunPixgrab({"-c", "-w", kTitle, "-tf", "-fn", "shot"}, dir);
    ASSERT_EQ(file.ExitCode, 0) << file.Describe();
    const std::vector<uint8_t> bytes = ReadFileBytes(dir + "/shot.png");
    ASSERT_FALSE(bytes.empty());

    // Same capture as before, now to standard output. The directory is passed on purpose: the run
    // must still succeed and say that it ignores it.
    const TRunResult out = RunPixgrab({"-c", "-w", kTitle, "-tf", "-fn", "-", "-dir", "C:\\"}, dir);
    ASSERT_EQ(out.ExitCode, 0) << out.Describe();
    // Compared inside EXPECT_TRUE so that a failure reports the two sizes instead of dumping
    // binary data into the log.
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == out.StdOut)
        << "standard output differs from the file: " << out.StdOut.size() << " against " << bytes.size() << " bytes";
    EXPECT_NE(out.StdErr.find("Will write to standard output.\r\n"), std::string::npos) << out.StdErr;
    EXPECT_NE(out.StdErr.find("Will not use directory c:\\: the picture goes to standard output.\r\n"),
              std::string::npos)
        << out.StdErr;
    // The title is spelled out here, so a change to kTitle has to be made in this line too.
    EXPECT_NE(out.StdErr.find("Found window with name \"pg outputs\"\r\n"), std::string::npos) << out.StdErr;
    EXPECT_EQ(Files(), (std::set<std::string>{"shot.png"}));

    const TRunResult base64 = RunPixgrab({"-c", "-w", kTitle, "-tf", "-base64"}, dir);
    ASSERT_EQ(base64.ExitCode, 0) << base64.Describe();
    // Guards the subtraction below: with fewer than two bytes the unsigned size would wrap around
    // and substr would throw.
    ASSERT_GT(base64.StdOut.size(), 2u);
    EXPECT_EQ(base64.StdOut.substr(base64.StdOut.size() - 2), "\r\n");
    const std::string text = base64.StdOut.substr(0, base64.StdOut.size() - 2);
    // CR and LF are not in the list, so this also proves that the text is one unbroken line.
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    TImage image, reference;
    std::string error;
    ASSERT_TRUE(DecodeBytes(DecodeBase64(text), image, error)) << error;
    ASSERT_TRUE(DecodePng(dir + "/shot.png", reference, error)) << error;
    EXPECT_EQ(image.Width, 320);
    EXPECT_EQ(image.Height, 200);
    EXPECT_EQ(image.Pixels, reference.Pixels);
    EXPECT_EQ(Files(), (std::set<std::string>{"shot.png"}));
}

TEST_F(OutputOptionsE2e, JsonMatchesTheWindowAndMaxsizeShrinksByTheAreaAverage) {
    TWinHost host({Window()});
    ASSERT_TRUE(host.Ok()) << host.Error();
    TRect rect;
    ASSERT_TRUE(WindowRect(host, 0, rect));
    const TRunResult full = RunPixgrab({"-c", "-w", kTitle, "-tf", "-fn", "full", "-json"}, dir);
    ASSERT_EQ(full.ExitCode, 0) << full.Describe();
    const nlohmann::json object = nlohmann::json::parse(full.StdOut);
    EXPECT_EQ(object["rect"], nlohmann::json({rect.Left, rect.Top, rect.Right, rect.Bottom}));
    EXPECT_EQ(object["width"], rect.Right - rect.Left);
    EXPECT_EQ(object["height"], rect.Bottom - rect.Top);
    EXPECT_EQ(object["scale"], 1.0);
    EXPECT_EQ(object["format"], "png");
    EXPECT_EQ(object["window"]["handle"], host.Handle(0));
    EXPECT_EQ(object["window"]["title"], kTitle);
    EXPECT_EQ(object["window"]["process"], "winhost.exe");
    EXPECT_EQ(object["file"], WinPath(dir + "/full.png"));
    // Wine sets no display affinity: the top-level windows were looked
    // through and none is protected.
    EXPECT_EQ(object["protected"], nlohmann::json::array());
    EXPECT_EQ(object["bytes"], ReadFileBytes(dir + "/full.png").size());
    // With "-json" the usual progress lines must appear on neither stream: parsing the whole of
    // standard output has already ruled them out there.
    EXPECT_EQ(full.StdErr, "");

    const TRunResult small = RunPixgrab({"-c", "-w", kTitle, "-tf", "-base64", "-json", "-maxsize", "100"}, dir);
    ASSERT_EQ(small.ExitCode, 0) << small.Describe();
    const nlohmann::json shrunk = nlohmann::json::parse(small.StdOut);
    EXPECT_EQ(shrunk["width"], 100);
    // The longer side sets the scale: 100 / 320 = 0.3125, and 200 * 0.3125 = 62.5.
    EXPECT_EQ(shrunk["height"], 63);  // 62.5 rounds up
    EXPECT_EQ(shrunk["scale"], 0.3125);
    // The rectangle stays in screen coordinates and is not scaled with the picture.
    EXPECT_EQ(shrunk["rect"], object["rect"]);
    EXPECT_TRUE(shrunk["file"].is_null());
    TImage picture, whole;
    std::string error;
    const std::string png = DecodeBase64(shrunk["data"].get<std::string>());
    // Counts the PNG itself, not the longer base64 text that carries it.
    EXPECT_EQ(shrunk["bytes"], png.size());
    ASSERT_TRUE(DecodeBytes(png, picture, error)) << error;
    ASSERT_TRUE(DecodePng(dir + "/full.png", whole, error)) << error;
    ASSERT_EQ(picture.Width, 100);
    ASSERT_EQ(picture.Height, 63);

    // Each pixel against the average over the exact area it covers.
    const double sx = double(whole.Width) / picture.Width, sy = double(whole.Height) / picture.Height;
    double total = 0;
    int worst = 0;
    for (int Y = 0; Y < picture.Height; ++Y)
        for (int X = 0; X < picture.Width; ++X)
            for (int shift = 0; shift < 24; shift += 8) {
                double sum = 0, area = 0;
                // The bounds take in partly covered rows: with sy = 200 / 63, about 3.17, row 0 of
                // the small picture reads source rows 0 to 3. The min keeps a rounding error in
                // the last product from reaching past the edge.
                for (int y = int(Y * sy); y < std::min(whole.Height, int(std::ceil((Y + 1) * sy))); ++y)
                    for (int x = int(X * sx); x < std::min(whole.Width, int(std::ceil((X + 1) * sx))); ++x) {
                        // Overlap of the source pixel with the target's area, width times height.
                        // With sx = 3.2, target column 1 spans 3.2 to 6.4, so source columns 3 to
                        // 6 weigh 0.8, 1, 1 and 0.4.
                        const double cover = (std::min(x + 1.0, (X + 1) * sx) - std::max(double(x), X * sx)) *
                                             (std::min(y + 1.0, (Y + 1) * sy) - std::max(double(y), Y * sy));
                        sum += cover * double((whole.At(x, y) >> shift) & 0xFF);
                        area += cover;
                    }
                const int difference = std::abs(int(std::lround(sum / area)) - int((picture.At(X, Y) >> shift) & 0xFF));
                worst = std::max(worst, difference);
                total += difference;
            }
    // Mean difference per colour channel over 100 * 63 * 3 = 18900 values. The looser limit below
    // lets single pixels stray further, as at hard edges of the pattern.
    EXPECT_LE(total / (picture.Width * picture.Height * 3), 4.0);
    EXPECT_LE(worst, 48);
}

TEST_F(OutputOptionsE2e, EveryWritesEachPictureWhole) {
    TWinHost host({Window()});
    ASSERT_TRUE(host.Ok()) << host.Error();
    const TRunResult run = RunPixgrab({"-c", "-w", kTitle, "-tf", "-fn", "shot", "-every", "200", "-count", "3"}, dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    EXPECT_EQ(Files(), (std::set<std::string>{"shot_000001.png", "shot_000002.png", "shot_000003.png"}));
    for (const std::string& name : Files()) {
        TImage image;
        std::string error;
        EXPECT_TRUE(DecodePng(dir + "/" + name, image, error)) << name << ": " << error;
    }
    EXPECT_NE(run.StdOut.find("Took 3 pictures, skipped 0.\r\n"), std::string::npos) << run.Describe();
}

// Ctrl+C (SIGINT, which Wine delivers to the console control handlers) once
// the second picture is there: the run ends between two pictures or after
// the one being written, with exit code 0, the count, and only whole files.
TEST_F(OutputOptionsE2e, CtrlCDuringEveryLeavesOnlyWholeFiles) {
    TWinHost host({Window()});
    ASSERT_TRUE(host.Ok()) << host.Error();
    const std::string second = dir + "/shot_000002.png";
    const TRunResult run = RunPixgrabInterrupted(
        {"-c", "-tf", "-fn", "shot", "-every", "100", "-count", "1000"}, dir,
        [&] { return std::filesystem::exists(second); });
    // Checked first, because a run that ended by itself would say nothing about Ctrl+C.
    ASSERT_TRUE(run.Interrupted) << run.Describe();
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    const std::set<std::string> files = Files();
    ASSERT_GE(files.size(), 2u);
    // Fewer files than "-count" asked for shows that the signal cut the series short.
    EXPECT_LT(files.size(), 1000u);
    size_t k = 0;
    for (const std::string& name : files) {
        char expected[32];
        // Zero padding makes the set's alphabetical order the numeric one, so the k-th name must
        // carry number k. A gap in the series or a foreign file breaks the match.
        std::snprintf(expected, sizeof expected, "shot_%06zu.png", ++k);
        EXPECT_EQ(name, expected) << "only the pictures, no temporary file";
        TImage image;
        std::string error;
        EXPECT_TRUE(DecodePng(dir + "/" + name, image, error)) << name << ": " << error;
    }
    // The reported count must equal the files present, so a picture finished after the signal has
    // to be counted as well.
    EXPECT_NE(run.StdOut.find("Took " + std::to_string(files.size()) + " pictures, skipped 0.\r\n"), std::string::npos)
        << run.Describe();
}

}  // namespace
}  // namespace pg::e2e
