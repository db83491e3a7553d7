// Reading side of the codec: the image-data decoder (inflate, reverse the row
// filters, convert rows into the bitmap) and TPNGImage::LoadFromStream.
//
// A PNG stream is outside input. The header is taken only through
// TChunkIHDR::CheckedLayout, which refuses unknown colour types and bit depths
// and sizes that cannot be addressed before anything is allocated, and the row
// converters never read past the reconstructed row nor write past the bitmap
// row they are given.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "PNGImage/PNGImage.h"

namespace pg {

namespace {

// Adam7: starting row, starting column, row step, column step, and the mask
// of the columns of each group of eight that belong to the pass.
struct TPassInfo {
    int32_t StartRow, StartColumn, RowStep, ColumnStep;
    uint8_t ColumnMask;
};
constexpr TPassInfo kPasses[7] = {
    {0, 0, 8, 8, 0x80}, {0, 4, 8, 8, 0x08}, {4, 0, 8, 4, 0x88}, {0, 2, 4, 4, 0x22},
    {2, 0, 4, 2, 0xAA}, {0, 1, 2, 2, 0x55}, {1, 0, 2, 1, 0xFF},
};

// How a row of a colour type and depth lands in the bitmap.
enum class TStoreKind {
    None,        // nothing is stored
    Packed,      // depths 1, 4, 8 of colour types 0 and 3: the bytes as they are
    Widen2To4,   // depth 2 of colour types 0 and 3: samples 0..3 become 0, 5, 10, 15
    Index,       // one byte per pixel taken from a source pixel of Step bytes
    Color,       // blue, green, red taken from a source pixel of Step bytes
};

struct TStoreLayout {
    TStoreKind Kind = TStoreKind::None;
    int32_t Step = 0;        // source bytes per pixel (Index and Color)
    int32_t ColorStep = 1;   // distance between two samples of one pixel (Color)
    int32_t TargetBits = 0;  // bits per pixel of the bitmap this layout writes
};

TStoreLayout StoreLayoutOf(const TPNGLayout& png) {
    const uint8_t depth = png.BitDepth;
    TStoreLayout layout;
    switch (png.ColorType) {
        case TColorType::Grey:
        case TColorType::Palette:
            if (depth == 1 || depth == 4 || depth == 8) layout.Kind = TStoreKind::Packed;
            else if (depth == 2) layout.Kind = TStoreKind::Widen2To4;
            else if (depth == 16) layout = {TStoreKind::Index, 2, 1, 8};
            break;
        case TColorType::GreyAlpha:
            if (depth == 8) layout = {TStoreKind::Index, 2, 1, 8};
            else if (depth == 16) layout = {TStoreKind::Index, 4, 1, 8};
            break;
        case TColorType::RGB:
            if (depth == 8) layout = {TStoreKind::Color, 3, 1, 24};
            else if (depth == 16) layout = {TStoreKind::Color, 6, 2, 24};
            break;
        case TColorType::RGBAlpha:
            if (depth == 8) layout = {TStoreKind::Color, 4, 1, 24};
            else if (depth == 16) layout = {TStoreKind::Color, 8, 2, 24};
            break;
    }
    if (layout.Kind == TStoreKind::Packed) layout.TargetBits = depth;
    if (layout.Kind == TStoreKind::Widen2To4) layout.TargetBits = 4;
    return layout;
}

#if defined(__SSE2__)
// Red and blue swapped over five pixels of 3 bytes at a time, in one 16-byte
// load and store: each byte keeps its own value (green) or takes the one two
// places on (blue into the first place) or two places back (red into the
// last). The sixteenth byte stored is the next step's first, so the loop stops
// where fewer than sixteen are left; returns the pixels it did.
int64_t SwapRedBlueBlocks(uint8_t* target, const uint8_t* row, int64_t count) {
    const __m128i green = _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
    const __m128i blue = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0);
    const __m128i red = _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
    int64_t i = 0;
    for (; 3 * i + 16 <= 3 * count; i += 5) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 3 * i));
        const __m128i swapped = _mm_or_si128(_mm_and_si128(v, green),
                                             _mm_or_si128(_mm_and_si128(_mm_srli_si128(v, 2), blue),
                                                          _mm_and_si128(_mm_slli_si128(v, 2), red)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 3 * i), swapped);
    }
    return i;
}
#endif

