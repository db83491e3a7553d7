/*
 * Turns rows of pixels from one layout into another and supplies the colour tables that indexed
 * layouts need. TRowConverter chooses a path once from the pair of layouts: a plain copy, one of
 * two packed 24/32-bit routines, a widening of indices, or a detour through a row of 32-bit
 * colours. On the detour Run first decodes the source into row_, then encodes row_ for the target,
 * asking TNearestColor for an index when the target is indexed. The scratch row and the colour
 * cache change during Run, so one converter must not run on two threads at once.
 */
#include "PixelConvert.h"

#include <algorithm>
#include <cstring>

namespace pg::pixel {

namespace {

// Goes through memcpy because a row pointer need not be aligned for 32-bit access; 24-bit rows in
// particular are read at arbitrary byte offsets. The value has the machine's byte order, and the
// shifts in the packed routines count on the lowest byte coming first.
inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Each channel must be at most 255, or it spills into its neighbour. Red 255, green 128, blue 0
// gives 0xFF8000.
inline TBgrx MakeBgrx(uint32_t r, uint32_t g, uint32_t b) { return b | (g << 8) | (r << 16); }

// 5 and 6 bit channels widen by repeating their top bits, so narrowing the
// widened value again gives the original back.
inline uint32_t Widen5(uint32_t v) { return (v << 3) | (v >> 2); }
// The full value stays full: 63 gives 252 | 3 = 255, where a shift alone would stop at 252.
inline uint32_t Widen6(uint32_t v) { return (v << 2) | (v >> 4); }

std::vector<TPaletteEntry> MakeDefaultPalette(int bits) {
    std::vector<TPaletteEntry> entries;
    if (bits == 1) {
        entries = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    } else if (bits == 4) {
        entries = {{0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},   {128, 128, 0, 0},
                   {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0}, {192, 192, 192, 0},
                   {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},   {255, 255, 0, 0},
                   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0}, {255, 255, 255, 0}};
    } else {
        // The cube takes indices 0 to 215, with blue changing fastest: a colour is at 36r + 6g +
        // b. Steps of 51 reach exactly 255 at the sixth level.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    entries.push_back({static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51),
                                       static_cast<uint8_t>(b * 51), 0});
        // Forty greys fill the table up to 256 entries. Black and white are left out because the
        // cube already has them.
        for (int i = 1; i <= 40; ++i) {
            // This is i * 255 / 41 rounded to the nearest integer: i = 1 gives 551 / 82 = 6, and i
            // = 40 gives 20441 / 82 = 249.
            const auto v = static_cast<uint8_t>((i * 255 * 2 + 41) / 82);
            entries.push_back({v, v, v, 0});
        }
    }
    return entries;
}

}  // namespace

bool IsIndexed(TLayout layout) { return BitsOf(layout) <= 8; }

// The three tables are built on the first call and live until the process ends, so the returned
// reference stays valid. A depth between the supported ones takes the next larger table: 2 gives
// the sixteen colours.
const std::vector<TPaletteEntry>& DefaultPalette(int bits) {
    static const std::vector<TPaletteEntry> one = MakeDefaultPalette(1);
    static const std::vector<TPaletteEntry> four = MakeDefaultPalette(4);
    static const std::vector<TPaletteEntry> eight = MakeDefaultPalette(8);
    return bits <= 1 ? one : bits <= 4 ? four : eight;
}

// A format with a fixed layout ignores bitsPerPixel; just pfDevice and pfCustom go on to the depth
// tests.
TLayout LayoutOf(TPixelFormat format, int bitsPerPixel) {
    switch (format) {
        case TPixelFormat::pf1bit: return TLayout::Indexed1;
        case TPixelFormat::pf4bit: return TLayout::Indexed4;
        case TPixelFormat::pf8bit: return TLayout::Indexed8;
        case TPixelFormat::pf15bit: return TLayout::Rgb555;
        case TPixelFormat::pf16bit: return TLayout::Rgb565;
        case TPixelFormat::pf24bit: return TLayout::Bgr24;
        case TPixelFormat::pf32bit: return TLayout::Bgrx32;
        case TPixelFormat::pfDevice:
        case TPixelFormat::pfCustom: break;
    }
    if (bitsPerPixel <= 1) return TLayout::Indexed1;
    if (bitsPerPixel <= 4) return TLayout::Indexed4;
    if (bitsPerPixel <= 8) return TLayout::Indexed8;
    // Has to precede the test for 16 and below, which would otherwise take 15 as 5-6-5.
    if (bitsPerPixel == 15) return TLayout::Rgb555;
    if (bitsPerPixel <= 16) return TLayout::Rgb565;
    if (bitsPerPixel <= 24) return TLayout::Bgr24;
    return TLayout::Bgrx32;
}

