// The JPEG and WebP encoders, checked with the libraries' own decoders as
// oracles: what was written decodes to the picture (exactly, for lossless
// WebP; within a small mean error, for the lossy forms), in the layout asked
// for (baseline JPEG, its chroma sampling by quality; opaque WebP), and every
// error, the library's or the stream's, comes out as an exception.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../../bench/BenchImages.h"
#include "Encoders/Encoders.h"
#include "support/ImageDecoders.h"

using namespace pg;

namespace {

using Bytes = std::vector<uint8_t>;
using support::DecodeJpeg;
using support::DecodeWebp;
using support::TDecodedImage;

// A desktop with windows, text and a photo-like wallpaper, as a screen copy
// has it: blue, green, red and a fourth byte of 0, or 24-bit rows.
TBitmap& DesktopPicture(TBitmap& bitmap, int bits, int32_t width = 301, int32_t height = 203) {
    const bench::BenchImage image = bench::PhotoDesktop(width, height);
    bitmap.SetPixelFormat(bits == 32 ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
    bitmap.SetSize(width, height);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* from = image.Pixels.data() + size_t(y) * size_t(width) * 3;
        uint8_t* to = bitmap.ScanLine(y);
        for (int32_t x = 0; x < width; ++x) {
            std::memcpy(to + x * (bits / 8), from + 3 * x, 3);
            if (bits == 32) to[4 * x + 3] = 0;
        }
    }
    return bitmap;
}

Bytes Written(TMemoryStream& stream) { return Bytes(stream.Memory(), stream.Memory() + stream.Size()); }

Bytes JPEGOf(const TBitmap& picture, int quality) {
    TMemoryStream out;
    SaveJPEG(picture, out, quality);
    return Written(out);
}

Bytes WebPOf(TBitmap& picture, const TWebPSettings& settings) {
    TMemoryStream out;
    SaveWebP(picture, out, settings);
    return Written(out);
}

// The mean absolute difference per colour sample between the picture and
// decoded pixels of pixelBytes bytes each (blue, green, red first). The
// grain of the test picture costs about 4 at quality 85; red and blue
// swapped cost about 23, rows read a pixel off about 48.
double MeanError(const TBitmap& picture, const uint8_t* decoded, int pixelBytes) {
    const int source = picture.BitsPerPixel() / 8;
    double sum = 0;
    for (int32_t y = 0; y < picture.Height(); ++y) {
        const uint8_t* row = picture.ScanLine(y);
        for (int32_t x = 0; x < picture.Width(); ++x, decoded += pixelBytes)
            for (int c = 0; c < 3; ++c) sum += std::abs(int(row[x * source + c]) - int(decoded[c]));
    }
    return sum / (3.0 * picture.Width() * picture.Height());
}

// The marker that starts a baseline frame (SOF0) stands in the file.
bool HasBaselineFrame(const Bytes& file) {
    for (size_t i = 0; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xC0) return true;
    return false;
}

// --- JPEG ------------------------------------------------------------------

class JPEGOfDepth : public testing::TestWithParam<int> {};

// Both screen layouts are read as they are, each in its own byte order: a
// swapped red and blue, a wrong stride or a skipped fourth byte would move
// the mean error far beyond what quantisation costs.
TEST_P(JPEGOfDepth, DecodesToThePictureWithinASmallMeanError) {
    TBitmap picture;
    DesktopPicture(picture, GetParam());
    const Bytes file = JPEGOf(picture, kDefaultQuality);
    const TDecodedImage decoded = DecodeJpeg(file);
    ASSERT_TRUE(decoded.Ok) << decoded.Error;
    ASSERT_EQ(decoded.Width, picture.Width());
    ASSERT_EQ(decoded.Height, picture.Height());
    EXPECT_LT(MeanError(picture, decoded.Pixels.data(), 3), 5.0);
    EXPECT_FALSE(decoded.Progressive);
    EXPECT_TRUE(HasBaselineFrame(file));
}

INSTANTIATE_TEST_SUITE_P(Layouts, JPEGOfDepth, testing::Values(32, 24),
                         [](const auto& info) { return std::to_string(info.param) + "bit"; });

struct TSamplingCase {
    int Quality;
    int LumaFactor;  // 2: colour halved both ways (4:2:0); 1: full colour (4:4:4)
};
void PrintTo(const TSamplingCase& c, std::ostream* out) { *out << "quality " << c.Quality; }

class JPEGSampling : public testing::TestWithParam<TSamplingCase> {};

TEST_P(JPEGSampling, HalvesTheColourBelowQuality90) {
    TBitmap picture;
    const TDecodedImage decoded = DecodeJpeg(JPEGOf(DesktopPicture(picture, 32), GetParam().Quality));
    ASSERT_TRUE(decoded.Ok) << decoded.Error;
    EXPECT_EQ(decoded.LumaH, GetParam().LumaFactor);
    EXPECT_EQ(decoded.LumaV, GetParam().LumaFactor);
    EXPECT_EQ(decoded.ChromaH, 1);
    EXPECT_EQ(decoded.ChromaV, 1);
}

INSTANTIATE_TEST_SUITE_P(Qualities, JPEGSampling,
                         testing::Values(TSamplingCase{1, 2}, TSamplingCase{85, 2}, TSamplingCase{89, 2},
                                         TSamplingCase{90, 1}, TSamplingCase{100, 1}),
                         [](const auto& info) { return "q" + std::to_string(info.param.Quality); });

TEST(JPEGQuality, LowerQualityGivesASmallerFileAndALargerError) {
    TBitmap picture;
    DesktopPicture(picture, 32);
    const Bytes low = JPEGOf(picture, 30), high = JPEGOf(picture, 85);
    EXPECT_LT(low.size(), high.size());
    const TDecodedImage lowDecoded = DecodeJpeg(low), highDecoded = DecodeJpeg(high);
    ASSERT_TRUE(lowDecoded.Ok) << lowDecoded.Error;
    ASSERT_TRUE(highDecoded.Ok) << highDecoded.Error;
    EXPECT_GT(MeanError(picture, lowDecoded.Pixels.data(), 3), MeanError(picture, highDecoded.Pixels.data(), 3));
}

// --- WebP ------------------------------------------------------------------

class WebPOfDepth : public testing::TestWithParam<int> {};

TEST_P(WebPOfDepth, LosslessDecodesToExactlyThePixelsAndIsOpaque) {
    TBitmap picture;
    DesktopPicture(picture, GetParam());
    const TDecodedImage decoded = DecodeWebp(WebPOf(picture, TWebPSettings{}));
    ASSERT_TRUE(decoded.Ok) << decoded.Error;
    ASSERT_EQ(decoded.Width, picture.Width());
    ASSERT_EQ(decoded.Height, picture.Height());
    EXPECT_TRUE(decoded.Lossless);
    EXPECT_FALSE(decoded.HasAlpha);
    int32_t differing = 0, translucent = 0;
    const int source = picture.BitsPerPixel() / 8;
    for (int32_t y = 0; y < picture.Height(); ++y) {
        const uint8_t* row = picture.ScanLine(y);
        const uint8_t* got = decoded.Pixels.data() + size_t(y) * size_t(picture.Width()) * 4;
        for (int32_t x = 0; x < picture.Width(); ++x) {
            differing += std::memcmp(row + x * source, got + 4 * x, 3) != 0;
            translucent += got[4 * x + 3] != 0xFF;
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(translucent, 0);
}

TEST_P(WebPOfDepth, LossyDecodesToThePictureWithinAMeanError) {
    TBitmap picture;
    DesktopPicture(picture, GetParam());
    const TDecodedImage decoded = DecodeWebp(WebPOf(picture, TWebPSettings{false, kDefaultQuality}));
    ASSERT_TRUE(decoded.Ok) << decoded.Error;
    ASSERT_EQ(decoded.Width, picture.Width());
    EXPECT_FALSE(decoded.Lossless);
    EXPECT_FALSE(decoded.HasAlpha);
    EXPECT_LT(MeanError(picture, decoded.Pixels.data(), 4), 5.0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WebPOfDepth, testing::Values(32, 24),
                         [](const auto& info) { return std::to_string(info.param) + "bit"; });

// The 32-bit rows are handed to libwebp where they are: only the unused
// fourth byte is made opaque, no colour changes.
TEST(WebPInPlace, OnlyTheFourthByteOfThePictureChanges) {
    TBitmap picture, original;
    DesktopPicture(picture, 32);
    DesktopPicture(original, 32);
    WebPOf(picture, TWebPSettings{});
    for (int32_t y = 0; y < picture.Height(); ++y)
        for (int32_t x = 0; x < picture.Width(); ++x) {
            const uint8_t* now = picture.ScanLine(y) + 4 * x;
            ASSERT_EQ(std::memcmp(now, original.ScanLine(y) + 4 * x, 3), 0) << x << "," << y;
            ASSERT_EQ(now[3], 0xFF) << x << "," << y;
        }
}

// --- errors ----------------------------------------------------------------

// A stream that takes limit bytes and then refuses every write.
class TRefusingStream : public TMemoryStream {
public:
    explicit TRefusingStream(int32_t limit) : limit_(limit) {}
    int32_t Write(const void* buffer, int32_t count) override {
        if (Position() + int64_t{count} > limit_) return 0;
        return TMemoryStream::Write(buffer, count);
    }

private:
    int32_t limit_;
};

enum class TEncoder { JPEG, WebPLossless, WebPLossy };
const char* NameOf(TEncoder encoder) {
    return encoder == TEncoder::JPEG ? "JPEG" : encoder == TEncoder::WebPLossless ? "WebPLossless" : "WebPLossy";
}

void Encode(TEncoder encoder, TBitmap& picture, TStream& stream, int quality = kDefaultQuality) {
    if (encoder == TEncoder::JPEG) SaveJPEG(picture, stream, quality);
    else SaveWebP(picture, stream, TWebPSettings{encoder == TEncoder::WebPLossless, quality});
}

struct TErrorCase {
    const char* Name;
    TEncoder Encoder;
    // Makes the picture and encodes it into the stream.
    void (*Run)(TEncoder encoder, TStream& stream);
    const char* Class;    // of the exception raised
    const char* Message;  // a part of its message
};
void PrintTo(const TErrorCase& c, std::ostream* out) { *out << c.Name << " " << NameOf(c.Encoder); }

void SixteenBits(TEncoder encoder, TStream& stream) {
    TBitmap picture;
    picture.SetPixelFormat(TPixelFormat::pf16bit);
    picture.SetSize(8, 8);
    Encode(encoder, picture, stream);
}
void Empty(TEncoder encoder, TStream& stream) {
    TBitmap picture;
    picture.SetPixelFormat(TPixelFormat::pf32bit);
    Encode(encoder, picture, stream);
}
void QualityZero(TEncoder encoder, TStream& stream) {
    TBitmap picture;
    Encode(encoder, DesktopPicture(picture, 32, 16, 16), stream, 0);
}
void Quality101(TEncoder encoder, TStream& stream) {
    TBitmap picture;
    Encode(encoder, DesktopPicture(picture, 32, 16, 16), stream, 101);
}
// Wider than the format allows: the library itself refuses it.
void TooWide(TEncoder encoder, TStream& stream) {
    TBitmap picture;
    picture.SetPixelFormat(TPixelFormat::pf32bit);
    picture.SetSize(encoder == TEncoder::JPEG ? 65501 : 16384, 2);
    Encode(encoder, picture, stream);
}

const TErrorCase kErrorCases[] = {
    {"SixteenBits", TEncoder::JPEG, SixteenBits, "EJPEGError", "24 or 32 bits per pixel, not 16"},
    {"SixteenBits", TEncoder::WebPLossless, SixteenBits, "EWebPError", "24 or 32 bits per pixel, not 16"},
    {"Empty", TEncoder::JPEG, Empty, "EJPEGError", "empty"},
    {"Empty", TEncoder::WebPLossy, Empty, "EWebPError", "empty"},
    {"QualityZero", TEncoder::JPEG, QualityZero, "EJPEGError", "quality must be 1 to 100, not 0"},
    {"Quality101", TEncoder::JPEG, Quality101, "EJPEGError", "quality must be 1 to 100, not 101"},
    {"QualityZero", TEncoder::WebPLossy, QualityZero, "EWebPError", "quality must be 1 to 100, not 0"},
    {"Quality101", TEncoder::WebPLossy, Quality101, "EWebPError", "quality must be 1 to 100, not 101"},
    {"TooWide", TEncoder::JPEG, TooWide, "EJPEGError", "Maximum supported image dimension is 65500 pixels"},
    {"TooWide", TEncoder::WebPLossless, TooWide, "EWebPError", "at most 16383 pixels on a side"},
    {"TooWide", TEncoder::WebPLossy, TooWide, "EWebPError", "at most 16383 pixels on a side"},
};

class EncoderErrors : public testing::TestWithParam<TErrorCase> {};

TEST_P(EncoderErrors, RaiseWithAClearMessage) {
    TMemoryStream out;
    try {
        GetParam().Run(GetParam().Encoder, out);
        FAIL() << "nothing raised";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.ClassName(), GetParam().Class);
        EXPECT_NE(std::string(e.what()).find(GetParam().Message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EncoderErrors, testing::ValuesIn(kErrorCases), [](const auto& info) {
    return std::string(info.param.Name) + "_" + NameOf(info.param.Encoder);
});

// A stream that stops taking bytes: its own error comes out, whether it
// stops at the first piece of the output or part-way through a large one.
struct TStreamErrorCase {
    TEncoder Encoder;
    int32_t Side;   // of a square picture
    int32_t Limit;  // bytes the stream takes
};
void PrintTo(const TStreamErrorCase& c, std::ostream* out) {
    *out << NameOf(c.Encoder) << " " << c.Side << "px, " << c.Limit << " bytes";
}

class EncoderStreamErrors : public testing::TestWithParam<TStreamErrorCase> {};

TEST_P(EncoderStreamErrors, PassTheStreamsErrorThrough) {
    TBitmap picture;
    DesktopPicture(picture, 32, GetParam().Side, GetParam().Side);
    TRefusingStream out(GetParam().Limit);
    EXPECT_THROW(Encode(GetParam().Encoder, picture, out, 100), EWriteError);
}

INSTANTIATE_TEST_SUITE_P(Cases, EncoderStreamErrors,
                         testing::Values(TStreamErrorCase{TEncoder::JPEG, 40, 0},
                                         TStreamErrorCase{TEncoder::JPEG, 600, 100 * 1024},
                                         TStreamErrorCase{TEncoder::WebPLossless, 40, 0},
                                         TStreamErrorCase{TEncoder::WebPLossless, 600, 10 * 1024},
                                         TStreamErrorCase{TEncoder::WebPLossy, 600, 100}),
                         [](const auto& info) {
                             return std::string(NameOf(info.param.Encoder)) + "_" + std::to_string(info.param.Side) +
                                    "px_" + std::to_string(info.param.Limit);
                         });

}  // namespace