// Copies count pixels of step source bytes each as blue, green, red, the
// target pixels being targetStep pixels apart.
void StoreColorPixels(uint8_t* target, const uint8_t* row, const uint8_t* gammaMap, int64_t count, int32_t step,
                      int32_t colorStep, int64_t targetStep) {
    const int64_t advance = 3 * targetStep;
#if defined(__SSE2__)
    if (gammaMap == nullptr && step == 3 && targetStep == 1) {
        const int64_t done = SwapRedBlueBlocks(target, row, count);
        target += 3 * done;
        row += 3 * done;
        count -= done;
    }
#endif
    if (gammaMap != nullptr) {
        for (int64_t i = 0; i < count; ++i, row += step, target += advance) {
            target[0] = gammaMap[row[2 * colorStep]];
            target[1] = gammaMap[row[colorStep]];
            target[2] = gammaMap[row[0]];
        }
    } else {
        for (int64_t i = 0; i < count; ++i, row += step, target += advance) {
            target[0] = row[2 * colorStep];
            target[1] = row[colorStep];
            target[2] = row[0];
        }
    }
}

void StoreIndexPixels(uint8_t* target, const uint8_t* row, int64_t count, int32_t step, int64_t targetStep) {
    for (int64_t i = 0; i < count; ++i, row += step, target += targetStep) *target = *row;
}

// Sub, Average and Paeth reconstruction for a fixed pixel size, from start
// (a whole number of pixels into the row) on: each of the Distance byte lanes
// carries its left neighbour (a) and upper-left neighbour (c) in registers,
// so the lanes run side by side and no byte waits for the store of the byte
// before it.
template <int Distance, int FilterType>
void UnfilterFixed(uint8_t* row, int32_t length, const uint8_t* previous, int32_t start) {
    int a[Distance] = {};
    int c[Distance] = {};
    if (start >= Distance) {
        for (int k = 0; k < Distance; ++k) {
            a[k] = row[start - Distance + k];
            c[k] = previous[start - Distance + k];
        }
    }
    int32_t i = start;
    for (; i + Distance <= length; i += Distance) {
#pragma GCC unroll 8
        for (int k = 0; k < Distance; ++k) {
            const int b = previous[i + k];
            int predictor;
            if constexpr (FilterType == 1) predictor = a[k];
            else if constexpr (FilterType == 3) predictor = (a[k] + b) >> 1;
            else predictor = PaethPredictor(a[k], b, c[k]);
            const int x = (row[i + k] + predictor) & 0xFF;
            row[i + k] = static_cast<uint8_t>(x);
            a[k] = x;
            c[k] = b;
        }
    }
    for (int k = 0; i < length; ++i, ++k) {  // a partial pixel at the end
        const int b = previous[i];
        int predictor;
        if constexpr (FilterType == 1) predictor = a[k];
        else if constexpr (FilterType == 3) predictor = (a[k] + b) >> 1;
        else predictor = PaethPredictor(a[k], b, c[k]);
        row[i] = static_cast<uint8_t>(row[i] + predictor);
    }
}

template <int FilterType>
bool UnfilterKnownDistance(uint8_t* row, int32_t length, int32_t distance, const uint8_t* previous) {
    switch (distance) {
        case 1: UnfilterFixed<1, FilterType>(row, length, previous, 0); return true;
        case 2: UnfilterFixed<2, FilterType>(row, length, previous, 0); return true;
        case 3:
            UnfilterFixed<3, FilterType>(row, length, previous, UnfilterVector(FilterType, row, length, 3, previous));
            return true;
        case 4:
            UnfilterFixed<4, FilterType>(row, length, previous, UnfilterVector(FilterType, row, length, 4, previous));
            return true;
        case 6: UnfilterFixed<6, FilterType>(row, length, previous, 0); return true;
        case 8: UnfilterFixed<8, FilterType>(row, length, previous, 0); return true;
        default: return false;
    }
}

