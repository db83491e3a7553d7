// Files made to cost memory or to be read differently, each checked against
// libpng's reading and run through pngconv: a header cannot buy the memory of
// a picture its data cannot hold; a file written anew does not carry chunks
// about image data it no longer has (the frames of an animation); a gamma
// chunk that is not the picture's does not change the pixels; and a BMP
// without pixels is refused.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "decode_helpers.h"
#include "support/Print.h"
#include "support/TempDir.h"

namespace pg::decodetest {
namespace {

using pg::support::BE32;
using pg::support::LibpngRefusal;

// Unfiltered rows of 8-bit samples, every one of them different from its
// neighbours, channels samples a pixel.
Bytes Rows(uint32_t width, uint32_t height, int channels) {
    Bytes raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) raw.push_back(static_cast<uint8_t>(13 + 40 * x + 70 * y + 90 * c));
    }
    return raw;
}

// The first `kept` bytes of a zlib stream of stored blocks holding rows of
// one grey sample of 77 each: image data cut short, at a ratio of about one
// to one, so that its length alone sets where it stands against the bound.
Bytes StoredDataCut(size_t rowCount, size_t kept) {
    Bytes raw;
    for (size_t i = 0; i < rowCount; ++i) raw.insert(raw.end(), {0, 77});
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 0), Z_OK);
    out.resize(std::min<size_t>(size, kept));
    return out;
}

// An ICC profile header with no tags: enough for a reader to take the chunk
// (libpng checks the length, the signature and the colour space).
Bytes ICCChunk(const char colourSpace[5]) {
    Bytes profile(132, 0);
    auto put = [&](size_t at, const Bytes& bytes) { std::copy(bytes.begin(), bytes.end(), profile.begin() + at); };
    put(0, BE32(132));
    put(8, {4, 0x30, 0, 0});  // version 4.3
    put(12, {'m', 'n', 't', 'r'});
    put(16, Bytes(colourSpace, colourSpace + 4));
    put(20, {'X', 'Y', 'Z', ' '});
    put(36, {'a', 'c', 's', 'p'});
    put(68, {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D});  // the D50 illuminant
    Bytes body = {'p', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0};
    const Bytes packed = Deflate(profile);
    body.insert(body.end(), packed.begin(), packed.end());
    return Chunk("iCCP", body);
}

Bytes SRGB() { return Chunk("sRGB", {0}); }

// An animation of two frames of 2 x 2 pixels: the first is the image data,
// the second comes in a frame-data chunk after it.
Bytes FrameControl(uint32_t sequence) {
    Bytes body = BE32(sequence);
    for (uint32_t v : {2u, 2u, 0u, 0u}) PutUInt32(body, v);
    body.insert(body.end(), {0, 1, 0, 10, 0, 0});  // a tenth of a second, no disposal, no blending
    return Chunk("fcTL", body);
}
Bytes FrameData(uint32_t sequence, const Bytes& rows) {
    Bytes body = BE32(sequence);
    const Bytes packed = Deflate(rows);
    body.insert(body.end(), packed.begin(), packed.end());
    return Chunk("fdAT", body);
}

// The 8-bit samples of the picture as our bitmap holds them: a palette index
// (grey samples are indices into a grey palette) or blue, green and red; the
// alpha samples of libpng's reading are left out, as the bitmap drops them.
void ExpectSamples(TPNGImage& image, const TPngDecoded& reference) {
    ASSERT_EQ(reference.Depth, 8);
    ASSERT_EQ(uint32_t(image.Width()), reference.Width);
    ASSERT_EQ(uint32_t(image.Height()), reference.Height);
    const int channels = reference.ColorType == 6 ? 4 : reference.ColorType == 2 ? 3 : reference.ColorType == 4 ? 2 : 1;
    for (uint32_t y = 0; y < reference.Height; ++y) {
        for (uint32_t x = 0; x < reference.Width; ++x) {
            const uint8_t* s = &reference.Rows[y][size_t{x} * channels];
            const uint32_t want = channels >= 3 ? s[2] | (uint32_t{s[1]} << 8) | (uint32_t{s[0]} << 16) : s[0];
            EXPECT_EQ(BitmapPixel(image, int32_t(x), int32_t(y)), want) << "x " << x << ", y " << y;
        }
    }
}

