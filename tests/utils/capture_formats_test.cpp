// A capture delivered as JPEG or WebP, on the fake desktop: the screen is
// copied once, into the 32-bit picture the encoder reads, whatever the
// screen's depth; the file is what the encoder makes of that copy, read back
// with the libraries' own decoders; a picture made smaller goes the same way.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PNGImage/PNGImage.h"
#include "platform/fake/FakePlatform.h"
#include "support/CallLog.h"
#include "support/CoveredTarget.h"
#include "support/ImageDecoders.h"
#include "support/TempDir.h"
#include "utils/Capture.h"

namespace pg {
namespace {

using support::CallsNamed;

std::vector<uint8_t> ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct TFormatCase {
    const char* Name;
    const char* Format;
    int32_t Quality;  // 0: the format's default
    int ScreenBits;
    double MaxMeanError;   // against the screen, per colour sample
    bool Lossless;         // WebP: written lossless
    int LumaFactor;        // JPEG: the sampling asked for
};
void PrintTo(const TFormatCase& c, std::ostream* out) { *out << c.Name; }

class CaptureFormats : public testing::TestWithParam<TFormatCase> {
protected:
    void SetUp() override {
        fake.ScreenBits = GetParam().ScreenBits;
        window = support::AddCoveredTarget(fake, {50, 40, 250, 190}, {200, 100, 300, 220});
    }
    // The mean difference per colour sample between the picture read back
    // and the screen area, the picture scaled to the area's size by factor.
    double MeanError(const support::TDecodedImage& picture, const TRect& rect, double factor = 1.0) {
        double sum = 0;
        for (int y = 0; y < picture.Height; ++y)
            for (int x = 0; x < picture.Width; ++x) {
                const TColor want = fake.ScreenPixel(rect.Left + int32_t((x + 0.5) / factor),
                                                     rect.Top + int32_t((y + 0.5) / factor));
                const uint8_t* got =
                    &picture.Pixels[(size_t(y) * size_t(picture.Width) + size_t(x)) * size_t(picture.PixelBytes)];
                sum += std::abs(int(got[2]) - int(want & 0xFF)) + std::abs(int(got[1]) - int((want >> 8) & 0xFF)) +
                       std::abs(int(got[0]) - int((want >> 16) & 0xFF));
            }
        return sum / (3.0 * picture.Width * picture.Height);
    }
    // The case's format and quality, to a file of the given name.
    TCaptureResult CaptureTo(const std::string& name, double scale = 1.0) {
        TCaptureTarget target;
        target.Window = window;
        output.Destination = TDestination::File;
        output.FileName = dir.File(name);
        output.Format = GetParam().Format;
        output.Quality = GetParam().Quality;
        output.Scale = scale;
        return Capture(target, output, delivered);
    }
    support::TDecodedImage ReadBack(const std::string& file) {
        const std::vector<uint8_t> bytes = ReadFile(file);
        return std::string(GetParam().Format) == "jpeg" ? support::DecodeJpeg(bytes) : support::DecodeWebp(bytes);
    }

    fake::TFakeDesktopScope desktop;
    fake::TFakePlatform& fake = desktop.platform;
    WindowHandle window = 0;
    support::TTempDir dir;
    TPictureOutput output;
    TDelivered delivered;
};

TEST_P(CaptureFormats, OneThirtyTwoBitCopyOfTheScreenEncodedIntoTheFile) {
    fake.Calls.clear();
    ASSERT_EQ(CaptureTo("shot"), TCaptureResult::Captured);

    EXPECT_EQ(CallsNamed(fake.Calls, {"CreatePixelStore"}, support::TCallForm::WholeCall),
              (std::vector<std::string>{"CreatePixelStore(200,150,Bgrx32)"}));
    EXPECT_EQ(CallsNamed(fake.Calls, {"BitBlt"}).size(), 1u);
    const support::TDecodedImage picture = ReadBack(output.FileName);
    ASSERT_TRUE(picture.Ok) << picture.Error;
    EXPECT_EQ(delivered.Bytes, int64_t(ReadFile(output.FileName).size()));
    ASSERT_EQ(picture.Width, 200);
    ASSERT_EQ(picture.Height, 150);
    EXPECT_LE(MeanError(picture, {50, 40, 250, 190}), GetParam().MaxMeanError);
    if (std::string(GetParam().Format) == "jpeg") {
        EXPECT_EQ(picture.LumaH, GetParam().LumaFactor);
    } else {
        EXPECT_EQ(picture.Lossless, GetParam().Lossless);
        EXPECT_FALSE(picture.HasAlpha);
    }
}

TEST_P(CaptureFormats, SmallerPictureIsEncodedToo) {
    ASSERT_EQ(CaptureTo("small", 0.5), TCaptureResult::Captured);
    const support::TDecodedImage picture = ReadBack(output.FileName);
    ASSERT_TRUE(picture.Ok) << picture.Error;
    ASSERT_EQ(picture.Width, 100);
    ASSERT_EQ(picture.Height, 75);
    // The edges between the windows are averaged in the smaller picture.
    EXPECT_LE(MeanError(picture, {50, 40, 250, 190}, 0.5), GetParam().MaxMeanError + 6.0);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CaptureFormats,
    testing::Values(TFormatCase{"jpeg_default_32bit_screen", "jpeg", 0, 32, 3.0, false, 2},
                    TFormatCase{"jpeg_95_16bit_screen", "jpeg", 95, 16, 3.0, false, 1},
                    TFormatCase{"webp_lossless_32bit_screen", "webp", 0, 32, 0.0, true, 0},
                    TFormatCase{"webp_lossless_24bit_screen", "webp", 0, 24, 0.0, true, 0},
                    TFormatCase{"webp_80", "webp", 80, 32, 4.0, false, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// "-fast" reaches the encoder of the picture, scaled or not: another file
// with the same pixels.
TEST(CaptureFastPng, SamePixelsInAnotherFile) {
    fake::TFakeDesktopScope desktop;
    support::TTempDir dir;
    const WindowHandle window = support::AddCoveredTarget(desktop.platform, {50, 40, 250, 190}, {200, 100, 300, 220});
    for (double scale : {1.0, 0.5}) {
        SCOPED_TRACE(scale);
        std::vector<uint8_t> files[2];
        std::vector<uint8_t> pixels[2];
        for (int fast = 0; fast < 2; ++fast) {
            TCaptureTarget target;
            target.Window = window;
            TPictureOutput output;
            output.Destination = TDestination::File;
            output.FileName = dir.File("shot" + std::to_string(fast));
            output.Format = "png";
            output.Scale = scale;
            output.Fast = fast == 1;
            TDelivered delivered;
            ASSERT_EQ(Capture(target, output, delivered), TCaptureResult::Captured);
            files[fast] = ReadFile(output.FileName);
            TPNGImage loaded;
            loaded.LoadFromFile(output.FileName);
            for (int32_t y = 0; y < loaded.Height(); ++y)
                pixels[fast].insert(pixels[fast].end(), loaded.ScanLine(y), loaded.ScanLine(y) + loaded.Width() * 3);
        }
        EXPECT_NE(files[0], files[1]);
        EXPECT_EQ(pixels[0], pixels[1]);
    }
}

}  // namespace
}  // namespace pg