#if defined(__SSE2__)
// Sub at 3 and 4 bytes per pixel, a pixel per step: the left pixel is carried
// in a register and added to the next in byte lanes. Four bytes are read (the
// fourth of a 3-byte pixel belongs to the next one and is left alone), so the
// loop stops where fewer than four are left.
//
// Average and Paeth stay with UnfilterFixed: a pixel per step in 16-bit
// lanes, they took longer there than its scalar lanes side by side, on a
// processor whose vector additions take two cycles (Average 4.6 against 2.6
// microseconds for a row of 1920 pixels of 3 bytes, Paeth 12.2 against 8.6).
template <int Distance>
int32_t UnfilterSubPixels(uint8_t* row, int32_t length) {
    __m128i a = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 4 <= length; i += Distance) {
        int32_t raw;
        std::memcpy(&raw, row + i, 4);
        a = _mm_add_epi8(a, _mm_cvtsi32_si128(raw));
        const int32_t bytes = _mm_cvtsi128_si32(a);
        std::memcpy(row + i, &bytes, Distance);
    }
    return i;
}

// Up, sixteen bytes at a time.
int32_t UnfilterUpBlocks(uint8_t* row, int32_t length, const uint8_t* previous) {
    int32_t i = 0;
    for (; i + 16 <= length; i += 16) {
        auto* at = reinterpret_cast<__m128i*>(row + i);
        const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(previous + i));
        _mm_storeu_si128(at, _mm_add_epi8(_mm_loadu_si128(at), above));
    }
    return i;
}
#endif

// The grey palette of colour types 0 and 4: 2^depth entries (256 for depth
// 16), widened to 16 copies of the four greys for depth 2.
PaletteHandle MakeGreyPalette(uint8_t depth, const uint8_t* gammaMap) {
    const int32_t count = depth >= 8 ? 256 : (1 << depth);
    TPaletteEntry entries[256];
    for (int32_t i = 0; i < count; ++i) {
        int32_t value = MulDiv(i, 255, count - 1);
        value = std::clamp(value, 0, 255);
        if (gammaMap != nullptr) value = gammaMap[value];
        const auto v = static_cast<uint8_t>(value);
        entries[i] = TPaletteEntry{v, v, v, PC_NOCOLLAPSE};
    }
    int32_t total = count;
    if (depth == 2) {
        for (int32_t k = 4; k < 16; ++k) entries[k] = entries[k % 4];
        total = 16;
    }
    return CreatePalette(entries, total);
}

uint8_t* ScanLineOrNull(TPNGImage& image, int64_t row) {
    if (image.Width() <= 0) return nullptr;
    return image.ScanLine(static_cast<int32_t>(row));
}

// Columns of a row of the given width that belong to the pass.
int64_t PassWidth(const TPassInfo& pass, int64_t width) {
    return std::max<int64_t>((width - pass.StartColumn + pass.ColumnStep - 1) / pass.ColumnStep, 0);
}

const uint8_t* GammaMapForRows(const TChunk& chunk) {
    // The loader has built the tables before any chunk reads them.
    const TChunkGAMA* gamma = chunk.GammaChunk();
    return gamma != nullptr ? gamma->GammaTable : nullptr;
}

}  // namespace

int64_t TPNGLayout::FilteredBytes() const {
    if (Interlace != 1) return int64_t{Height} * (int64_t{RowBytes} + 1);
    int64_t total = 0;
    for (const TPassInfo& pass : kPasses) {
        const int64_t passWidth = PassWidth(pass, Width);
        if (passWidth == 0 || pass.StartRow >= int64_t{Height}) continue;
        const int64_t rows = (int64_t{Height} - pass.StartRow + pass.RowStep - 1) / pass.RowStep;
        total += rows * (int64_t{RowBytesOf(static_cast<uint32_t>(passWidth))} + 1);
    }
    return total;
}

