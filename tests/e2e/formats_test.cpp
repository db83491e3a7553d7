// End to end under Wine: the picture formats and encodings of the real exe.
// A JPEG of a window reads back (libjpeg) close to the window's pixels, a
// lossless WebP (libwebp's decoder, as dwebp uses it) exactly to the PNG's
// pixels, "-fast" exactly to the default's; "-base64 -ff jpg" is a JPEG; the
// lines that ask for a format or an encoding that does not fit are refused
// with exit code 2 and write nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../support/Base64Decode.h"
#include "../support/ImageDecoders.h"
#include "E2eCapture.h"
#include "WineHarness.h"

namespace pg::e2e {
namespace {

const char kTitle[] = "pg formats";

class FormatsE2e : public ::testing::Test {
protected:
    void SetUp() override {
        PG_REQUIRE_WINE();
        dir = MakeTempDir("formats");
    }
    // Colour bars over a black and white checkerboard: sharp edges in
    // saturated colours, the hard case of a lossy encoder.
    static TWindowRecipe Window() {
        TWindowRecipe recipe = Popup(kTitle, 60, 50, 320, 200, 0x808080);
        recipe.Pattern = true;
        return recipe;
    }
    // Captures the window with the given arguments into dir/shot.EXT: the
    // run must end well.
    TRunResult Capture(std::vector<std::string> args) {
        args.insert(args.begin(), {"-c", "-w", kTitle, "-tf"});
        const TRunResult run = RunPixgrab(args, dir);
        EXPECT_EQ(run.ExitCode, 0) << run.Describe();
        return run;
    }
    std::string dir;
};

// A picture read back by libjpeg or libwebp, as 0xRRGGBB.
TImage FromDecoded(const support::TDecodedImage& decoded) {
    TImage image;
    image.Width = decoded.Width;
    image.Height = decoded.Height;
    for (size_t k = 0; k + 2 < decoded.Pixels.size(); k += size_t(decoded.PixelBytes))
        image.Pixels.push_back((uint32_t{decoded.Pixels[k + 2]} << 16) | (uint32_t{decoded.Pixels[k + 1]} << 8) |
                               decoded.Pixels[k]);
    return image;
}

// The mean difference per colour sample of two pictures of one size.
double MeanError(const TImage& a, const TImage& b) {
    double sum = 0;
    for (size_t k = 0; k < a.Pixels.size(); ++k)
        for (int shift = 0; shift < 24; shift += 8)
            sum += std::abs(int((a.Pixels[k] >> shift) & 0xFF) - int((b.Pixels[k] >> shift) & 0xFF));
    return sum / (3.0 * double(a.Pixels.size()));
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST_F(FormatsE2e, JpegOfAWindowIsCloseToItsPixels) {
    TWinHost host({Window()});
    ASSERT_TRUE(host.Ok()) << host.Error();
    const TImage window = CapturePng({"-w", kTitle}, dir, "window");
    ASSERT_EQ(window.Width, 320);

    const struct {
        std::vector<std::string> Args;
        double MaxMeanError;  // per colour sample
        int LumaFactor;       // 2: colour halved both ways (4:2:0); 1: full colour (4:4:4)
    } cases[] = {
        {{"-ff", "jpg"}, 2.5, 2},
        {{"-ff", "jpeg", "-quality", "95"}, 0.75, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args[1] + (c.Args.size() > 2 ? " -quality " + c.Args[3] : ""));
        std::vector<std::string> args = c.Args;
        args.insert(args.end(), {"-fn", "shot", "-json"});
        const TRunResult run = Capture(args);
        const nlohmann::json record = nlohmann::json::parse(run.StdOut);
        EXPECT_EQ(record["format"], "jpeg");
        EXPECT_EQ(record["mime"], "image/jpeg");
        EXPECT_EQ(record["file"], WinPath(dir + "/shot.jpg"));
        const std::vector<uint8_t> file = ReadFileBytes(dir + "/shot.jpg");
        EXPECT_EQ(record["bytes"], file.size());
        const support::TDecodedImage decoded = support::DecodeJpeg(file);
        ASSERT_TRUE(decoded.Ok) << decoded.Error;
        EXPECT_FALSE(decoded.Progressive);
        EXPECT_EQ(decoded.LumaH, c.LumaFactor);
        EXPECT_EQ(decoded.LumaV, c.LumaFactor);
        const TImage jpeg = FromDecoded(decoded);
        ASSERT_EQ(jpeg.Width, window.Width);
        ASSERT_EQ(jpeg.Height, window.Height);
        const double error = MeanError(jpeg, window);
        EXPECT_GT(error, 0.0);
        EXPECT_LE(error, c.MaxMeanError);
        std::filesystem::remove(dir + "/shot.jpg");
    }
}

TEST_F(FormatsE2e, LosslessWebpAndFastPngHoldExactlyThePngsPixels) {
    TWinHost host({Window()});
    ASSERT_TRUE(host.Ok()) << host.Error();
    const TImage png = CapturePng({"-w", kTitle}, dir, "default");
    ASSERT_EQ(png.Width, 320);

    Capture({"-ff", "webp", "-fn", "lossless"});
    const support::TDecodedImage decoded = support::DecodeWebp(ReadFileBytes(dir + "/lossless.webp"));
    ASSERT_TRUE(decoded.Ok) << decoded.Error;
    EXPECT_TRUE(decoded.Lossless);
    EXPECT_FALSE(decoded.HasAlpha);
    const TImage webp = FromDecoded(decoded);
    EXPECT_EQ(webp.Width, png.Width);
    EXPECT_EQ(webp.Height, png.Height);
    EXPECT_TRUE(webp.Pixels == png.Pixels) << "the lossless WebP differs from the PNG";

    const TImage fast = CapturePng({"-w", kTitle, "-fast"}, dir, "fast");
    EXPECT_EQ(fast.Width, png.Width);
    EXPECT_TRUE(fast.Pixels == png.Pixels) << "-fast changed the pixels";
    EXPECT_NE(ReadFileBytes(dir + "/fast.png"), ReadFileBytes(dir + "/default.png")) << "-fast is another encoding";

    // With a quality the WebP is lossy, and close.
    Capture({"-ff", "webp", "-quality", "90", "-fn", "lossy"});
    const support::TDecodedImage lossy = support::DecodeWebp(ReadFileBytes(dir + "/lossy.webp"));
    ASSERT_TRUE(lossy.Ok) << lossy.Error;
    EXPECT_FALSE(lossy.Lossless);
    EXPECT_LE(MeanError(FromDecoded(lossy), png), 3.0);
}

TEST_F(FormatsE2e, Base64JpgIsAJpegAndStandardOutputTheSameBytes) {
    TWinHost host({Window()});
    ASSERT_TRUE(host.Ok()) << host.Error();
    const TRunResult base64 = Capture({"-base64", "-ff", "jpg"});
    ASSERT_GT(base64.StdOut.size(), 2u);
    EXPECT_EQ(base64.StdOut.substr(base64.StdOut.size() - 2), "\r\n");
    const std::string jpeg = support::DecodeBase64(base64.StdOut.substr(0, base64.StdOut.size() - 2));
    ASSERT_GE(jpeg.size(), 4u);
    EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF") << "a JPEG's start of image";
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9") << "and its end";
    const support::TDecodedImage decoded = support::DecodeJpeg(Bytes(jpeg));
    ASSERT_TRUE(decoded.Ok) << decoded.Error;
    EXPECT_EQ(decoded.Width, 320);
    EXPECT_EQ(decoded.Height, 200);

    // The encoder is deterministic: "-fn -" writes the very same bytes.
    const TRunResult out = Capture({"-fn", "-", "-ff", "jpg"});
    EXPECT_TRUE(out.StdOut == jpeg) << out.StdOut.size() << " bytes against " << jpeg.size();
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// Every line that asks for a format or an encoding that does not fit: exit
// code 2, its line (the error object with "-json"), and no file.
TEST_F(FormatsE2e, RefusedFormatsAndEncodings) {
    const std::string formats = "File format must be png, bmp, jpeg, jpg, webp or auto";
    const std::string quality = "-quality applies to -ff jpeg, jpg or webp only, not to ";
    const struct {
        std::vector<std::string> Args;
        std::string Line;
    } cases[] = {
        {{"-c", "-tf", "-quality", "50"}, quality + "png"},
        {{"-c", "-tf", "-ff", "bmp", "-quality", "50"}, quality + "bmp"},
        {{"-c", "-tf", "-ff", "jpg", "-quality", "0"}, "Quality must be 1 to 100"},
        {{"-c", "-tf", "-ff", "jpg", "-quality", "101"}, "Quality must be 1 to 100"},
        {{"-c", "-tf", "-ff", "webp", "-quality"}, "Quality must be 1 to 100"},
        {{"-c", "-tf", "-small", "-fast"}, "-small and -fast are two PNG encodings: use one of them"},
        {{"-c", "-tf", "-ff", "jpg", "-fast"}, "-fast applies to -ff png only, not to jpeg"},
        {{"-c", "-tf", "-ff", "webp", "-small"}, "-small applies to -ff png only, not to webp"},
        {{"-c", "-tf", "-fast", "-ff", "gif"}, formats},
        {{"-fast", "-ff", "gif"}, formats},
        {{"-c", "-tf", "-quality", "50", "-ff"}, formats},
        {{"-json", "-c", "-tf", "-ff", "jpg", "-fast"}, "{\"error\":\"-fast applies to -ff png only, not to jpeg\"}"},
        {{"-c", "-tf", "-ff", "auto", "-fast"},
         "-ff auto needs -maxbytes: it chooses PNG or JPEG by the bytes the picture may have"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& arg : c.Args) line += arg + " ";
        SCOPED_TRACE(line);
        const TRunResult run = RunPixgrab(c.Args, dir);
        EXPECT_EQ(run.ExitCode, 2) << run.Describe();
        ASSERT_FALSE(run.Lines().empty()) << run.Describe();
        EXPECT_EQ(run.Lines()[0], c.Line) << run.Describe();
        EXPECT_TRUE(std::filesystem::is_empty(dir));
    }
}

}  // namespace
}  // namespace pg::e2e
