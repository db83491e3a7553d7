/*
 * Pins down how TBitmap behaves in memory, from its initial state through row layout, resizing,
 * copying, palette ownership and errors, and ends with the rounding of MulDiv. The bitmap tests
 * build their own objects, set a format and size, and reach the pixels through ScanLine, asking
 * for the pointer again after a resize. What they share is the set of live palettes, which
 * LivePaletteCount reports. Ownership tests therefore take that count first, let the bitmaps die
 * in an inner block, and expect the same count afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/Graphics.h"

namespace pg {
namespace {

std::vector<TPaletteEntry> Entries(std::initializer_list<TPaletteEntry> list) { return list; }

// The handle counts as a live palette until it is deleted. The tests here pass it to SetPalette,
// which makes the bitmap its owner, so none of them deletes it afterwards.
PaletteHandle MakePalette(const std::vector<TPaletteEntry>& entries) {
    return CreatePalette(entries.data(), static_cast<int32_t>(entries.size()));
}

// The vector gets its full size first, because GetPaletteEntries fills the caller's buffer.
std::vector<TPaletteEntry> EntriesOf(PaletteHandle palette) {
    std::vector<TPaletteEntry> entries(static_cast<size_t>(PaletteEntryCount(palette)));
    GetPaletteEntries(palette, 0, static_cast<int32_t>(entries.size()), entries.data());
    return entries;
}

// Compares colours only: the fourth member of an entry is ignored. The size check comes first
// because the loop indexes b by the length of a.
bool SameEntries(const std::vector<TPaletteEntry>& a, const std::vector<TPaletteEntry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].peRed != b[i].peRed || a[i].peGreen != b[i].peGreen || a[i].peBlue != b[i].peBlue) return false;
    return true;
}

TEST(Bitmap, StartsEmptyDeviceWithoutPalette) {
    TBitmap bitmap;
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pfDevice);
    EXPECT_EQ(bitmap.Palette(), 0);
    EXPECT_FALSE(bitmap.Transparent());
    EXPECT_EQ(bitmap.Canvas().Handle(), 0);
}

TEST(Bitmap, SizedDeviceBitmapTakesTheScreenDepth) {
    TBitmap bitmap;  // the portable backend reports a 32-bit screen
    bitmap.SetWidth(5);
    bitmap.SetHeight(3);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pfDevice);
    EXPECT_EQ(bitmap.BitsPerPixel(), 32);
    // 5 pixels of 4 bytes make 20, already a multiple of 4, so no padding is added.
    EXPECT_EQ(bitmap.RowStride(), 20);
    EXPECT_EQ(bitmap.ScanLine(1) - bitmap.ScanLine(0), 20);
}

TEST(Bitmap, RowsArePaddedToFourBytes) {
    // The stride is the row's bits rounded up to whole 32-bit units. One-bit pixels at width 33
    // need two units, hence 8 bytes; five 24-bit pixels take 15 bytes, hence 16. A pf15bit pixel
    // occupies 16 bits, so three of them take 6 bytes, padded to 8.
    struct Case { TPixelFormat format; int32_t width; int32_t stride; };
    const Case cases[] = {
        {TPixelFormat::pf1bit, 1, 4},   {TPixelFormat::pf1bit, 33, 8},  {TPixelFormat::pf4bit, 9, 8},
        {TPixelFormat::pf8bit, 5, 8},   {TPixelFormat::pf15bit, 3, 8},  {TPixelFormat::pf16bit, 2, 4},
        {TPixelFormat::pf24bit, 1, 4},  {TPixelFormat::pf24bit, 5, 16}, {TPixelFormat::pf32bit, 3, 12},
    };
    for (const Case& c : cases) {
        TBitmap bitmap;
        bitmap.SetPixelFormat(c.format);
        bitmap.SetSize(c.width, 2);
        EXPECT_EQ(bitmap.RowStride(), c.stride) << static_cast<int>(c.format) << " width " << c.width;
        // A positive difference also fixes the order in memory: row 1 follows row 0, top row
        // first.
        EXPECT_EQ(bitmap.ScanLine(1) - bitmap.ScanLine(0), c.stride);
    }
}

TEST(Bitmap, ScanLineOutsideTheRowsRaises) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    // With height 0 even row 0 is out of range, although a pixel format has been set.
    for (int32_t row : {0, -1}) {
        try {
            bitmap.ScanLine(row);
            ADD_FAILURE() << "empty bitmap, row " << row;
        } catch (const EInvalidGraphicOperation& e) {
            EXPECT_STREQ(e.what(), "Scan line index out of range");
        }
    }
    bitmap.SetSize(4, 3);
    EXPECT_NO_THROW(bitmap.ScanLine(0));
    EXPECT_NO_THROW(bitmap.ScanLine(2));
    EXPECT_THROW(bitmap.ScanLine(3), EInvalidGraphicOperation);
    EXPECT_THROW(bitmap.ScanLine(-1), EInvalidGraphicOperation);
    EXPECT_THROW(bitmap.ScanLine(INT32_MIN), EInvalidGraphicOperation);
}

TEST(Bitmap, FormatAndPaletteSetOnTheEmptyBitmapSurviveSizing) {
    const int32_t before = LivePaletteCount();
    {
        TBitmap bitmap;
        const PaletteHandle palette = MakePalette(Entries({{10, 20, 30, 0}, {40, 50, 60, 0}}));
        bitmap.SetPixelFormat(TPixelFormat::pf8bit);
        bitmap.SetPalette(palette);
        // After this call the height is still 0, so format and palette must also survive the state
        // in which only one dimension is known.
        bitmap.SetWidth(7);
        bitmap.SetHeight(2);
        EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
        EXPECT_EQ(bitmap.Palette(), palette);
        bitmap.SetSize(9, 9);
        EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
        EXPECT_EQ(bitmap.Palette(), palette);
        EXPECT_EQ(bitmap.RowStride(), 12);
    }
    EXPECT_EQ(LivePaletteCount(), before);
}

TEST(Bitmap, ResizingKeepsTheTopLeftPixels) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(3, 3);
    // Rows get the values 1-9, 17-25 and 33-41: all different, none zero and all within a byte, so
    // a misplaced or cleared pixel shows.
    for (int32_t r = 0; r < 3; ++r)
        for (int i = 0; i < 9; ++i) bitmap.ScanLine(r)[i] = static_cast<uint8_t>(r * 16 + i + 1);
    // The stride falls from 12 to 8 here, so the old rows can't be kept by copying the block as a
    // whole; each has to move to its new offset.
    bitmap.SetSize(2, 4);
    for (int32_t r = 0; r < 3; ++r)
        for (int i = 0; i < 6; ++i) EXPECT_EQ(bitmap.ScanLine(r)[i], r * 16 + i + 1);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bitmap.ScanLine(3)[i], 0) << "new row is black";
    // Byte 6 held 7, the first byte of the third pixel. That pixel is gone and its place is now
    // padding, which must not keep the old value.
    EXPECT_EQ(bitmap.ScanLine(0)[6], 0) << "padding stays zero";
}

TEST(Bitmap, ShrinkingAPackedRowClearsPixelsBeyondTheNewWidth) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf1bit);
    bitmap.SetSize(8, 1);
    bitmap.ScanLine(0)[0] = 0xFF;
    bitmap.SetWidth(3);
    // The leftmost pixel is the highest bit, so three remaining pixels of 0xFF leave 1110 0000.
    EXPECT_EQ(bitmap.ScanLine(0)[0], 0xE0);
}

TEST(Bitmap, NegativeSizeIsRefused) {
    TBitmap bitmap;
    EXPECT_THROW(bitmap.SetWidth(-1), EInvalidGraphicOperation);
    EXPECT_THROW(bitmap.SetHeight(-5), EInvalidGraphicOperation);
    EXPECT_EQ(bitmap.Width(), 0);
}

TEST(Bitmap, PaletteIsOwnedAndFreedExactlyOnce) {
    const int32_t before = LivePaletteCount();
    {
        TBitmap bitmap;
        const PaletteHandle first = MakePalette(Entries({{1, 2, 3, 0}}));
        bitmap.SetPalette(first);
        bitmap.SetPalette(first);  // the same handle again: kept, not freed
        EXPECT_EQ(PaletteEntryCount(first), 1);
        // Created while the first palette is still alive, so it can't be given the same handle.
        // The checks on first below therefore speak of the freed palette alone.
        const PaletteHandle second = MakePalette(Entries({{4, 5, 6, 0}}));
        bitmap.SetPalette(second);  // the old one is freed
        EXPECT_EQ(PaletteEntryCount(first), 0);
        // Deleting a freed handle reports false and leaves the count alone.
        EXPECT_FALSE(DeletePalette(first));
        EXPECT_EQ(LivePaletteCount(), before + 1);
        bitmap.SetPalette(0);
        EXPECT_EQ(LivePaletteCount(), before);
        // Left in place so that the destructor has a palette to free.
        bitmap.SetPalette(MakePalette(Entries({{7, 8, 9, 0}})));
    }
    EXPECT_EQ(LivePaletteCount(), before);
}

TEST(Bitmap, AssignCopiesPixelsFormatPaletteAndTransparency) {
    const int32_t before = LivePaletteCount();
    {
        TBitmap source;
        source.SetPixelFormat(TPixelFormat::pf4bit);
        source.SetSize(3, 2);
        source.SetPalette(MakePalette(Entries({{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}})));
        source.ScanLine(0)[0] = 0x12;
        source.ScanLine(1)[1] = 0x20;
        source.SetTransparent(true);
        source.SetTransparentColor(RGB(1, 2, 3));

        TBitmap target;
        target.SetPalette(MakePalette(Entries({{9, 9, 9, 0}})));
        target.Assign(source);
        EXPECT_EQ(target.Width(), 3);
        EXPECT_EQ(target.Height(), 2);
        EXPECT_EQ(target.PixelFormat(), TPixelFormat::pf4bit);
        EXPECT_EQ(target.ScanLine(0)[0], 0x12);
        EXPECT_EQ(target.ScanLine(1)[1], 0x20);
        EXPECT_NE(target.ScanLine(0), source.ScanLine(0));
        EXPECT_NE(target.Palette(), source.Palette());
        EXPECT_TRUE(SameEntries(EntriesOf(target.Palette()), EntriesOf(source.Palette())));
        EXPECT_TRUE(target.Transparent());
        EXPECT_EQ(target.TransparentColor(), RGB(1, 2, 3));
        // One palette belongs to the source and one to the target's copy. A third would mean that
        // the target's earlier palette was not freed by Assign.
        EXPECT_EQ(LivePaletteCount(), before + 2);

        target.Assign(target);  // assigning itself changes nothing
        EXPECT_EQ(target.ScanLine(0)[0], 0x12);
    }
    EXPECT_EQ(LivePaletteCount(), before);
}

TEST(Bitmap, AssignOfAnEmptyBitmapEmptiesTheTarget) {
    TBitmap source, target;
    target.SetPixelFormat(TPixelFormat::pf24bit);
    target.SetSize(4, 4);
    target.Assign(source);
    EXPECT_EQ(target.Width(), 0);
    EXPECT_EQ(target.PixelFormat(), TPixelFormat::pfDevice);
    EXPECT_THROW(target.ScanLine(0), EInvalidGraphicOperation);
}

TEST(Bitmap, ProgressReachesTheHandler) {
    TBitmap bitmap;
    bitmap.Progress(TProgressStage::psStarting, 0, false, TRect{}, "ignored without a handler");
    std::string seen;
    bitmap.OnProgress = [&](TGraphic& sender, TProgressStage stage, uint8_t percent, bool redraw, const TRect& rect,
                            const std::string& message) {
        EXPECT_EQ(&sender, &bitmap);
        EXPECT_EQ(stage, TProgressStage::psRunning);
        EXPECT_TRUE(redraw);
        // The uint8_t percent is promoted to int by to_string, so it prints as 42 and not as a
        // character.
        seen = message + " " + std::to_string(percent) + " " + std::to_string(rect.Top);
    };
    bitmap.Progress(TProgressStage::psRunning, 42, true, TRect{0, -1, 5, 0}, "Drawing...");
    EXPECT_EQ(seen, "Drawing... 42 -1");
}

TEST(Bitmap, CustomPixelFormatCannotBeSet) {
    TBitmap bitmap;
    EXPECT_THROW(bitmap.SetPixelFormat(TPixelFormat::pfCustom), EInvalidGraphicOperation);
    // The refused call must leave the earlier format in force.
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pfDevice);
}

TEST(MulDiv, RoundsHalvesAwayFromZeroWithAWideIntermediate) {
    // Halves go away from zero: 5 * 1 / 2 gives 3, and -5 gives -3. The product needs 64 bits, as
    // 65536 * 65536 is already 2^32. A zero divisor or a quotient out of range yields -1, which a
    // caller can't tell from a true -1. INT32_MIN counts as out of range, so -INT32_MAX is the
    // lowest quotient returned.
    struct Case { int32_t x, y, z, expected; };
    const Case cases[] = {
        {1, 255, 1, 255},       {1, 255, 3, 85},        {2, 255, 3, 170},     {5, 1, 2, 3},
        {-5, 1, 2, -3},         {5, -1, 2, -3},         {5, 1, -2, -3},       {-5, -1, -2, -3},
        {7, 1, 2, 4},           {1, 1, 3, 0},           {2, 1, 3, 1},         {0, 100, 7, 0},
        {100, 1, 6, 17},        {100, 2, 6, 33},        {100, 4, 6, 67},      {100, 5, 6, 83},
        {65536, 65536, 65536, 65536},                   {INT32_MAX, 2, 2, INT32_MAX},
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},   {1, 1, 0, -1},        {0, 0, 0, -1},
        {INT32_MAX, 2, 1, -1},  {INT32_MIN, 1, 1, -1},  {-INT32_MAX, 1, 1, -INT32_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.x, c.y, c.z), c.expected) << c.x << " * " << c.y << " / " << c.z;
}

}  // namespace
}  // namespace pg