namespace {

// The current and the previous row, each behind its filter-type byte. The
// previous row starts zeroed: the first row of the image has nothing above
// it. An image without rows gets one-byte buffers: a huge width with a height
// of 0 must not allocate a huge row.
class TRowBuffers {
public:
    explicit TRowBuffers(const TPNGLayout& layout)
        : size_(layout.Height > 0 ? static_cast<size_t>(layout.RowBytes) + 1 : 1),
          first_(std::make_unique<uint8_t[]>(size_)),
          second_(std::make_unique<uint8_t[]>(size_)),
          current_(first_.get()),
          previous_(second_.get()) {}

    uint8_t* Current() const { return current_; }
    uint8_t* Previous() const { return previous_; }
    void Swap() { std::swap(current_, previous_); }
    // The first row of a pass has nothing above it.
    void ClearPrevious(int32_t rowBytes) { std::memset(previous_, 0, static_cast<size_t>(rowBytes) + 1); }

private:
    size_t size_;
    std::unique_ptr<uint8_t[]> first_, second_;
    uint8_t* current_;
    uint8_t* previous_;
};

// Reads the filtered rows out of the image data and undoes their filters.
// Data that ends early is taken leniently, but nothing is made up for what it
// does not hold: a row cut short keeps the whole pixels it got and is zero
// from there on, and the rows after it are not delivered at all, so that
// they stay as the new bitmap has them, zero (black). The first row is read
// before the bitmap is made (Prime): data without a whole first row holds no
// picture and is refused before any pixel memory is asked for.
class TRowReader {
public:
    TRowReader(TChunkIDAT& chunk, TZDecompressionStream& source, TRowBuffers& buffers, int32_t pixelBytes)
        : chunk_(chunk), source_(source), buffers_(buffers), pixelBytes_(pixelBytes) {}

    void Prime(int32_t rowBytes) {
        if (Read(rowBytes) != rowBytes + 1) RaisePNGError(PNGNoFirstRowText);
        primed_ = true;
    }

    // The next reconstructed row, or null when the data ended before it.
    const uint8_t* Next(int32_t rowBytes) {
        uint8_t* current = buffers_.Current();
        if (primed_) {
            primed_ = false;
            return current + 1;
        }
        if (ended_) return nullptr;
        const int32_t got = Read(rowBytes);
        if (got == rowBytes + 1) return current + 1;
        ended_ = true;
        if (got == 0) return nullptr;
        const int32_t kept = (got - 1) / pixelBytes_ * pixelBytes_;
        std::memset(current + 1 + kept, 0, static_cast<size_t>(rowBytes - kept));
        return current + 1;
    }

private:
    // Reads up to a row and reconstructs the bytes it got; returns their
    // number, the filter-type byte included.
    int32_t Read(int32_t rowBytes) {
        uint8_t* current = buffers_.Current();
        const int32_t got = source_.Read(current, rowBytes + 1);
        if (got > 0) chunk_.UnfilterRow(current[0], current + 1, got - 1, pixelBytes_, buffers_.Previous() + 1);
        return got;
    }

