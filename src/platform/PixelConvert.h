// Row conversions between the pixel layouts a bitmap can hold. Internal to
// the platform library: the bitmap picks a converter once per picture and
// runs it row by row over raw bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Graphics.h"

namespace pg::pixel {

// The layouts are the seam's: a backend is told which one to allocate.
using TLayout = TPixelLayout;
using pg::BitsOf;
bool IsIndexed(TLayout layout);

// Layout of a bitmap of that format; bitsPerPixel is what the bitmap
// reports (for pfDevice the screen's depth: 15 means 5-5-5, 16 means 5-6-5).
TLayout LayoutOf(TPixelFormat format, int bitsPerPixel);

// A packed colour as it sits in a 32-bit row: blue, green, red, 0 in memory.
using TBgrx = uint32_t;

// The colour table used when an indexed bitmap has no palette of its own:
// black and white; the sixteen standard colours; a 6x6x6 colour cube with
// forty greys.
const std::vector<TPaletteEntry>& DefaultPalette(int bits);

// The colour table of an indexed bitmap of that depth: the palette's first
// entries (at most 2^bits), or the default table when there is no palette.
std::vector<TPaletteEntry> ColorTableOf(PaletteHandle palette, int bits);
// All entries of a palette (none for 0).
std::vector<TPaletteEntry> PaletteEntriesOf(PaletteHandle palette);

// Nearest-colour search against a colour table (squared distance in red,
// green and blue; the first of equal candidates wins), with a small cache
// so pictures with few colours stay fast.
class TNearestColor {
public:
    explicit TNearestColor(const std::vector<TPaletteEntry>& entries);
    uint8_t Index(uint8_t r, uint8_t g, uint8_t b);

private:
    uint8_t Search(uint8_t r, uint8_t g, uint8_t b) const;
    std::vector<TPaletteEntry> entries_;
    std::array<uint32_t, 4096> cacheKey_{};    // colour | 0x1000000 when valid
    std::array<uint8_t, 4096> cacheIndex_{};
};

// Converts rows from one layout to another. Everything that depends on the
// pair of layouts is settled in the constructor; Run does one row.
class TRowConverter {
public:
    // sourceTable: colours of an indexed source; targetTable: the table an
    // indexed target is matched against (nearest colour) unless the indices
    // can be copied (indexed to wider indexed).
    TRowConverter(TLayout source, TLayout target, const std::vector<TPaletteEntry>& sourceTable,
                  const std::vector<TPaletteEntry>& targetTable, int32_t width);
    void Run(const uint8_t* source, uint8_t* target);

private:
    enum class TPath : uint8_t { Copy, Bgrx32ToBgr24, Bgr24ToBgrx32, IndexWiden, ViaBgrx };
    TLayout source_, target_;
    int32_t width_;
    TPath path_;
    std::array<TBgrx, 256> lookup_{};       // indexed source colours
    std::vector<TBgrx> row_;                // the row as 32-bit colours
    std::vector<TPaletteEntry> targetTable_;
    std::unique_ptr<TNearestColor> nearest_;
};

// Row primitives, also used by the BMP reader and the benchmarks.
void Bgrx32ToBgr24(const uint8_t* source, uint8_t* target, int32_t width);
void Bgr24ToBgrx32(const uint8_t* source, uint8_t* target, int32_t width);
// Reads or writes one pixel of a packed indexed row (1, 4 or 8 bits).
inline uint8_t GetIndex(const uint8_t* row, int bits, int32_t x) {
    switch (bits) {
        case 1: return static_cast<uint8_t>((row[x >> 3] >> (7 - (x & 7))) & 1);
        case 4: return static_cast<uint8_t>((x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4);
        default: return row[x];
    }
}
inline void SetIndex(uint8_t* row, int bits, int32_t x, uint8_t value) {
    switch (bits) {
        case 1: {
            const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
            row[x >> 3] = static_cast<uint8_t>((row[x >> 3] & ~mask) | ((value & 1) ? mask : 0));
            break;
        }
        case 4:
            row[x >> 1] = (x & 1) ? static_cast<uint8_t>((row[x >> 1] & 0xF0) | (value & 0x0F))
                                  : static_cast<uint8_t>((row[x >> 1] & 0x0F) | (value << 4));
            break;
        default: row[x] = value; break;
    }
}

}  // namespace pg::pixel
