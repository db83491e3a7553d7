// Decoding compared pixel by pixel with libpng's reading of the same streams,
// reduced by the bitmap's rules: 16-bit samples keep their high byte, alpha
// is dropped, greyscale becomes palette indices over a grey palette, 2-bit
// samples become the 4-bit values 0, 5, 10, 15, and colour samples and
// palette entries go through the gamma table when there is a gamma chunk.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <tuple>

#include "decode_helpers.h"

namespace pg {
namespace {

using namespace decodetest;

// Multiplies in 64 bits so that x * y cannot overflow, then divides rounding to nearest, halves
// upward: 1 * 1 / 2 gives (2 + 2) / 4 = 1. It holds for products that are not negative and a
// positive z. The grey ramps divide by 1, 3, 15 or 255, which all divide 255 exactly.
int32_t RoundedMulDiv(int32_t x, int32_t y, int32_t z) {
    const int64_t n = int64_t{x} * y;
    return static_cast<int32_t>((2 * n + z) / (2 * z));
}

// The colour test comes first because depth alone cannot tell truecolour from grey. Depth 2 shares
// the 4-bit format, and 16-bit grey falls through to 8 bits because its samples are cut to one
// byte.
TPixelFormat ExpectedFormat(int colorType, int depth) {
    if (colorType == 2 || colorType == 6) return TPixelFormat::pf24bit;
    if (depth == 1) return TPixelFormat::pf1bit;
    if (depth == 2 || depth == 4) return TPixelFormat::pf4bit;
    return TPixelFormat::pf8bit;
}

// The palette the bitmap should show, as red, green, blue.
std::vector<png_color> ExpectedPalette(const TPngDecoded& ref, const std::vector<uint8_t>& gamma) {
    std::vector<png_color> entries;
    if (ref.ColorType == 0 || ref.ColorType == 4) {
        // 16-bit grey needs no more than 256 entries, since a pixel keeps only the high byte of
        // its sample.
        const int32_t n = ref.Depth >= 8 ? 256 : (1 << ref.Depth);
        for (int32_t i = 0; i < n; ++i) {
            // Spreads the n levels evenly over 0 to 255 before the gamma lookup: at depth 2 the
            // index 2 gives 2 * 255 / 3 = 170.
            const uint8_t v = gamma[static_cast<size_t>(RoundedMulDiv(i, 255, n - 1))];
            entries.push_back(png_color{v, v, v});
        }
    } else if (ref.ColorType == 3) {
        for (const png_color& c : ref.Palette) entries.push_back(png_color{gamma[c.red], gamma[c.green], gamma[c.blue]});
    } else {
        return entries;
    }
    // Pixels of depth 2 are stored as 0, 5, 10 and 15, so the four entries repeat through all 16
    // places: 5 % 4 = 1, 10 % 4 = 2 and 15 % 4 = 3 lead back to the original sample. With a
    // palette of three entries the resize leaves entry 3 black, and the copies at 7, 11 and 15 are
    // black too.
    if (ref.Depth == 2 && entries.size() < 16) {
        entries.resize(16);
        for (size_t k = 4; k < 16; ++k) entries[k] = entries[k % 4];
    }
    return entries;
}

// Gives a palette index for grey and palette images, and 0xRRGGBB for colour. Gamma is applied
// here to colour only; for the indexed types it is already in the expected palette, and a second
// lookup would apply it twice.
uint32_t ExpectedPixel(const TPngDecoded& ref, const std::vector<uint8_t>& gamma, uint32_t x, uint32_t y) {
    const Bytes& row = ref.Rows[y];
    const int channels = Channels(ref.ColorType);
    const auto high = [&](int c) {
        const uint32_t s = Sample(row, x, c, channels, ref.Depth);
        return ref.Depth == 16 ? s >> 8 : s;
    };
    switch (ref.ColorType) {
        case 0:
        // Multiplying by 5 repeats the two bits in both halves of the 4-bit value: binary 10
        // becomes 1010, which is 10.
        case 3: return ref.Depth == 2 ? 5 * high(0) : high(0);
        case 4: return high(0);
        // Colour types 2 and 6 hold red, green and blue as channels 0, 1 and 2; the alpha of type
        // 6 is channel 3 and is never read.
        default: return gamma[high(2)] | (uint32_t{gamma[high(1)]} << 8) | (uint32_t{gamma[high(0)]} << 16);
    }
}

// Loads the stream with our decoder and compares everything with libpng.
void ExpectDecodedLikeLibpng(const Bytes& file) {
    const std::optional<TPngDecoded> decoded = ReadPng(file);
    ASSERT_TRUE(decoded.has_value()) << "libpng refuses the stream";
    const TPngDecoded& ref = *decoded;
    // Counted before the image exists and compared after the inner block has destroyed it, so a
    // palette handle that outlives the image shows as a difference. A failed ASSERT inside the
    // block returns early and skips that comparison.
    const int32_t livePalettes = LivePaletteCount();
    {
        TPNGImage image;
        ASSERT_NO_THROW(Load(image, file));
        ASSERT_EQ(image.Width(), static_cast<int32_t>(ref.Width));
        ASSERT_EQ(image.Height(), static_cast<int32_t>(ref.Height));
        ASSERT_EQ(image.PixelFormat(), ExpectedFormat(ref.ColorType, ref.Depth));

        std::vector<uint8_t> gamma(256);
        // Without a gamma chunk the table maps each value to itself, so the expectations need no
        // separate path.
        for (int i = 0; i < 256; ++i) gamma[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        if (ref.Gamma) gamma = GammaTableFor(*ref.Gamma);

        const std::vector<png_color> palette = ExpectedPalette(ref, gamma);
        const std::vector<TPaletteEntry> shown = PaletteOf(image);
        // Fatal, because the loop below indexes both lists by the expected size.
        ASSERT_EQ(shown.size(), palette.size());
        for (size_t i = 0; i < palette.size(); ++i) {
            ASSERT_EQ(shown[i].peRed, palette[i].red) << "palette entry " << i;
            ASSERT_EQ(shown[i].peGreen, palette[i].green) << "palette entry " << i;
            ASSERT_EQ(shown[i].peBlue, palette[i].blue) << "palette entry " << i;
        }

        int mismatches = 0;
        std::ostringstream first;
        for (uint32_t y = 0; y < ref.Height; ++y) {
            for (uint32_t x = 0; x < ref.Width; ++x) {
                const uint32_t want = ExpectedPixel(ref, gamma, x, y);
                const uint32_t got = BitmapPixel(image, static_cast<int32_t>(x), static_cast<int32_t>(y));
                // The counter moves only when the values differ, and only the first difference is
                // described, so a wholly wrong image gives one message instead of one per pixel.
                if (want != got && mismatches++ == 0)
                    first << "pixel (" << x << ", " << y << "): want 0x" << std::hex << want << ", got 0x" << got;
            }
        }
        EXPECT_EQ(mismatches, 0) << first.str();

        // Only truecolour with a transparent colour should make the image transparent; grey and
        // palette images must report false even when the stream carries transparency.
        if (ref.ColorType == 2 && ref.TransparentColor) {
            const png_color_16& c = *ref.TransparentColor;
            // A 16-bit key is cut to its high byte like the samples, so 0xABCD becomes 0xAB. The
            // expected key does not go through the gamma table.
            const auto byteOf = [&](uint16_t v) { return static_cast<uint8_t>(ref.Depth == 16 ? v >> 8 : v); };
            EXPECT_TRUE(image.Transparent());
            EXPECT_EQ(image.TransparentColor(), RGB(byteOf(c.red), byteOf(c.green), byteOf(c.blue)));
        } else {
            EXPECT_FALSE(image.Transparent());
        }
    }
    EXPECT_EQ(LivePaletteCount(), livePalettes) << "palette objects leaked";
}

// --- streams written by libpng: every colour type and bit depth ------------------------

struct TVariant {
    // Shown in the failure trace only; test names come from the layout.
    const char* Name;
    std::optional<uint32_t> Gamma;
    bool Transparency, Text, Ancillary;
    size_t IdatSize;
    int Filters;
    int PaletteSize;
};

const TVariant kVariants[] = {
    {"plain", std::nullopt, false, false, false, 8192, PNG_ALL_FILTERS, 0},
    {"gamma 45455, Sub", 45455, false, false, false, 8192, PNG_FILTER_SUB, 0},
    {"tRNS and text, Up", std::nullopt, true, true, false, 8192, PNG_FILTER_UP, 0},
    {"image data in 7-byte chunks, Average", std::nullopt, false, false, false, 7, PNG_FILTER_AVG, 0},
    {"gamma 220000, bKGD and pHYs, Paeth", 220000, false, false, true, 8192, PNG_FILTER_PAETH, 0},
    {"tRNS, gamma 100000, 50-byte image data chunks, None", 100000, true, false, false, 50, PNG_FILTER_NONE, 0},
    {"text and ancillary chunks, gamma 30000", 30000, false, true, true, 8192, PNG_ALL_FILTERS, 0},
    {"three palette entries, 6-byte image data chunks", std::nullopt, true, false, false, 6, PNG_ALL_FILTERS, 3},
};

// Widths such as 9 and 17 leave a partly used last byte at low depths, and the smallest sizes
// leave some interlace passes without pixels: 1 x 1 has only the first.
const std::pair<uint32_t, uint32_t> kSizes[] = {{1, 1}, {2, 3}, {3, 2}, {7, 5}, {9, 9}, {17, 4}, {33, 3}, {5, 35}};

using TLayout = std::tuple<int, int, bool>;  // colour type, bit depth, interlaced

class DecodeLikeLibpng : public ::testing::TestWithParam<TLayout> {};

// Each layout runs 8 sizes by 8 variants, 64 streams. The seed restarts at 1 for each layout, so a
// failing stream can be made again by running its layout alone.
TEST_P(DecodeLikeLibpng, EverySizeAndChunkVariant) {
    const auto [colorType, depth, interlace] = GetParam();
    uint32_t seed = 1;
    for (const auto& [width, height] : kSizes) {
        for (const TVariant& variant : kVariants) {
            TPngRecipe recipe;
            recipe.Width = width;
            recipe.Height = height;
            recipe.ColorType = colorType;
            recipe.Depth = depth;
            recipe.Interlace = interlace;
            recipe.Gamma = variant.Gamma;
            recipe.Transparency = variant.Transparency;
            recipe.Text = variant.Text;
            recipe.Ancillary = variant.Ancillary;
            recipe.IdatSize = variant.IdatSize;
            recipe.Filters = variant.Filters;
            // The palette may not exceed what the depth can index: a request for 3 entries becomes
            // 2 at depth 1. Other colour types get 0.
            recipe.PaletteSize = colorType == 3 ? std::min(variant.PaletteSize, 1 << std::min(depth, 8)) : 0;
            recipe.Seed = seed++;
            const Bytes file = WritePng(recipe);
            ASSERT_FALSE(file.empty());
            SCOPED_TRACE(testing::Message() << width << "x" << height << ", " << variant.Name);
            ExpectDecodedLikeLibpng(file);
            // An ASSERT in the helper leaves only the helper, so the loops must stop here
            // themselves. Pixel mismatches are not fatal and let the remaining variants run.
            if (HasFatalFailure()) return;
        }
    }
}

// googletest accepts only letters, digits and underscores in these names, for example
// type0_depth16_adam7.
std::string LayoutName(const testing::TestParamInfo<TLayout>& info) {
    const auto [colorType, depth, interlace] = info.param;
    return "type" + std::to_string(colorType) + "_depth" + std::to_string(depth) + (interlace ? "_adam7" : "_plain");
}

// The suites are split by colour type because Combine builds the full cross product, and the
// allowed depths differ between the types.
INSTANTIATE_TEST_SUITE_P(Grey, DecodeLikeLibpng,
                         testing::Combine(testing::Values(0), testing::Values(1, 2, 4, 8, 16), testing::Bool()),
                         LayoutName);
INSTANTIATE_TEST_SUITE_P(Palette, DecodeLikeLibpng,
                         testing::Combine(testing::Values(3), testing::Values(1, 2, 4, 8), testing::Bool()),
                         LayoutName);
INSTANTIATE_TEST_SUITE_P(Colour, DecodeLikeLibpng,
                         testing::Combine(testing::Values(2, 4, 6), testing::Values(8, 16), testing::Bool()),
                         LayoutName);

// A larger image, so that rows span more than one read of compressed data.
TEST(DecodeLikeLibpngLarge, TruecolourAlpha300x200BothInterlaceMethods) {
    for (const bool interlace : {false, true}) {
        TPngRecipe recipe;
        recipe.Width = 300;
        recipe.Height = 200;
        recipe.ColorType = 6;
        recipe.Depth = 8;
        recipe.Interlace = interlace;
        recipe.Seed = 99;
        SCOPED_TRACE(interlace ? "interlaced" : "not interlaced");
        ExpectDecodedLikeLibpng(WritePng(recipe));
    }
}

// --- the basic images of the standard test suite ------------------------------------------

std::string SuiteDir() { return std::string(PIXGRAB_TEST_DATA_DIR) + "/pngsuite"; }

std::vector<std::string> SuiteImages() {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a directory that cannot be opened gives an empty list instead of an
    // exception while the tests are still being set up.
    for (const auto& entry : std::filesystem::directory_iterator(SuiteDir(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("bas", 0) == 0 && entry.path().extension() == ".png") names.push_back(name);
    }
    // Directory order is unspecified; sorting keeps the order of the tests the same from run to
    // run.
    std::sort(names.begin(), names.end());
    return names;
}

class DecodeSuiteImage : public ::testing::TestWithParam<std::string> {};

TEST_P(DecodeSuiteImage, MatchesLibpng) {
    const Bytes file = ReadFile(SuiteDir() + "/" + GetParam());
    ASSERT_FALSE(file.empty());
    ExpectDecodedLikeLibpng(file);
}

INSTANTIATE_TEST_SUITE_P(PngSuite, DecodeSuiteImage, testing::ValuesIn(SuiteImages()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // Drops the four characters of ".png", which the listing guarantees,
                             // because a dot is not allowed in a test name.
                             return info.param.substr(0, info.param.size() - 4);
                         });

}  // namespace
}  // namespace pg