    TChunkIDAT& chunk_;
    TZDecompressionStream& source_;
    TRowBuffers& buffers_;
    int32_t pixelBytes_;
    bool primed_ = false;
    bool ended_ = false;
};

// What one decoding of the image data works with.
struct TDecodeRun {
    TChunkIDAT& Chunk;
    TPNGImage& Image;
    TRowReader& Rows;
    const TPNGLayout& Layout;
    const uint8_t* GammaMap;
    bool ReportProgress;
    TRowBuffers& Buffers;
};

void DecodeRows(const TDecodeRun& run) {
    const auto width = static_cast<int32_t>(run.Layout.Width);
    const auto height = static_cast<int32_t>(run.Layout.Height);
    for (int32_t r = 0; r < height; ++r) {
        if (const uint8_t* row = run.Rows.Next(run.Layout.RowBytes)) {
            run.Chunk.StoreRow(ScanLineOrNull(run.Image, r), row, run.GammaMap, run.Layout.RowBytes);
            run.Buffers.Swap();
        }
        // The rectangle is the row above the one just stored (top r - 1,
        // bottom r); progress handlers have always been given that one.
        if (run.ReportProgress)
            run.Image.Progress(TProgressStage::psRunning, static_cast<uint8_t>(MulDiv(r, 100, height)), true,
                               TRect{0, r - 1, width, r}, PNGDrawingText);
    }
}

// Passes without pixels read nothing, but still report their progress, so a
// handler sees seven calls for every interlaced image.
void DecodePasses(const TDecodeRun& run) {
    const auto width = static_cast<int32_t>(run.Layout.Width);
    const auto height = static_cast<int32_t>(run.Layout.Height);
    for (int32_t p = 0; p < 7; ++p) {
        const TPassInfo& pass = kPasses[p];
        const int64_t passWidth = PassWidth(pass, width);
        if (passWidth > 0 && pass.StartRow < height) {
            const int32_t passRowBytes = run.Layout.RowBytesOf(static_cast<uint32_t>(passWidth));
            run.Buffers.ClearPrevious(passRowBytes);
            for (int64_t r = pass.StartRow; r < height; r += pass.RowStep) {
                const uint8_t* row = run.Rows.Next(passRowBytes);
                if (row == nullptr) continue;
                run.Chunk.StorePassRow(ScanLineOrNull(run.Image, r), row, run.GammaMap, p + 1, passRowBytes,
                                       pass.ColumnStep, pass.StartColumn);
                run.Buffers.Swap();
            }
        }
        if (run.ReportProgress)
            run.Image.Progress(TProgressStage::psRunning, static_cast<uint8_t>(MulDiv(100, p, 6)), true,
                               TRect{0, 0, width, height}, PNGDrawingText);
    }
}

}  // namespace

// --- RepackSamples -------------------------------------------------------------

void RepackSamples(const uint8_t* source, uint8_t* target, int32_t targetBits, int32_t sourceBits, uint8_t columnMask,
                   uint32_t pixelCount) {
    const auto packable = [](int32_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8; };
    if (!packable(targetBits) || !packable(sourceBits) || pixelCount == 0) return;
    const int32_t sourceMax = (1 << sourceBits) - 1;
    const int32_t targetMax = (1 << targetBits) - 1;
    uint8_t scale[256];
    for (int32_t s = 0; s <= sourceMax; ++s) scale[s] = static_cast<uint8_t>(MulDiv(s, targetMax, sourceMax));

    uint8_t selector = 0x80;
    int32_t sourceShift = 8 - sourceBits;
    int32_t targetShift = 8 - targetBits;
    for (uint32_t i = 0; i < pixelCount; ++i) {
        if ((columnMask & selector) != 0) {
            const int32_t sample = (*source >> sourceShift) & sourceMax;
            sourceShift -= sourceBits;
            if (sourceShift < 0) {
                sourceShift = 8 - sourceBits;
                ++source;
            }
            const auto keep = static_cast<uint8_t>(~(targetMax << targetShift));
            *target = static_cast<uint8_t>((*target & keep) | (scale[sample] << targetShift));
        }
        selector = static_cast<uint8_t>((selector >> 1) | (selector << 7));
        targetShift -= targetBits;
        if (targetShift < 0) {
            targetShift = 8 - targetBits;
            ++target;
        }
    }
}

// --- UnfilterVector -------------------------------------------------------------

int32_t UnfilterVector(uint8_t filterType, uint8_t* row, int32_t length, int32_t distance, const uint8_t* previous) {
#if defined(__SSE2__)
    if (filterType == 2) return UnfilterUpBlocks(row, length, previous);
    if (filterType == 1 && distance == 3) return UnfilterSubPixels<3>(row, length);
    if (filterType == 1 && distance == 4) return UnfilterSubPixels<4>(row, length);
#else
    (void)filterType, (void)row, (void)length, (void)distance, (void)previous;
#endif
    return 0;
}

