// Pixel format conversions, both ways, on tables of pixels.
#include <gtest/gtest.h>

#include <vector>

#include "platform/Graphics.h"

namespace pg {
namespace {

// Checks TBitmap::SetPixelFormat by putting known pixels into a bitmap, changing its format in
// place and reading the raw rows back. Fill24 and Set16 write pixels, Read24 and Get16 read them,
// and Rgb values carry the expected colours. Lossless changes are compared exactly, narrowing ones
// against truncated channels or the nearest palette entry. The usual order is format, size,
// pixels, conversion: a format chosen while the bitmap is empty has no pixels to convert, and
// Read24 fits only a bitmap that is already 24-bit.
struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Lets a failed EXPECT_EQ print colours. The int casts matter because a stream writes a uint8_t as
// a character, not as a number.
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << int{c.r} << "," << int{c.g} << "," << int{c.b} << ")";
}

PaletteHandle MakePalette(const std::vector<TPaletteEntry>& entries) {
    return CreatePalette(entries.data(), static_cast<int32_t>(entries.size()));
}

// A one-row 24-bit bitmap holding the colours.
void Fill24(TBitmap& bitmap, const std::vector<Rgb>& colours) {
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(static_cast<int32_t>(colours.size()), 1);
    uint8_t* row = bitmap.ScanLine(0);
    for (size_t i = 0; i < colours.size(); ++i) {
        // Rows hold blue, green, red, the reverse of Rgb's order. Read24 swaps them back the same
        // way.
        row[3 * i] = colours[i].b;
        row[3 * i + 1] = colours[i].g;
        row[3 * i + 2] = colours[i].r;
    }
}

// Reads three bytes a pixel whatever the format, so the caller converts to pf24bit first. It stops
// at the width and leaves row padding out.
std::vector<Rgb> Read24(const TBitmap& bitmap, int32_t row = 0) {
    std::vector<Rgb> colours;
    const uint8_t* p = bitmap.ScanLine(row);
    for (int32_t x = 0; x < bitmap.Width(); ++x) colours.push_back({p[3 * x + 2], p[3 * x + 1], p[3 * x]});
    return colours;
}

// Puts the pixel together from two bytes, low byte first, so the result does not depend on the
// host's byte order or on the row's alignment. Set16 is its exact inverse.
uint16_t Get16(const uint8_t* row, int32_t x) { return static_cast<uint16_t>(row[2 * x] | (row[2 * x + 1] << 8)); }
void Set16(uint8_t* row, int32_t x, uint16_t v) {
    row[2 * x] = static_cast<uint8_t>(v);
    row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
}

const std::vector<Rgb> kColours = {{0, 0, 0},     {255, 255, 255}, {255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                   {1, 2, 3},     {7, 8, 9},       {128, 64, 32}, {250, 5, 130}, {17, 200, 99},
                                   {127, 128, 129}};

TEST(Convert, TwentyFourAndThirtyTwoBitsConvertExactlyBothWays) {
    TBitmap bitmap;
    Fill24(bitmap, kColours);
    bitmap.SetPixelFormat(TPixelFormat::pf32bit);
    const uint8_t* row = bitmap.ScanLine(0);
    for (size_t i = 0; i < kColours.size(); ++i) {
        EXPECT_EQ(row[4 * i], kColours[i].b);
        EXPECT_EQ(row[4 * i + 1], kColours[i].g);
        EXPECT_EQ(row[4 * i + 2], kColours[i].r);
        // 24-bit pixels have no fourth byte to carry over, so widening has to write a zero there.
        EXPECT_EQ(row[4 * i + 3], 0);
    }
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    EXPECT_EQ(Read24(bitmap), kColours);
    // Eleven colours take 33 bytes, so byte 33 is the first one after the pixels.
    EXPECT_EQ(bitmap.ScanLine(0)[33], 0) << "row padding";
}

TEST(Convert, ThirtyTwoToTwentyFourDropsTheFourthByteOnEveryWidth) {
    // The widths give every remainder of 3 * width by 4: 1 leaves 3, 2 leaves 2, 3 leaves 1 and 4
    // leaves 0. Rows thus end with each possible amount of padding.
    for (int32_t width = 1; width <= 9; ++width) {
        TBitmap bitmap;
        bitmap.SetPixelFormat(TPixelFormat::pf32bit);
        bitmap.SetSize(width, 2);
        // Each byte of a row gets its own value: the largest, at width 9, is 35 * 7 + 1 + 1 = 247,
        // so nothing wraps. Pixel 1 of row 0 starts with 4 * 7 + 1 = 29, while the dropped fourth
        // byte before it is 22, so a shift by one byte shows up.
        for (int32_t r = 0; r < 2; ++r)
            for (int32_t i = 0; i < 4 * width; ++i) bitmap.ScanLine(r)[i] = static_cast<uint8_t>(i * 7 + r + 1);
        bitmap.SetPixelFormat(TPixelFormat::pf24bit);
        for (int32_t r = 0; r < 2; ++r) {
            const uint8_t* p = bitmap.ScanLine(r);
            for (int32_t x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) EXPECT_EQ(p[3 * x + c], static_cast<uint8_t>((4 * x + c) * 7 + r + 1));
            for (int32_t i = 3 * width; i < bitmap.RowStride(); ++i) EXPECT_EQ(p[i], 0) << "padding";
        }
    }
}

TEST(Convert, DeviceBitmapConvertsToTwentyFourBits) {
    TBitmap bitmap;
    bitmap.SetSize(2, 1);  // 32 bits on the portable backend
    uint8_t* p = bitmap.ScanLine(0);
    const uint8_t pixels[] = {10, 20, 30, 0xFF, 40, 50, 60, 0xFF};
    std::copy(std::begin(pixels), std::end(pixels), p);
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    // The bytes 10, 20, 30 are blue, green, red and read back as {30, 20, 10}. The 0xFF bytes must
    // not leak into the next pixel.
    EXPECT_EQ(Read24(bitmap), (std::vector<Rgb>{{30, 20, 10}, {60, 50, 40}}));
}

TEST(Convert, SixteenBitPixelsWidenExactly) {
    struct Case { TPixelFormat format; uint16_t pixel; Rgb expected; };
    // The expected values fit a channel whose top bits are repeated in the low bits it gains.
    // Five-bit 16 becomes 128 + 4 = 132 and 31 becomes 248 + 7 = 255; six-bit green 32 becomes 128
    // + 2 = 130. A plain shift would stop at 248 and white would turn grey.
    const Case cases[] = {
        {TPixelFormat::pf15bit, 0x0000, {0, 0, 0}},       {TPixelFormat::pf15bit, 0x7FFF, {255, 255, 255}},
        {TPixelFormat::pf15bit, 0x7C00, {255, 0, 0}},     {TPixelFormat::pf15bit, 0x03E0, {0, 255, 0}},
        {TPixelFormat::pf15bit, 0x001F, {0, 0, 255}},     {TPixelFormat::pf15bit, 0x0001, {0, 0, 8}},
        {TPixelFormat::pf15bit, 0x4210, {132, 132, 132}}, {TPixelFormat::pf16bit, 0xFFFF, {255, 255, 255}},
        {TPixelFormat::pf16bit, 0xF800, {255, 0, 0}},     {TPixelFormat::pf16bit, 0x07E0, {0, 255, 0}},
        {TPixelFormat::pf16bit, 0x0020, {0, 4, 0}},       {TPixelFormat::pf16bit, 0x8410, {132, 130, 132}},
    };
    for (const Case& c : cases) {
        for (TPixelFormat wide : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
            TBitmap bitmap;
            bitmap.SetPixelFormat(c.format);
            bitmap.SetSize(1, 1);
            Set16(bitmap.ScanLine(0), 0, c.pixel);
            bitmap.SetPixelFormat(wide);
            // Read24 needs three-byte pixels. Going from 32 to 24 bits is exact, so a wrong colour
            // points at the widening step.
            bitmap.SetPixelFormat(TPixelFormat::pf24bit);
            EXPECT_EQ(Read24(bitmap)[0], c.expected) << std::hex << c.pixel;
        }
    }
}

// Every 16-bit value of a format comes back unchanged from each wider format.
TEST(Convert, EverySixteenBitValueSurvivesTheRoundTrip) {
    struct Case { TPixelFormat format; uint32_t values; TPixelFormat via; };
    // pf15bit leaves the top bit of its 16 unused, so only the 0x8000 values with that bit clear
    // are tried. Its trip through pf16bit also takes green from five bits to six and back.
    const Case cases[] = {
        {TPixelFormat::pf15bit, 0x8000, TPixelFormat::pf24bit},
        {TPixelFormat::pf15bit, 0x8000, TPixelFormat::pf32bit},
        {TPixelFormat::pf15bit, 0x8000, TPixelFormat::pf16bit},
        {TPixelFormat::pf16bit, 0x10000, TPixelFormat::pf24bit},
        {TPixelFormat::pf16bit, 0x10000, TPixelFormat::pf32bit},
    };
    for (const Case& c : cases) {
        TBitmap bitmap;
        bitmap.SetPixelFormat(c.format);
        // One pixel for each value, 256 to a row: 0x1234 sits in row 18, column 52. This gives 128
        // rows for pf15bit and 256 for pf16bit.
        bitmap.SetSize(256, static_cast<int32_t>(c.values / 256));
        for (uint32_t v = 0; v < c.values; ++v) Set16(bitmap.ScanLine(static_cast<int32_t>(v / 256)), v % 256, static_cast<uint16_t>(v));
        bitmap.SetPixelFormat(c.via);
        bitmap.SetPixelFormat(c.format);
        // Mismatches are counted so that a broken conversion reports once for each case, not once
        // for each of up to 65536 pixels.
        int mismatches = 0;
        for (uint32_t v = 0; v < c.values; ++v)
            if (Get16(bitmap.ScanLine(static_cast<int32_t>(v / 256)), v % 256) != v) ++mismatches;
        EXPECT_EQ(mismatches, 0) << static_cast<int>(c.format) << " via " << static_cast<int>(c.via);
    }
}

TEST(Convert, NarrowingToSixteenBitsTruncatesChannels) {
    TBitmap bitmap;
    Fill24(bitmap, {{255, 255, 255}, {8, 16, 24}, {7, 3, 250}});
    TBitmap copy;
    // Conversion works in place and loses low bits, so the 16-bit check needs its own copy of the
    // full colours, taken before the first narrowing.
    copy.Assign(bitmap);
    bitmap.SetPixelFormat(TPixelFormat::pf15bit);
    EXPECT_EQ(Get16(bitmap.ScanLine(0), 0), 0x7FFF);
    // Five-bit channels drop three bits: 8, 16, 24 become 1, 2, 3. The next pixel tells truncation
    // from rounding, since 7 must become 0, where rounding would give 1.
    EXPECT_EQ(Get16(bitmap.ScanLine(0), 1), (1 << 10) | (2 << 5) | 3);
    EXPECT_EQ(Get16(bitmap.ScanLine(0), 2), (0 << 10) | (0 << 5) | 31);
    copy.SetPixelFormat(TPixelFormat::pf16bit);
    EXPECT_EQ(Get16(copy.ScanLine(0), 0), 0xFFFF);
    // Green keeps six bits here and drops only two, so 16 becomes 4.
    EXPECT_EQ(Get16(copy.ScanLine(0), 1), (1 << 11) | (4 << 5) | 3);
}

TEST(Convert, PaletteFormatsWidenThroughTheirColourTable) {
    const std::vector<TPaletteEntry> entries = {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}};
    for (TPixelFormat format : {TPixelFormat::pf4bit, TPixelFormat::pf8bit}) {
        TBitmap bitmap;
        bitmap.SetPixelFormat(format);
        bitmap.SetSize(4, 1);
        bitmap.SetPalette(MakePalette(entries));
        const uint8_t indices[] = {2, 0, 1, 7};  // 7 lies beyond the palette
        for (int32_t x = 0; x < 4; ++x) {
            // Four-bit rows hold two pixels a byte, the left one in the high half, so the indices
            // become 0x20 and 0x17. The |= needs the row to start out as zeros.
            if (format == TPixelFormat::pf8bit) bitmap.ScanLine(0)[x] = indices[x];
            else bitmap.ScanLine(0)[x / 2] |= static_cast<uint8_t>(indices[x] << (x % 2 ? 0 : 4));
        }
        bitmap.SetPixelFormat(TPixelFormat::pf24bit);
        // Index 7 has no entry among the three and comes out black.
        EXPECT_EQ(Read24(bitmap), (std::vector<Rgb>{{70, 80, 90}, {10, 20, 30}, {40, 50, 60}, {0, 0, 0}}));
        EXPECT_NE(bitmap.Palette(), 0) << "the palette stays with the bitmap";
    }
}

// The leftmost pixel of a one-bit row is the high bit of its byte, so 0xA5 and 0x40 give 1 0 1 0 0
// 1 0 1 0 1. In pairs that is 0x10, 0x10, 0x01, 0x01, 0x01. Indices are carried over as they are,
// and the bitmap keeps the very same palette handle.
TEST(Convert, OneBitWidensToWiderIndexFormatsKeepingIndicesAndPalette) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf1bit);
    bitmap.SetSize(10, 1);
    const PaletteHandle palette = MakePalette({{0, 0, 255, 0}, {255, 255, 0, 0}});
    bitmap.SetPalette(palette);
    bitmap.ScanLine(0)[0] = 0xA5;  // 1010 0101
    bitmap.ScanLine(0)[1] = 0x40;  // pixel 9 set
    bitmap.SetPixelFormat(TPixelFormat::pf4bit);
    EXPECT_EQ(bitmap.Palette(), palette);
    const uint8_t expected4[] = {0x10, 0x10, 0x01, 0x01, 0x01};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bitmap.ScanLine(0)[i], expected4[i]) << i;
    bitmap.SetPixelFormat(TPixelFormat::pf8bit);
    const uint8_t expected8[] = {1, 0, 1, 0, 0, 1, 0, 1, 0, 1};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(bitmap.ScanLine(0)[i], expected8[i]) << i;
}

