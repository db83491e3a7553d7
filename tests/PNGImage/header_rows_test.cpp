// The header's one check, the vector Paeth filter against the predictor, and
// rows that disagree with the header.
#include <cstring>
#include <functional>
#include <random>

#include "write_helpers.h"

using namespace pg;
using namespace pgtest;

namespace {

// Finds the image data chunk by class in the image's own chunk list. The index is used as
// returned, so the image must already hold such a chunk, and the reference stays owned by the
// image.
TChunkIDAT& DataOf(TPNGImage& image) {
    return static_cast<TChunkIDAT&>(image.Chunks().Item(image.Chunks().IndexOfClass(&TChunkIDAT::ClassInfo)));
}

// Width and height written into the body alone, so that the bitmap never
// takes sizes it could not hold.
void SetHeaderFields(TChunkIHDR& header, uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType) {
    // Both fields are big-endian, most significant byte first: width in bytes 0 to 3, height in
    // bytes 4 to 7. A width of 10 is stored as 0, 0, 0, 10.
    uint8_t* body = header.Data().Memory();
    for (int i = 0; i < 4; ++i) {
        body[i] = static_cast<uint8_t>(width >> (24 - 8 * i));
        body[4 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
    }
    header.SetHeaderByte(hfBitDepth, depth);
    header.SetHeaderByte(hfColorType, colorType);
}

// The table fills the fields by position, so their order matters. A refused case may leave the
// layout fields at their defaults, because the test returns before reading them.
struct THeaderCase {
    const char* Name;
    uint32_t Width, Height;
    uint8_t Depth, ColorType;
    std::string Error;  // empty: the header is accepted
    // RowBytes is the packed row rounded up to whole bytes, without the filter byte: 10 one-bit
    // pixels need 2. PixelBytes is at least 1, even where several pixels share a byte.
    int32_t RowBytes = 0, PixelBytes = 0;
    TPixelFormat Format = TPixelFormat::pfCustom;
    // The image's pixel limit; the cases about sizes and rows lift it.
    uint64_t MaxPixels = UINT64_MAX;
};

// GoogleTest finds this by argument-dependent lookup and prints it for a failing case. The int{}
// conversions matter because a uint8_t would be streamed as a character.
void PrintTo(const THeaderCase& c, std::ostream* os) {
    *os << c.Name << ": " << c.Width << "x" << c.Height << ", depth " << int{c.Depth} << ", colour type "
        << int{c.ColorType} << (c.Error.empty() ? ", accepted" : ", refused");
}

class HeaderCheck : public testing::TestWithParam<THeaderCase> {};

TEST_P(HeaderCheck, AcceptsOrRefusesWithTheCodecText) {
    const THeaderCase& c = GetParam();
    TPNGImage image;
    // The limit has to be in place before CheckedLayout runs, since it decides between acceptance
    // and refusal: 4 x 3 pixels pass with a limit of 12 and fail with 11.
    image.SetMaxPixels(c.MaxPixels);
    TChunkIHDR& header = HeaderOf(image);
    SetHeaderFields(header, c.Width, c.Height, c.Depth, c.ColorType);
    if (!c.Error.empty()) {
        EXPECT_EQ(ErrorOf([&] { header.CheckedLayout(); }), Message(c.Error));
        return;
    }
    const TPNGLayout layout = header.CheckedLayout();
    EXPECT_EQ(layout.Width, c.Width);
    EXPECT_EQ(layout.Height, c.Height);
    EXPECT_EQ(static_cast<int>(layout.ColorType), c.ColorType);
    EXPECT_EQ(layout.BitDepth, c.Depth);
    EXPECT_EQ(layout.RowBytes, c.RowBytes);
    EXPECT_EQ(layout.PixelBytes, c.PixelBytes);
    EXPECT_EQ(layout.BitmapFormat, c.Format);
}

// Cases with two faults pin the order of the checks: colour type before depth, depth before size,
// row length before height. Others sit on a boundary. A one-bit row of 0x7FFFFFFF pixels takes
// 0x10000000 bytes and passes, while 0x10000000 pixels of 8 bytes make 2^31 bytes and fail. 32768
// x 65535 is 2147450880 bytes, still below 2^31, so its refusal depends on counting more than the
// pixels. The pixel limit is inclusive: 16384 x 16384 equals the default. The names become test
// names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderCheck,
    testing::Values(
        THeaderCase{"Grey8", 10, 3, 8, 0, "", 10, 1, TPixelFormat::pf8bit},
        THeaderCase{"Grey1", 10, 1, 1, 0, "", 2, 1, TPixelFormat::pf1bit},
        THeaderCase{"Grey16", 10, 1, 16, 0, "", 20, 2, TPixelFormat::pf8bit},
        THeaderCase{"Palette2", 3, 1, 2, 3, "", 1, 1, TPixelFormat::pf4bit},
        THeaderCase{"Palette8", 3, 1, 8, 3, "", 3, 1, TPixelFormat::pf8bit},
        THeaderCase{"GreyAlpha8", 8, 2, 8, 4, "", 16, 2, TPixelFormat::pf8bit},
        THeaderCase{"RGB16", 10, 1, 16, 2, "", 60, 6, TPixelFormat::pf24bit},
        THeaderCase{"RGBAlpha16", 10, 1, 16, 6, "", 80, 8, TPixelFormat::pf24bit},
        THeaderCase{"RGB8", 10, 1, 8, 2, "", 30, 3, TPixelFormat::pf24bit},
        THeaderCase{"WidestOneBitRow", 0x7FFFFFFF, 1, 1, 0, "", 0x10000000, 1, TPixelFormat::pf1bit},
        THeaderCase{"ColourType1", 4, 3, 8, 1, PNGString(PNGUnknownColorType)},
        THeaderCase{"ColourType7", 4, 3, 8, 7, PNGString(PNGUnknownColorType)},
        THeaderCase{"ColourTypeBeforeDepth", 4, 3, 3, 5, PNGString(PNGUnknownColorType)},
        THeaderCase{"Depth0", 4, 3, 0, 0, PNGInvalidBitDepthText},
        THeaderCase{"Depth3", 4, 3, 3, 3, PNGInvalidBitDepthText},
        THeaderCase{"Depth32", 4, 3, 32, 6, PNGInvalidBitDepthText},
        THeaderCase{"RGB4", 10, 1, 4, 2, PNGInvalidBitDepthText},
        THeaderCase{"GreyAlpha4", 8, 2, 4, 4, PNGInvalidBitDepthText},
        THeaderCase{"RGBAlpha2", 8, 2, 2, 6, PNGInvalidBitDepthText},
        THeaderCase{"Palette16", 3, 1, 16, 3, PNGInvalidBitDepthText},
        THeaderCase{"DepthBeforeSize", 0xFFFFFFFF, 0xFFFFFFFF, 12, 0, PNGInvalidBitDepthText},
        THeaderCase{"Width2To31", 0x80000000, 1, 1, 0, PNGRowTooLargeText},
        THeaderCase{"RowOf2To31Bytes", 0x10000000, 1, 16, 6, PNGRowTooLargeText},
        THeaderCase{"RowBeforeHeight", 0x7FFFFFFF, 0x80000000, 16, 2, PNGRowTooLargeText},
        THeaderCase{"Height2To31", 1, 0x80000000, 8, 0, PNGBitmapTooLargeText},
        THeaderCase{"BitmapOf10GB", 100000, 100000, 8, 0, PNGBitmapTooLargeText},
        THeaderCase{"Width0", 0, 0x7FFFFFFF, 8, 0, PNGEmptyImageText},
        THeaderCase{"Height0", 0x49454E44, 0, 8, 0, PNGEmptyImageText},
        THeaderCase{"BitmapWithItsRowBuffersOver2GiB", 32768, 65535, 8, 0, PNGBitmapTooLargeText},
        THeaderCase{"RowBuffersOf2GiB", 268435455, 1, 16, 6, PNGBitmapTooLargeText},
        THeaderCase{"DefaultLimitOf16384By16384", 16384, 16384, 8, 0, "", 16384, 1, TPixelFormat::pf8bit,
                    TPNGImage::DefaultMaxPixels},
        THeaderCase{"OneRowOverTheDefaultLimit", 16384, 16385, 8, 0,
                    std::string(PNGTooManyPixelsText) + " 268435456.", 0, 0, TPixelFormat::pfCustom,
                    TPNGImage::DefaultMaxPixels},
        THeaderCase{"LimitOf12", 4, 3, 8, 0, "", 4, 1, TPixelFormat::pf8bit, 12},
        THeaderCase{"LimitOf11", 4, 3, 8, 0, std::string(PNGTooManyPixelsText) + " 11.", 0, 0,
                    TPixelFormat::pfCustom, 11}),
    [](const testing::TestParamInfo<THeaderCase>& info) { return std::string(info.param.Name); });

// The SSE2 blocks of the encoder's Paeth filter give what the scalar
// predictor gives, on random rows and on rows of extreme bytes (where the
// 16-bit lanes would first go wrong), for every pixel size.
TEST(FilterPaethVector, AgreesWithThePredictorOnRandomRows) {
#if !defined(__SSE2__)
    GTEST_SKIP() << "this build has no SSE2 path";
#endif
    // The fixed seed makes a failure repeat with the same rows.
    std::mt19937 rng(11);
    // These are the whole-byte pixel sizes that the legal depths and colour types can give; 5 and
    // 7 do not occur.
    for (const size_t bpp : {1u, 2u, 3u, 4u, 6u, 8u}) {
        for (const bool extremes : {false, true}) {
            // Starts at a row of one pixel, where nothing is left for the blocks, and runs through
            // 40 lengths so that every remainder of an 8-byte block comes up.
            for (size_t n = bpp; n < bpp + 40; ++n) {
                // The 0xEE filling marks output bytes that the filter has not written.
                Bytes row(n), prev(n), out(n, 0xEE);
                for (size_t i = 0; i < n; ++i) {
                    row[i] = static_cast<uint8_t>(extremes ? (rng() & 1) * 255 : rng());
                    prev[i] = static_cast<uint8_t>(extremes ? (rng() & 1) * 255 : rng());
                }
                // The result is the index of the first byte left unfiltered, counted from the
                // start of the row and therefore never below bpp.
                const size_t done = FilterPaethVector(row.data(), prev.data(), out.data(), n, bpp);
                ASSERT_GE(done, bpp);
                ASSERT_LE(done, n);
                // Without this bound, a filter that did nothing and returned bpp would pass the
                // other checks.
                EXPECT_LT(n - done, 8u) << "bpp " << bpp << " n " << n;
                for (size_t i = bpp; i < done; ++i) {
                    // The arguments are the left, upper and upper-left neighbours. The cast keeps
                    // the difference modulo 256: a byte of 3 with a prediction of 5 gives 254.
                    // Comparison starts at bpp because the first pixel has no left neighbour.
                    const auto want = static_cast<uint8_t>(row[i] - Paeth(row[i - bpp], prev[i], prev[i - bpp]));
                    ASSERT_EQ(out[i], want) << "bpp " << bpp << " n " << n << " at " << i;
                }
                for (size_t i = done; i < n; ++i) EXPECT_EQ(out[i], 0xEE) << "wrote past its blocks at " << i;
            }
        }
    }
}

// Rows are stored into a 4 x 2 eight-bit greyscale image.
class StoreDisagreement : public testing::Test {
protected:
    // The setters are usable here because 4 x 2 is a size the bitmap can hold. PrepareBitmap comes
    // last, when the header already describes the rows to be stored, 4 bytes long.
    void SetUp() override {
        HeaderOf(image).SetHeaderByte(hfBitDepth, 8);
        HeaderOf(image).SetHeaderByte(hfColorType, 0);
        HeaderOf(image).SetWidth(4);
        HeaderOf(image).SetHeight(2);
        DataOf(image).PrepareBitmap();
    }
    TPNGImage image;
    // No byte is zero and no two are equal, so a stored byte shows both that it was written and
    // where it came from.
    const uint8_t row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
};

TEST_F(StoreDisagreement, AgreeingRowsAreStored) {
    DataOf(image).StoreRow(image.ScanLine(0), row, nullptr, 4);
    EXPECT_EQ(std::memcmp(image.ScanLine(0), row, 4), 0);
    // Pass 2 of Adam7 holds column 4 onwards: none in a 4-pixel row.
    DataOf(image).StorePassRow(image.ScanLine(1), row, nullptr, 2, 0, 8, 4);
    // Pass 6 holds the odd columns.
    DataOf(image).StorePassRow(image.ScanLine(1), row + 4, nullptr, 6, 2, 2, 1);
    // The pass row starts at row + 4, so its bytes are 5 and 6. With first column 1 and step 2
    // they land in columns 1 and 3.
    EXPECT_EQ(image.ScanLine(1)[1], 5);
    EXPECT_EQ(image.ScanLine(1)[3], 6);
}

// Each call breaks one rule and is otherwise consistent, so the error can be traced to that
// argument. For pass 6 of a 4-pixel row the agreeing values are length 2, step 2 and first column
// 1; the three pass 6 cases change one of them each.
TEST_F(StoreDisagreement, RowsThatDisagreeWithTheHeaderAreCodecErrors) {
    TChunkIDAT& idat = DataOf(image);
    uint8_t* target = image.ScanLine(0);
    const struct {
        const char* Name;
        // Holding the call as a function delays it until ErrorOf runs it and can catch its
        // exception.
        std::function<void()> Store;
    } cases[] = {
        {"row shorter than the header's", [&] { idat.StoreRow(target, row, nullptr, 3); }},
        {"row longer than the header's", [&] { idat.StoreRow(target, row, nullptr, 5); }},
        {"no row", [&] { idat.StoreRow(target, nullptr, nullptr, 4); }},
        {"pass 0", [&] { idat.StorePassRow(target, row, nullptr, 0, 1, 8, 0); }},
        {"pass 8", [&] { idat.StorePassRow(target, row, nullptr, 8, 1, 8, 0); }},
        {"first column not the pass's", [&] { idat.StorePassRow(target, row, nullptr, 6, 2, 2, 0); }},
        {"column step not the pass's", [&] { idat.StorePassRow(target, row, nullptr, 6, 2, 4, 1); }},
        {"pass row of the wrong length", [&] { idat.StorePassRow(target, row, nullptr, 6, 4, 2, 1); }},
        {"no pass row", [&] { idat.StorePassRow(target, nullptr, nullptr, 7, 4, 1, 0); }},
    };
    for (const auto& c : cases) {
        // The cases share one expected message, so the trace is what tells a failing one apart.
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ErrorOf(c.Store), Message(PNGRowMismatchText));
    }
    // The refused calls all aimed at row 0 with nonzero source bytes. Zeros here show that the
    // checks came before any byte was stored.
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(image.ScanLine(0)[x], 0) << x;
}

}  // namespace