// An unknown handle gives an empty list, as 0 does, because its entry count is 0. The second
// resize trims the list to the number of entries really copied.
std::vector<TPaletteEntry> PaletteEntriesOf(PaletteHandle palette) {
    std::vector<TPaletteEntry> entries;
    if (palette == 0) return entries;
    entries.resize(static_cast<size_t>(PaletteEntryCount(palette)));
    if (!entries.empty())
        entries.resize(static_cast<size_t>(
            GetPaletteEntries(palette, 0, static_cast<int32_t>(entries.size()), entries.data())));
    return entries;
}

// A palette without entries also gets the default table. A short palette is not padded, so the
// result can hold fewer than 2^bits colours.
std::vector<TPaletteEntry> ColorTableOf(PaletteHandle palette, int bits) {
    std::vector<TPaletteEntry> entries = PaletteEntriesOf(palette);
    if (entries.empty()) return DefaultPalette(bits);
    const size_t limit = size_t{1} << std::min(bits, 8);
    if (entries.size() > limit) entries.resize(limit);
    return entries;
}

// --- nearest colour ---------------------------------------------------------

TNearestColor::TNearestColor(const std::vector<TPaletteEntry>& entries) : entries_(entries) {
    // Search needs at least one entry for its index to name something, so an empty table becomes a
    // single black.
    if (entries_.empty()) entries_.push_back({0, 0, 0, 0});
    // An index is returned in one byte, so entries past 255 could not be named.
    if (entries_.size() > 256) entries_.resize(256);
}

// A linear scan. The largest possible distance, 3 * 255 * 255 = 195075, is well within int32_t, so
// the first entry always replaces the starting value.
uint8_t TNearestColor::Search(uint8_t r, uint8_t g, uint8_t b) const {
    int32_t best = INT32_MAX;
    uint8_t bestIndex = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const int32_t dr = int32_t{entries_[i].peRed} - r;
        const int32_t dg = int32_t{entries_[i].peGreen} - g;
        const int32_t db = int32_t{entries_[i].peBlue} - b;
        const int32_t d = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lowest index among equal distances; stopping at distance
        // 0 cannot change the answer, since nothing is nearer.
        if (d < best) {
            best = d;
            bestIndex = static_cast<uint8_t>(i);
            if (d == 0) break;
        }
    }
    return bestIndex;
}

// Looks in a direct-mapped cache of 4096 slots before searching. Two colours that share a slot
// simply evict each other, which costs time but never gives a wrong index, because the full colour
// is compared. Cached answers hold for the object's life since entries_ does not change after
// construction.
uint8_t TNearestColor::Index(uint8_t r, uint8_t g, uint8_t b) {
    const uint32_t colour = MakeBgrx(r, g, b);
    // Folds the upper bits into the low twelve, so red and high green bits also choose the slot:
    // 0xFF0000 goes to 0xFF0 ^ 0x00F = 0xFFF.
    const uint32_t slot = (colour ^ (colour >> 12) ^ (colour >> 20)) & 0xFFF;
    // Bit 24 marks a filled slot. Without it black, whose colour is 0, would match a slot that was
    // never written.
    const uint32_t key = colour | 0x1000000;
    if (cacheKey_[slot] == key) return cacheIndex_[slot];
    const uint8_t index = Search(r, g, b);
    cacheKey_[slot] = key;
    cacheIndex_[slot] = index;
    return index;
}

// --- row primitives ---------------------------------------------------------