// --- TChunkIDAT: reading -----------------------------------------------------------

void TChunkIDAT::PrepareBitmap() {
    TPNGImage& image = Image();
    const TPNGLayout layout = Header().CheckedLayout();
    image.SetPixelFormat(layout.BitmapFormat);

    switch (layout.ColorType) {
        case TColorType::Grey:
        case TColorType::GreyAlpha: {
            const TChunkGAMA* gamma = GammaChunk();
            image.SetPalette(MakeGreyPalette(layout.BitDepth, gamma != nullptr ? gamma->GammaTable : nullptr));
            break;
        }
        case TColorType::Palette: {
            const int32_t index = Owner().IndexOfClass(&TChunkPLTE::ClassInfo);
            if (index < 0) RaisePNGError(PNGMissingPalette);
            auto& palette = static_cast<TChunkPLTE&>(Owner().Item(index));
            image.SetPalette(palette.BuildPalette());
            break;
        }
        case TColorType::RGB:
        case TColorType::RGBAlpha: break;
    }
}

void TChunkIDAT::UnfilterRow(uint8_t filterType, uint8_t* row, int32_t length, int32_t distance,
                             const uint8_t* previous) {
    // A distance below 1 (colour types 2, 4 and 6 with depths below 8) would
    // make a byte its own left neighbour; one byte is the distance of every
    // other sub-byte layout.
    if (distance < 1) distance = 1;
    if (length <= 0) {
        if (filterType > 4) RaisePNGError(PNGUnknownFilterType);
        return;
    }
    const int32_t head = std::min(length, distance);
    switch (filterType) {
        case 0: break;
        case 1:
            if (UnfilterKnownDistance<1>(row, length, distance, previous)) break;
            for (int32_t i = distance; i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - distance]);
            break;
        case 2:
            for (int32_t i = UnfilterVector(2, row, length, distance, previous); i < length; ++i)
                row[i] = static_cast<uint8_t>(row[i] + previous[i]);
            break;
        case 3:
            if (UnfilterKnownDistance<3>(row, length, distance, previous)) break;
            for (int32_t i = 0; i < head; ++i) row[i] = static_cast<uint8_t>(row[i] + (previous[i] >> 1));
            for (int32_t i = distance; i < length; ++i)
                row[i] = static_cast<uint8_t>(row[i] + ((row[i - distance] + previous[i]) >> 1));
            break;
        case 4:
            if (UnfilterKnownDistance<4>(row, length, distance, previous)) break;
            for (int32_t i = 0; i < head; ++i) row[i] = static_cast<uint8_t>(row[i] + previous[i]);
            for (int32_t i = distance; i < length; ++i)
                row[i] = static_cast<uint8_t>(
                    row[i] + PaethPredictor(row[i - distance], previous[i], previous[i - distance]));
            break;
        default: RaisePNGError(PNGUnknownFilterType);
    }
}