TEST(Convert, IndexFormatWithoutPaletteKeepsItsColoursWhenWidened) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf4bit);
    bitmap.SetSize(2, 1);
    bitmap.ScanLine(0)[0] = 0x9C;  // default colours 9 (red) and 12 (blue)
    // The reference goes straight to 24 bits, the other bitmap by way of 8 bits. Both must show
    // the same colours, so the 4-bit default colours have to hold for indices 9 and 12 after the
    // step to 8 bits, even if an 8-bit bitmap would by itself start with others.
    TBitmap reference;
    reference.Assign(bitmap);
    reference.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetPixelFormat(TPixelFormat::pf8bit);
    EXPECT_EQ(bitmap.ScanLine(0)[0], 9);
    EXPECT_EQ(bitmap.ScanLine(0)[1], 12);
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    EXPECT_EQ(Read24(bitmap), Read24(reference));
    EXPECT_EQ(Read24(bitmap), (std::vector<Rgb>{{255, 0, 0}, {0, 0, 255}}));
}

TEST(Convert, NarrowingToIndicesPicksTheNearestPaletteColour) {
    TBitmap bitmap;
    Fill24(bitmap, {{250, 10, 10}, {0, 0, 0}, {20, 240, 30}, {100, 100, 100}, {0, 0, 200}});
    // The palette is attached while the bitmap is still 24-bit and comes into use at the
    // narrowing. Grey 100 goes to entry 4: it is 28 a channel from 128 but 100 from black.
    bitmap.SetPalette(MakePalette({{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {128, 128, 128, 0}}));
    bitmap.SetPixelFormat(TPixelFormat::pf8bit);
    const uint8_t expected[] = {1, 0, 2, 4, 3};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bitmap.ScanLine(0)[i], expected[i]) << i;
    bitmap.SetPixelFormat(TPixelFormat::pf4bit);
    // The indices 1, 0, 2, 4, 3 stay the same and pack into 0x10, 0x24 and 0x30. The odd fifth
    // pixel leaves the last low half zero.
    EXPECT_EQ(bitmap.ScanLine(0)[0], 0x10);
    EXPECT_EQ(bitmap.ScanLine(0)[1], 0x24);
    EXPECT_EQ(bitmap.ScanLine(0)[2], 0x30);
}