void Bgrx32ToBgr24(const uint8_t* source, uint8_t* target, int32_t width) {
    int32_t x = 0;
    // Four pixels (16 bytes) become three words (12 bytes).
    for (; x + 4 <= width; x += 4, source += 16, target += 12) {
        // All four pixels are loaded before anything is stored. The three words then hold B0 G0 R0
        // B1, G1 R1 B2 G2 and R2 B3 G3 R3, with each fourth source byte dropped.
        const uint32_t p0 = Load32(source), p1 = Load32(source + 4);
        const uint32_t p2 = Load32(source + 8), p3 = Load32(source + 12);
        Store32(target, (p0 & 0xFFFFFF) | (p1 << 24));
        Store32(target + 4, ((p1 >> 8) & 0xFFFF) | (p2 << 16));
        Store32(target + 8, ((p2 >> 16) & 0xFF) | (p3 << 8));
    }
    // The last zero to three pixels go byte by byte, so nothing is read or written beyond the row.
    for (; x < width; ++x, source += 4, target += 3) {
        target[0] = source[0];
        target[1] = source[1];
        target[2] = source[2];
    }
}

// The reverse of Bgrx32ToBgr24, with the fourth byte set to 0. The target advances faster than the
// source, so converting a row within one buffer would overwrite pixels not yet read.
void Bgr24ToBgrx32(const uint8_t* source, uint8_t* target, int32_t width) {
    int32_t x = 0;
    for (; x + 4 <= width; x += 4, source += 12, target += 16) {
        const uint32_t w0 = Load32(source), w1 = Load32(source + 4), w2 = Load32(source + 8);
        Store32(target, w0 & 0xFFFFFF);
        // The second pixel straddles two words: its blue is the top byte of w0, its green and red
        // the low half of w1.
        Store32(target + 4, (w0 >> 24) | ((w1 & 0xFFFF) << 8));
        Store32(target + 8, (w1 >> 16) | ((w2 & 0xFF) << 16));
        Store32(target + 12, w2 >> 8);
    }
    for (; x < width; ++x, source += 3, target += 4) {
        target[0] = source[0];
        target[1] = source[1];
        target[2] = source[2];
        target[3] = 0;
    }
}

// --- converter --------------------------------------------------------------

TRowConverter::TRowConverter(TLayout source, TLayout target, const std::vector<TPaletteEntry>& sourceTable,
                             const std::vector<TPaletteEntry>& targetTable, int32_t width)
    : source_(source), target_(target), width_(width), targetTable_(targetTable) {
    // Equal layouts are copied whatever the two tables say, so indices are not matched again when
    // only the tables differ.
    if (source == target) {
        path_ = TPath::Copy;
    } else if (source == TLayout::Bgrx32 && target == TLayout::Bgr24) {
        path_ = TPath::Bgrx32ToBgr24;
    } else if (source == TLayout::Bgr24 && target == TLayout::Bgrx32) {
        path_ = TPath::Bgr24ToBgrx32;
    } else if (IsIndexed(source) && IsIndexed(target) && BitsOf(source) < BitsOf(target)) {
        // The indices pass unchanged and targetTable is not consulted, so colours survive only if
        // the target uses the source's table. Going to fewer bits takes the colour path instead,
        // as an index might not fit.
        path_ = TPath::IndexWiden;
    } else {
        path_ = TPath::ViaBgrx;
        row_.resize(static_cast<size_t>(width));
        if (IsIndexed(target)) nearest_ = std::make_unique<TNearestColor>(targetTable_);
    }
    if (IsIndexed(source)) {
        // Indices beyond the end of a short table stay 0 in lookup_ and so come out black.
        const size_t n = std::min<size_t>(sourceTable.size(), 256);
        for (size_t i = 0; i < n; ++i)
            lookup_[i] = MakeBgrx(sourceTable[i].peRed, sourceTable[i].peGreen, sourceTable[i].peBlue);
    }
}