// A row that does not fit the header (a length other than the header's row
// size, or no row) is the caller's mistake and an error. A bitmap without
// pixels (no target) or that no longer has the format or width the header
// gave it (a progress handler may change it) is skipped: rows are only ever
// written into the layout they were decoded for, and never past the bitmap's
// own width.
void TChunkIDAT::StoreRow(uint8_t* target, const uint8_t* row, const uint8_t* gammaMap, int32_t length) {
    const TPNGLayout png = Header().CheckedLayout();
    if (length != png.RowBytes) RaisePNGError(PNGRowMismatchText);
    if (length == 0) return;  // a width of 0: nothing to store
    if (row == nullptr) RaisePNGError(PNGRowMismatchText);
    if (target == nullptr) return;
    TPNGImage& image = Image();
    const TStoreLayout layout = StoreLayoutOf(png);
    if (layout.Kind == TStoreKind::None || image.BitsPerPixel() != layout.TargetBits) return;
    const int64_t width = image.Width();
    if (width <= 0) return;

    switch (layout.Kind) {
        case TStoreKind::Packed: {
            const int64_t bytes = std::min<int64_t>(length, (width * layout.TargetBits + 7) / 8);
            std::memcpy(target, row, static_cast<size_t>(bytes));
            break;
        }
        case TStoreKind::Widen2To4: {
            const int64_t pixels = std::min<int64_t>(width, int64_t{length} * 4);
            RepackSamples(row, target, 4, 2, 0xFF, static_cast<uint32_t>(pixels));
            break;
        }
        case TStoreKind::Index:
            StoreIndexPixels(target, row, std::min<int64_t>(width, length / layout.Step), layout.Step, 1);
            break;
        case TStoreKind::Color:
            StoreColorPixels(target, row, gammaMap, std::min<int64_t>(width, length / layout.Step), layout.Step,
                             layout.ColorStep, 1);
            break;
        case TStoreKind::None: break;
    }
}

// The same split as StoreRow: pass arguments that disagree with the pass
// table or the header are errors; a bitmap changed under the decoder is
// skipped.
void TChunkIDAT::StorePassRow(uint8_t* target, const uint8_t* row, const uint8_t* gammaMap, int32_t pass,
                              int32_t length, int32_t columnStep, int32_t firstColumn) {
    if (pass < 1 || pass > 7) RaisePNGError(PNGRowMismatchText);
    const TPassInfo& info = kPasses[pass - 1];
    if (info.StartColumn != firstColumn || info.ColumnStep != columnStep) RaisePNGError(PNGRowMismatchText);
    const TPNGLayout png = Header().CheckedLayout();
    if (length != png.RowBytesOf(static_cast<uint32_t>(PassWidth(info, png.Width)))) RaisePNGError(PNGRowMismatchText);
    if (length == 0) return;  // no pixels of this pass
    if (row == nullptr) RaisePNGError(PNGRowMismatchText);
    if (target == nullptr) return;
    TPNGImage& image = Image();
    const uint8_t depth = png.BitDepth;
    const TStoreLayout layout = StoreLayoutOf(png);
    if (layout.Kind == TStoreKind::None || image.BitsPerPixel() != layout.TargetBits) return;
    const int64_t width = image.Width();
    if (width <= firstColumn) return;
    const int64_t passWidth = PassWidth(info, width);  // inside the bitmap row

    switch (layout.Kind) {
        case TStoreKind::Packed:
        case TStoreKind::Widen2To4: {
            if (depth == 8) {
                StoreIndexPixels(target + firstColumn, row, std::min<int64_t>(passWidth, length), 1, columnStep);
                break;
            }
            // The mask picks the pass's columns across the bitmap's width and
            // each picked column takes the next sample, so the row must hold
            // a sample for every one of them.
            if ((passWidth * depth + 7) / 8 > length) return;
            RepackSamples(row, target, layout.TargetBits, depth, info.ColumnMask, static_cast<uint32_t>(width));
            break;
        }
        case TStoreKind::Index:
            StoreIndexPixels(target + firstColumn, row, std::min<int64_t>(passWidth, length / layout.Step),
                             layout.Step, columnStep);
            break;
        case TStoreKind::Color:
            StoreColorPixels(target + 3 * int64_t{firstColumn}, row, gammaMap,
                             std::min<int64_t>(passWidth, length / layout.Step), layout.Step, layout.ColorStep,
                             columnStep);
            break;
        case TStoreKind::None: break;
    }
}