Bytes BmpHeaderOnly(int32_t width, int32_t height) {
    Bytes bmp(54, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(2, 54);
    put(10, 54);
    put(14, 40);
    put(18, static_cast<uint32_t>(width));
    put(22, static_cast<uint32_t>(height));
    bmp[26] = 1;
    bmp[28] = 24;
    return bmp;
}

struct THostileFile {
    const char* Name;
    const char* Extension;  // "png" or "bmp"
    std::function<Bytes()> Make;
    // A refused file: the reason, which pngconv reports as well.
    std::string Refusal;
    // A file that loads: the file whose samples libpng reads as ours (null
    // for the file itself), or, where libpng refuses the file (data cut
    // short), what the pixels are instead.
    std::function<Bytes()> SameAs;
    std::function<void(TPNGImage&)> Pixels;
    // A file that loads: the chunks of the file pngconv writes from it.
    std::vector<std::string> Written;
};

void PrintTo(const THostileFile& c, std::ostream* os) { *os << c.Name; }

const char* const kNoPixels = "Bitmap image is not valid: the width or the height is 0";

std::vector<THostileFile> HostileFiles() {
    const Bytes rgb = Chunk("IHDR", IHDRBody(2, 2, 8, 2));
    const Bytes rgbData = IDAT(Rows(2, 2, 3));
    const Bytes rgbaData = IDAT(Rows(2, 2, 4));
    const std::string tooShort = PNGImageDataTooShortText;
    return {
        // Image data of n bytes inflates to at most 1032 n bytes: data that
        // cannot hold the picture's rows (with their filter-type bytes, pass
        // by pass when interlaced) is refused before the bitmap is made.
        {"one row of a 1 x 268,435,456 truecolour picture (69 bytes for a bitmap of 1 GiB)", "png",
         [] { return Stream({Chunk("IHDR", IHDRBody(1, 268435456, 8, 2)), IDAT({0, 1, 2, 3}), IEND()}); },
         tooShort, nullptr, nullptr, {}},
        {"one row of a 16384 x 16384 truecolour picture", "png",
         [] { return Stream({Chunk("IHDR", IHDRBody(16384, 16384, 8, 2)), IDAT(Rows(16384, 1, 3)), IEND()}); },
         tooShort, nullptr, nullptr, {}},
        {"the first row of the first pass of an interlaced 16384 x 16384 truecolour picture", "png",
         [] { return Stream({Chunk("IHDR", IHDRBody(16384, 16384, 8, 2, 1)), IDAT(Rows(2048, 1, 3)), IEND()}); },
         tooShort, nullptr, nullptr, {}},
        {"a kibibyte of data for one row of 268,435,455 grey pixels", "png",
         [] { return Stream({Chunk("IHDR", IHDRBody(268435455, 1, 8, 0)), IDAT(Bytes(1024, 0)), IEND()}); },
         tooShort, nullptr, nullptr, {}},
        // 5160 rows of a filter-type byte and one sample: 10320 bytes, 10
        // times 1032. Ten bytes of data hold the first row and are taken
        // (the rows after it are black); nine cannot be the picture's.
        {"grey 1 x 5160 with 9 bytes of data, below the bound", "png",
         [] { return Stream({Chunk("IHDR", IHDRBody(1, 5160, 8, 0)), Chunk("IDAT", StoredDataCut(5160, 9)), IEND()}); },
         tooShort, nullptr, nullptr, {}},
        {"grey 1 x 5160 with 10 bytes of data, at the bound", "png",
         [] {
             return Stream({Chunk("IHDR", IHDRBody(1, 5160, 8, 0)), Chunk("IDAT", StoredDataCut(5160, 10)), IEND()});
         },
         "", nullptr,
         [](TPNGImage& image) {
             EXPECT_EQ(BitmapPixel(image, 0, 0), 77u);
             EXPECT_EQ(BitmapPixel(image, 0, 1), 0u);
             EXPECT_EQ(BitmapPixel(image, 0, 5159), 0u);
         },
         {"IHDR", "PLTE", "IDAT", "IEND"}},
        // Interlaced 3 x 4128: its passes hold 19608 bytes (19 times 1032),
        // more than the 16512 of the same rows without interlacing.
        {"interlaced grey 3 x 4128 with 18 bytes of data, below the bound", "png",
         [] {
             return Stream({Chunk("IHDR", IHDRBody(3, 4128, 8, 0, 1)), Chunk("IDAT", StoredDataCut(9804, 18)), IEND()});
         },
         tooShort, nullptr, nullptr, {}},
        {"interlaced grey 3 x 4128 with 19 bytes of data, at the bound", "png",
         [] {
             return Stream({Chunk("IHDR", IHDRBody(3, 4128, 8, 0, 1)), Chunk("IDAT", StoredDataCut(9804, 19)), IEND()});
         },
         "", nullptr,
         [](TPNGImage& image) {
             // Six rows of the first pass: the first column of rows 0, 8, ... 40.
             EXPECT_EQ(BitmapPixel(image, 0, 0), 77u);
             EXPECT_EQ(BitmapPixel(image, 0, 40), 77u);
             EXPECT_EQ(BitmapPixel(image, 0, 48), 0u);
             EXPECT_EQ(BitmapPixel(image, 1, 0), 0u);
         },
         {"IHDR", "PLTE", "IDAT", "IEND"}},
        // The frames of an animation, and a private chunk that depends on
        // the image data, no longer fit a file whose image data is new (the
        // picture loses its alpha here); the chunks of the standard that
        // still hold are kept.
        {"an animation of two frames, with a private chunk unsafe to copy", "png",
         [=] {
             return Stream({Chunk("IHDR", IHDRBody(2, 2, 8, 6)), SRGB(), Chunk("acTL", {0, 0, 0, 2, 0, 0, 0, 0}),
                            FrameControl(0), rgbaData, FrameControl(1), FrameData(2, Rows(2, 2, 4)),
                            Chunk("prVT", {1, 2}), Chunk("tIME", {7, 234, 1, 2, 3, 4, 5}), IEND()});
         },
         "", nullptr, nullptr, {"IHDR", "sRGB", "IDAT", "tIME", "IEND"}},
        // A gamma chunk that is not the picture's leaves the pixels as in the
        // file without it, and a file written from them has none.
        {"gAMA after the image data", "png", [=] { return Stream({rgb, rgbData, GAMA(100000), IEND()}); }, "",
         [=] { return Stream({rgb, rgbData, IEND()}); }, nullptr, {"IHDR", "IDAT", "IEND"}},
        {"gAMA after an sRGB chunk", "png", [=] { return Stream({rgb, SRGB(), GAMA(100000), rgbData, IEND()}); }, "",
         [=] { return Stream({rgb, SRGB(), rgbData, IEND()}); }, nullptr, {"IHDR", "sRGB", "IDAT", "IEND"}},
        {"gAMA before an sRGB chunk", "png", [=] { return Stream({rgb, GAMA(100000), SRGB(), rgbData, IEND()}); }, "",
         [=] { return Stream({rgb, SRGB(), rgbData, IEND()}); }, nullptr, {"IHDR", "sRGB", "IDAT", "IEND"}},
        {"gAMA beside an iCCP chunk", "png",
         [=] { return Stream({rgb, GAMA(100000), ICCChunk("RGB "), rgbData, IEND()}); }, "",
         [=] { return Stream({rgb, ICCChunk("RGB "), rgbData, IEND()}); }, nullptr, {"IHDR", "iCCP", "IDAT", "IEND"}},
        // A grey picture is written as a palette one, a colour picture in
        // the standard's terms: its grey profile would not fit it any more.
        {"grey with a grey profile", "png",
         [] {
             return Stream({Chunk("IHDR", IHDRBody(2, 2, 8, 0)), ICCChunk("GRAY"), IDAT(Rows(2, 2, 1)),
                            IEND()});
         },
         "", nullptr, nullptr, {"IHDR", "PLTE", "IDAT", "IEND"}},
        // Others refuse a BMP without pixels; so does the reader.
        {"BMP of width 0", "bmp", [] { return BmpHeaderOnly(0, 2); }, kNoPixels, nullptr, nullptr, {}},
        {"BMP of height 0", "bmp", [] { return BmpHeaderOnly(2, 0); }, kNoPixels, nullptr, nullptr, {}},
    };
}

class HostileFileTest : public testing::TestWithParam<THostileFile> {
protected:
    void SetUp() override {
        tool_ = ConverterPath();
        if (tool_.empty()) GTEST_SKIP() << "pngconv is not built";
    }
    // Runs pngconv IN OUT; returns its exit code and keeps what it said.
    int Convert(const std::string& in, const std::string& out) {
        const std::string errors = dir_.File("errors.txt");
        const int status =
            std::system(("'" + tool_ + "' '" + in + "' '" + out + "' >/dev/null 2>'" + errors + "'").c_str());
        const Bytes text = ReadFile(errors);
        errors_.assign(text.begin(), text.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string tool_, errors_;
    support::TTempDir dir_{"pg_hostile"};
};

TEST_P(HostileFileTest, RefusedOrReadAsLibpngReadsIt) {
    const THostileFile& c = GetParam();
    const Bytes file = c.Make();
    const std::string in = dir_.File(std::string("in.") + c.Extension);
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    const std::string isPng = std::string(c.Extension) == "png" ? "png" : "";

    if (!c.Refusal.empty()) {
        if (!isPng.empty()) {
            TPNGImage image;
            try {
                Load(image, file);
                ADD_FAILURE() << "loaded";
            } catch (const EPNGImageException& e) {
                EXPECT_EQ(e.Message(), CodecMessage(c.Refusal));
            }
            EXPECT_EQ(image.Width(), 0) << "refused before the bitmap was made";
            EXPECT_NE(LibpngRefusal(file), "") << "libpng refuses it too";
        } else {
            TBitmap bitmap;
            TMemoryStream stream;
            stream.WriteBuffer(file.data(), int32_t(file.size()));
            stream.SetPosition(0);
            try {
                bitmap.LoadFromStream(stream);
                ADD_FAILURE() << "loaded";
            } catch (const EInvalidGraphic& e) {
                EXPECT_EQ(e.Message(), c.Refusal);
            }
        }
        const std::string out = dir_.File(isPng.empty() ? "out.png" : "out.bmp");
        EXPECT_EQ(Convert(in, out), 1);
        EXPECT_NE(errors_.find(c.Refusal), std::string::npos) << errors_;
        EXPECT_FALSE(std::filesystem::exists(out));
        return;
    }

    TPNGImage image;
    ASSERT_NO_THROW(Load(image, file));
    if (c.Pixels) {
        EXPECT_NE(LibpngRefusal(file), "");
        c.Pixels(image);
    } else {
        EXPECT_EQ(LibpngRefusal(file), "");
        const std::optional<TPngDecoded> reference = ReadPng(c.SameAs ? c.SameAs() : file);
        ASSERT_TRUE(reference.has_value());
        ExpectSamples(image, *reference);
    }

    // Written anew, the picture keeps its pixels: libpng reads the same
    // samples from the new file, and so does the codec.
    const std::string out = dir_.File("out.png");
    ASSERT_EQ(Convert(in, out), 0) << errors_;
    const Bytes written = ReadFile(out);
    EXPECT_EQ(ChunkTypes(written), c.Written);
    EXPECT_TRUE(PngcheckAcceptsFile(out));
    TPNGImage again;
    ASSERT_NO_THROW(Load(again, written));
    ASSERT_EQ(again.Height(), image.Height());
    for (int32_t y = 0; y < image.Height(); ++y)
        for (int32_t x = 0; x < image.Width(); ++x)
            ASSERT_EQ(BitmapPixel(again, x, y), BitmapPixel(image, x, y)) << "x " << x << ", y " << y;
    if (!c.Pixels) {
        const std::optional<TPngDecoded> rewritten = ReadPng(written);
        ASSERT_TRUE(rewritten.has_value());
        ExpectSamples(image, *rewritten);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileFileTest, testing::ValuesIn(HostileFiles()),
                         [](const testing::TestParamInfo<THostileFile>& info) {
                             return pg::support::CaseName(info.param.Name) + "_" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace pg::decodetest