// Both pointers must cover width_ pixels in their layouts; padding at the end of a row is not
// touched.
void TRowConverter::Run(const uint8_t* source, uint8_t* target) {
    const int32_t w = width_;
    switch (path_) {
        case TPath::Copy:
            // Rounds up to whole bytes, so 13 one-bit pixels copy 2 bytes. The product is taken in
            // 64 bits because width times depth can exceed 32.
            std::memcpy(target, source, static_cast<size_t>((int64_t{w} * BitsOf(source_) + 7) / 8));
            return;
        case TPath::Bgrx32ToBgr24: Bgrx32ToBgr24(source, target, w); return;
        case TPath::Bgr24ToBgrx32: Bgr24ToBgrx32(source, target, w); return;
        case TPath::IndexWiden: {
            const int sb = BitsOf(source_), tb = BitsOf(target_);
            // SetIndex changes just the bits of its own pixel, so the unused bits of the last
            // target byte keep what they held.
            for (int32_t x = 0; x < w; ++x) SetIndex(target, tb, x, GetIndex(source, sb, x));
            return;
        }
        case TPath::ViaBgrx: break;
    }

    TBgrx* row = row_.data();
    switch (source_) {
        case TLayout::Indexed1:
        case TLayout::Indexed4:
        case TLayout::Indexed8: {
            const int sb = BitsOf(source_);
            for (int32_t x = 0; x < w; ++x) row[x] = lookup_[GetIndex(source, sb, x)];
            break;
        }
        case TLayout::Rgb555:
            for (int32_t x = 0; x < w; ++x) {
                // Putting the 16-bit value together from bytes fixes the order as low byte first
                // and needs no alignment.
                const uint32_t v = source[2 * x] | (uint32_t{source[2 * x + 1]} << 8);
                row[x] = MakeBgrx(Widen5((v >> 10) & 31), Widen5((v >> 5) & 31), Widen5(v & 31));
            }
            break;
        case TLayout::Rgb565:
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t v = source[2 * x] | (uint32_t{source[2 * x + 1]} << 8);
                // No mask is needed for red, as v has only 16 bits.
                row[x] = MakeBgrx(Widen5(v >> 11), Widen6((v >> 5) & 63), Widen5(v & 31));
            }
            break;
        case TLayout::Bgr24:
            for (int32_t x = 0; x < w; ++x)
                row[x] = MakeBgrx(source[3 * x + 2], source[3 * x + 1], source[3 * x]);
            break;
        case TLayout::Bgrx32:
            // Drops the fourth byte, so that row_ keeps 0 there whatever the source held.
            for (int32_t x = 0; x < w; ++x) row[x] = Load32(source + 4 * x) & 0xFFFFFF;
            break;
    }

    switch (target_) {
        case TLayout::Indexed1:
        case TLayout::Indexed4:
        case TLayout::Indexed8: {
            const int tb = BitsOf(target_);
            for (int32_t x = 0; x < w; ++x) {
                const TBgrx c = row[x];
                SetIndex(target, tb, x,
                         nearest_->Index(static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                         static_cast<uint8_t>(c)));
            }
            break;
        }
        case TLayout::Rgb555:
            for (int32_t x = 0; x < w; ++x) {
                const TBgrx c = row[x];
                // Narrowing cuts off the low bits without rounding or dithering. For 0xFF8000 red
                // is 31 and green 16, giving 0x7C00 | 0x0200 = 0x7E00; the top bit stays 0.
                const uint32_t v = (((c >> 19) & 31) << 10) | (((c >> 11) & 31) << 5) | ((c >> 3) & 31);
                target[2 * x] = static_cast<uint8_t>(v);
                target[2 * x + 1] = static_cast<uint8_t>(v >> 8);
            }
            break;
        case TLayout::Rgb565:
            for (int32_t x = 0; x < w; ++x) {
                const TBgrx c = row[x];
                // Green keeps six bits, hence the shift by 10 instead of 11: 0xFF8000 becomes
                // 0xF800 | 0x0400 = 0xFC00.
                const uint32_t v = (((c >> 19) & 31) << 11) | (((c >> 10) & 63) << 5) | ((c >> 3) & 31);
                target[2 * x] = static_cast<uint8_t>(v);
                target[2 * x + 1] = static_cast<uint8_t>(v >> 8);
            }
            break;
        case TLayout::Bgr24:
            for (int32_t x = 0; x < w; ++x) {
                const TBgrx c = row[x];
                target[3 * x] = static_cast<uint8_t>(c);
                target[3 * x + 1] = static_cast<uint8_t>(c >> 8);
                target[3 * x + 2] = static_cast<uint8_t>(c >> 16);
            }
            break;
        case TLayout::Bgrx32:
            for (int32_t x = 0; x < w; ++x) Store32(target + 4 * x, row[x]);
            break;
    }
}

}  // namespace pg::pixel