void TChunkIDAT::AfterLoad() {
    TPNGImage& image = Image();
    const uint8_t* gammaMap = GammaMapForRows(*this);
    const TPNGLayout layout = Header().CheckedLayout();
    const bool reportProgress = static_cast<bool>(image.OnProgress);
    // Image data too short to hold the picture even at deflate's best is no
    // whole picture, and a header alone must not buy the memory of one: the
    // file is refused before the bitmap (or the inflater) is made. Shorter
    // data above this bound is taken leniently (TRowReader).
    if (int64_t{Data().Size()} * PNGMostInflatedPerByte < layout.FilteredBytes())
        RaisePNGError(PNGImageDataTooShortText);
    Data().SetPosition(0);
    const auto source = std::make_unique<TZDecompressionStream>(Data());
    TRowBuffers buffers(layout);
    TRowReader rows(*this, *source, buffers, layout.PixelBytes);
    // The first row of the first pass: every image has it.
    const uint32_t firstWidth =
        layout.Interlace == 1 ? static_cast<uint32_t>(PassWidth(kPasses[0], layout.Width)) : layout.Width;
    rows.Prime(layout.RowBytesOf(firstWidth));

    PrepareBitmap();
    image.SetWidth(static_cast<int32_t>(layout.Width));
    image.SetHeight(static_cast<int32_t>(layout.Height));

    const TDecodeRun run{*this, image, rows, layout, gammaMap, reportProgress, buffers};
    if (layout.Interlace == 1)
        DecodePasses(run);
    else
        DecodeRows(run);
}

// --- TPNGImage: reading ------------------------------------------------------------

void TPNGImage::LoadFromStream(TStream& stream) {
    ResetChunks();
    Chunks().Clear();

    uint8_t signature[8];
    int32_t got = 0;
    while (got < 8) {
        const int32_t n = stream.Read(signature + got, 8 - got);
        if (n <= 0) break;
        got += n;
    }
    if (got != 8 || std::memcmp(signature, PNGSignature, 8) != 0) RaisePNGError(PNGInvalidFileHeader);

    TChunkList& chunks = Chunks();
    int64_t remaining = int64_t{stream.Size()} - stream.Position();
    for (;;) {
        const TChunk& chunk = chunks.LoadChunk(stream, remaining);
        if (chunk.ClassType() == &TChunkIEND::ClassInfo) break;
        if (remaining <= 0) break;
    }

    if (chunks.Count() == 0 || chunks.Item(0).ClassType() != &TChunkIHDR::ClassInfo) RaisePNGError(PNGMissingIHDR);
    if (chunks.IndexOfClass(&TChunkIDAT::ClassInfo) < 0) RaisePNGError(PNGNoImageData);

    // A gamma chunk that is not the picture's (TChunkGAMA::Applies) is not
    // kept: the pixels are those of the file without it, and a file written
    // from them must not have them changed through it. The tables of one that
    // is are built before any chunk uses them.
    const int32_t gamma = chunks.IndexOfClass(&TChunkGAMA::ClassInfo);
    if (gamma >= 0) {
        auto& chunk = static_cast<TChunkGAMA&>(chunks.Item(gamma));
        if (chunk.Applies())
            chunk.AfterLoad();
        else
            chunks.Remove(chunk);
    }
    for (int32_t i = 0; i < chunks.Count(); ++i) {
        TChunk& chunk = chunks.Item(i);
        if (chunk.ClassType() != &TChunkGAMA::ClassInfo) chunk.AfterLoad();
    }
    // The image data decoded, so the header's layout is a valid one.
    const auto& header = static_cast<const TChunkIHDR&>(chunks.Item(0));
    chunkLayoutKnown_ = true;
    chunkLayout_ = {static_cast<TColorType>(header.HeaderByte(hfColorType)), header.HeaderByte(hfBitDepth)};

    // The transparent colour of a truecolour image. A transparency chunk too
    // short to hold a colour is left without effect, as for other colour types.
    const int32_t transparency = chunks.IndexOfClass(&TChunkTRNS::ClassInfo);
    if (transparency >= 0 && static_cast<const TChunkIHDR&>(chunks.Item(0)).IsColorType(TColorType::RGB)) {
        auto& trns = static_cast<TChunkTRNS&>(chunks.Item(transparency));
        if (trns.Data().Size() >= 6) {
            SetTransparentColor(trns.StoredColor());
            SetTransparent(true);
        }
    }
}

}  // namespace pg
