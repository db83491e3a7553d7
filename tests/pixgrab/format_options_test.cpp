// The picture formats and their encodings from the command line, on the fake
// desktop: "-ff", "-quality", "-fast" and "-small" refused where they do not
// fit, as one table; and each format through every output (a named file, a
// generated name, "-fn -", "-base64", the record of "-json", a series), read
// back by its own decoder and held against the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "PNGImage/PNGImage.h"
#include "ProgramTest.h"
#include "support/Base64Decode.h"
#include "support/ImageDecoders.h"

namespace pg {
namespace {

std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The picture of the test: a window of smooth gradients, which a JPEG at its
// default quality keeps within a few levels.
constexpr TRect kWindow{20, 30, 180, 130};  // 160 x 100

// Blue, green, red of each pixel, rows top-down: how a picture read back is
// held against the screen.
struct TPixels {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Bgr;
};

TPixels FromBitmap(const TBitmap& picture) {
    TPixels pixels{picture.Width(), picture.Height(), {}};
    const int step = picture.BitsPerPixel() / 8;
    for (int32_t y = 0; y < picture.Height(); ++y)
        for (int32_t x = 0; x < picture.Width(); ++x)
            pixels.Bgr.insert(pixels.Bgr.end(), picture.ScanLine(y) + x * step, picture.ScanLine(y) + x * step + 3);
    return pixels;
}

// The file read back by the decoder of its format: the program's own codec
// for PNG, the platform bitmap for BMP, libjpeg and libwebp for the others.
TPixels ReadBack(const std::string& format, const std::string& file, support::TDecodedImage& decoded) {
    if (format == "png") {
        TPNGImage image;
        image.LoadFromFile(file);
        return FromBitmap(image);
    }
    if (format == "bmp") {
        TBitmap bitmap;
        bitmap.LoadFromFile(file);
        return FromBitmap(bitmap);
    }
    const std::vector<uint8_t> bytes = Bytes(ReadFile(file));
    decoded = format == "jpeg" ? support::DecodeJpeg(bytes) : support::DecodeWebp(bytes);
    TPixels pixels{decoded.Width, decoded.Height, {}};
    for (size_t k = 0; k + 2 < decoded.Pixels.size(); k += size_t(decoded.PixelBytes))
        pixels.Bgr.insert(pixels.Bgr.end(), decoded.Pixels.begin() + long(k), decoded.Pixels.begin() + long(k) + 3);
    return pixels;
}

class FormatOptionsTest : public ProgramTest {
protected:
    FormatOptionsTest() : ProgramTest("pg_formats") {}
    void SetUp() override {
        ProgramTest::SetUp();
        fake::TFakeWindow w;
        w.Title = "Target";
        w.Rect = kWindow;
        w.Paint = [](int32_t x, int32_t y) {
            return RGB(static_cast<uint8_t>(x), static_cast<uint8_t>(2 * y), static_cast<uint8_t>(128 + (x + y) / 4));
        };
        fake.AddWindow(w);
    }
    // The mean difference per colour sample between the pixels and the
    // window on the screen.
    double MeanError(const TPixels& pixels) const {
        double sum = 0;
        for (int y = 0; y < pixels.Height; ++y)
            for (int x = 0; x < pixels.Width; ++x) {
                const TColor want = fake.ScreenPixel(kWindow.Left + x, kWindow.Top + y);
                const uint8_t* got = &pixels.Bgr[(size_t(y) * size_t(pixels.Width) + size_t(x)) * 3];
                sum += std::abs(int(got[2]) - int(want & 0xFF)) + std::abs(int(got[1]) - int((want >> 8) & 0xFF)) +
                       std::abs(int(got[0]) - int((want >> 16) & 0xFF));
            }
        return sum / (3.0 * pixels.Width * pixels.Height);
    }
};

// Each refused line: its exit code, the lines it prints (on standard output,
// or the error object with "-json"), and nothing captured or written.
TEST_F(FormatOptionsTest, RefusedFormatsAndEncodings) {
    struct Case {
        std::string Arguments;
        std::string StdOut;
    };
    const auto line = [](const std::string& text) { return text + "\r\n"; };
    const auto terminating = [](const std::string& text) { return text + "\r\nTerminating...\r\n"; };
    const std::string quality = terminating("Quality must be 1 to 100");
    const std::string formats = terminating("File format must be png, bmp, jpeg, jpg, webp or auto");
    const std::string qualityFormats = "-quality applies to -ff jpeg, jpg or webp only, not to ";
    const Case cases[] = {
        // A quality with a format that has none, named or the default png.
        {"-c -tf -quality 50", line(qualityFormats + "png")},
        {"-c -tf -ff png -quality 85", line(qualityFormats + "png")},
        {"-c -tf -quality 50 -ff bmp", line(qualityFormats + "bmp")},
        {"-c -quality 50", line(qualityFormats + "png")},
        // Values "-quality" does not take.
        {"-c -tf -ff jpg -quality 0", quality},
        {"-c -tf -ff jpg -quality 101", quality},
        {"-c -tf -ff jpg -quality 50.5", quality},
        {"-c -tf -ff jpg -quality -5", quality},
        {"-c -tf -ff jpg -quality +5", quality},
        {"-c -tf -ff jpg -quality", quality},
        {"-ff webp -quality x", quality},
        // The PNG encodings: one at a time, and only for PNG.
        {"-c -tf -small -fast", line("-small and -fast are two PNG encodings: use one of them")},
        {"-c -tf -ff jpg -fast", line("-fast applies to -ff png only, not to jpeg")},
        {"-c -tf -fast -ff JPEG", line("-fast applies to -ff png only, not to jpeg")},
        {"-c -tf -ff webp -small", line("-small applies to -ff png only, not to webp")},
        {"-c -tf -ff webp -quality 80 -fast", line("-fast applies to -ff png only, not to webp")},
        {"-c -tf -ff bmp -small", line("-small applies to -ff png only, not to bmp")},
        {"-c -tf -ff bmp -fast", line("-fast applies to -ff png only, not to bmp")},
        // "-ff" with a value it does not know, or none, on a line that uses
        // an added option: with or without "-c".
        {"-c -tf -fast -ff gif", formats},
        {"-fast -ff gif", formats},
        {"-c -tf -quality 50 -ff", formats},
        {"-quality 50 -ff", formats},
        {"-c -tf -ff jpg2 -quality 50", formats},
        {"-c -tf -ff \"\" -fast", formats},
        // With "-json" the error object stands for the lines.
        {"-json -c -tf -ff jpg -small", "{\"error\":\"-small applies to -ff png only, not to jpeg\"}\r\n"},
        {"-json -ff tiff", "{\"error\":\"File format must be png, bmp, jpeg, jpg, webp or auto\"}\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Arguments);
        EXPECT_EQ(Run(c.Arguments), 2);
        EXPECT_EQ(fake.StdOut, c.StdOut);
        EXPECT_EQ(fake.StdErr, "");
        EXPECT_FALSE(Copied());
        EXPECT_TRUE(Files().empty());
    }
    // The first nine options alone keep their fallback to png for a format
    // they do not know, and take the formats they now know.
    EXPECT_EQ(Run("-c -tf -ff gif -fn fallback"), 0);
    EXPECT_NE(fake.StdOut.find("Will use png file type.\r\n"), std::string::npos) << fake.StdOut;
    EXPECT_EQ(Run("-c -tf -ff JPG -fn fallback"), 0);
    EXPECT_EQ(fake.StdOut.find("Will use png file type."), std::string::npos) << fake.StdOut;
    EXPECT_EQ(Files(), (std::set<std::string>{"fallback.png", "fallback.jpg"}));
}

// Each format and encoding through every output: the file's extension, the
// record's format, MIME type and byte count, the same bytes on standard
// output and in base64, and the pixels its decoder reads back against the
// screen: exactly for the lossless formats, within a small mean error for
// the lossy ones; the quality and the encoding reach the encoder.
TEST_F(FormatOptionsTest, EachFormatReachesEveryOutput) {
    struct Case {
        std::string Arguments;
        std::string Extension, Format, Mime;
        double MaxMeanError;  // per colour sample; 0 for exactly the screen's pixels
        int LumaFactor;       // JPEG: 2 for 4:2:0, 1 for 4:4:4
        bool Lossless;        // WebP
    };
    const Case cases[] = {
        {"", "png", "png", "image/png", 0, 0, false},
        {"-fast", "png", "png", "image/png", 0, 0, false},
        {"-ff png -small", "png", "png", "image/png", 0, 0, false},
        {"-ff bmp", "bmp", "bmp", "image/bmp", 0, 0, false},
        {"-ff jpg", "jpg", "jpeg", "image/jpeg", 2.0, 2, false},
        {"-ff jpeg -quality 95", "jpg", "jpeg", "image/jpeg", 1.5, 1, false},
        {"-quality 30 -ff JPG", "jpg", "jpeg", "image/jpeg", 4.0, 2, false},
        {"-ff webp", "webp", "webp", "image/webp", 0, 0, true},
        {"-ff WebP -quality 80", "webp", "webp", "image/webp", 3.0, 0, false},
    };
    std::string defaultPng;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Arguments);
        const std::string name = "shot." + c.Extension;
        ASSERT_EQ(Run("-c -w Target -tf -fn shot -json " + c.Arguments), 0) << fake.StdOut << fake.StdErr;
        const nlohmann::json record = nlohmann::json::parse(fake.StdOut);
        EXPECT_EQ(record["file"], dir_.File(name));
        EXPECT_EQ(record["format"], c.Format);
        EXPECT_EQ(record["mime"], c.Mime);
        const std::string file = ReadFile(name);
        EXPECT_EQ(record["bytes"], file.size());

        support::TDecodedImage decoded;
        const TPixels pixels = ReadBack(c.Format, name, decoded);
        ASSERT_EQ(pixels.Width, 160);
        ASSERT_EQ(pixels.Height, 100);
        if (c.MaxMeanError == 0) {
            EXPECT_EQ(MeanError(pixels), 0.0);
        } else {
            EXPECT_GT(MeanError(pixels), 0.0) << "written lossy";
            EXPECT_LE(MeanError(pixels), c.MaxMeanError);
        }
        if (c.Format == "jpeg") {
            EXPECT_EQ(decoded.LumaH, c.LumaFactor);
        }
        if (c.Format == "webp") {
            EXPECT_EQ(decoded.Lossless, c.Lossless);
        }
        // "-fast" and "-small" write other bytes for the same pixels.
        if (c.Arguments.empty()) defaultPng = file;
        if (c.Format == "png" && !c.Arguments.empty()) {
            EXPECT_TRUE(file != defaultPng) << "another encoding, other bytes";
        }

        ASSERT_EQ(Run("-c -w Target -tf -fn - " + c.Arguments), 0);
        EXPECT_TRUE(fake.StdOut == file) << "standard output holds the file's bytes";
        ASSERT_EQ(Run("-c -w Target -tf -base64 -json " + c.Arguments), 0);
        const nlohmann::json base64 = nlohmann::json::parse(fake.StdOut);
        EXPECT_EQ(base64["format"], c.Format);
        EXPECT_EQ(base64["mime"], c.Mime);
        EXPECT_TRUE(support::DecodeBase64(base64["data"].get<std::string>()) == file)
            << "base64 holds the file's bytes";

        // A generated name and the names of a series take the extension.
        std::filesystem::remove(name);
        ASSERT_EQ(Run("-c -w Target -tf " + c.Arguments), 0);
        ASSERT_EQ(Files().size(), 1u);
        const std::string generated = *Files().begin();
        EXPECT_EQ(generated.substr(generated.size() - c.Extension.size() - 1), "." + c.Extension);
        EXPECT_NE(fake.StdOut.find("Will write to file " + generated + "\r\n"), std::string::npos) << fake.StdOut;
        std::filesystem::remove(generated);
        ASSERT_EQ(Run("-c -w Target -tf -fn s -every 10 -count 2 -json " + c.Arguments), 0);
        EXPECT_EQ(Files(), (std::set<std::string>{"s_000001." + c.Extension, "s_000002." + c.Extension}));
        const std::vector<nlohmann::json> series = JsonLines(fake.StdOut);
        ASSERT_EQ(series.size(), 3u);
        EXPECT_EQ(series[1]["mime"], c.Mime);
        for (const std::string& left : Files()) std::filesystem::remove(left);
    }
}

// The clipboard takes a bitmap whatever the format: its record has none.
TEST_F(FormatOptionsTest, ClipboardIsUnchanged) {
    ASSERT_EQ(Run("-c -w Target -ff jpg -quality 60 -json"), 0) << fake.StdOut;
    const nlohmann::json record = nlohmann::json::parse(fake.StdOut);
    EXPECT_TRUE(record["format"].is_null());
    EXPECT_TRUE(record["mime"].is_null());
    EXPECT_EQ(record["bytes"], 0);
    EXPECT_TRUE(Files().empty());
}

}  // namespace
}  // namespace pg