TEST(Convert, NarrowingWithoutPaletteUsesADefaultOneAndKeepsIt) {
    const int32_t before = LivePaletteCount();
    {
        TBitmap bitmap;
        Fill24(bitmap, {{200, 200, 200}, {20, 20, 20}, {255, 255, 255}, {90, 0, 0}});
        bitmap.SetPixelFormat(TPixelFormat::pf1bit);
        // The light first and third pixels become white and set bits 7 and 5, giving 0xA0. {90, 0,
        // 0} is nearer to black.
        EXPECT_EQ(bitmap.ScanLine(0)[0], 0xA0);
        ASSERT_NE(bitmap.Palette(), 0);
        EXPECT_EQ(PaletteEntryCount(bitmap.Palette()), 2);
        bitmap.SetPixelFormat(TPixelFormat::pf24bit);
        EXPECT_EQ(Read24(bitmap), (std::vector<Rgb>{{255, 255, 255}, {0, 0, 0}, {255, 255, 255}, {0, 0, 0}}));

        TBitmap eight;
        Fill24(eight, {{0, 0, 0}, {255, 255, 255}, {51, 102, 153}, {250, 3, 1}});
        eight.SetPixelFormat(TPixelFormat::pf8bit);
        eight.SetPixelFormat(TPixelFormat::pf24bit);
        // Multiples of 51 such as {51, 102, 153} come back exactly, so the default palette has
        // that colour, while {250, 3, 1} moves to the nearest, {255, 0, 0}.
        EXPECT_EQ(Read24(eight), (std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}, {51, 102, 153}, {255, 0, 0}}));
    }
    // Counted after the inner block has destroyed both bitmaps: the default palettes made for them
    // must go too.
    EXPECT_EQ(LivePaletteCount(), before);
}

TEST(Convert, FormatChangeOfAnEmptyBitmapOnlyRecordsTheFormat) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf16bit);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf16bit);
    // With no pixels yet, the later format simply replaces the earlier one, and SetSize allocates
    // by the last one set.
    bitmap.SetPixelFormat(TPixelFormat::pfDevice);
    bitmap.SetSize(3, 3);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pfDevice);
    EXPECT_EQ(bitmap.BitsPerPixel(), 32);
}

}  // namespace
}  // namespace pg
