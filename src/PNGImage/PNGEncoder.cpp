// The image-data encoder: the bitmap's rows, in PNG sample order, filtered
// with the type the run-counting score picks from the image's filter set, and
// deflated into the IDAT chunk's body.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "PNGImage/PNGImage.h"

namespace pg {

// The per-row loops below are written to vectorise; ask for it where the
// build's optimisation level leaves it out.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("O3", "vect-cost-model=dynamic")
#endif

namespace {

// Number of positions k >= 4 at which bytes k-4 .. k are all equal: every byte
// that closes a run of at least five equal bytes counts once.
int32_t RunScore(const uint8_t* p, int32_t n) {
    if (n < 5) return 0;
    // Branch-free per position, so the compiler can do 16 positions at a time.
    int32_t score = 0;
    for (int32_t k = 4; k < n; ++k) {
        score += int32_t((p[k] == p[k - 1]) & (p[k - 1] == p[k - 2]) & (p[k - 2] == p[k - 3]) &
                         (p[k - 3] == p[k - 4]));
    }
    return score;
}

void FilterSub(const uint8_t* row, uint8_t* out, size_t n, size_t bpp) {
    for (size_t i = 0; i < bpp; ++i) out[i] = row[i];
    for (size_t i = bpp; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
}

void FilterUp(const uint8_t* row, const uint8_t* prev, uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - prev[i]);
}

void FilterAverage(const uint8_t* row, const uint8_t* prev, uint8_t* out, size_t n, size_t bpp) {
    for (size_t i = 0; i < bpp; ++i) out[i] = static_cast<uint8_t>(row[i] - (prev[i] >> 1));
    for (size_t i = bpp; i < n; ++i)
        out[i] = static_cast<uint8_t>(row[i] - ((unsigned{row[i - bpp]} + unsigned{prev[i]}) >> 1));
}

void FilterPaeth(const uint8_t* row, const uint8_t* prev, uint8_t* out, size_t n, size_t bpp) {
    // In the first pixel a and c are 0, so the predictor is b.
    for (size_t i = 0; i < bpp; ++i) out[i] = static_cast<uint8_t>(row[i] - prev[i]);
    for (size_t i = FilterPaethVector(row, prev, out, n, bpp); i < n; ++i)
        out[i] = static_cast<uint8_t>(row[i] - PaethPredictor(row[i - bpp], prev[i], prev[i - bpp]));
}

}  // namespace

size_t FilterPaethVector(const uint8_t* row, const uint8_t* prev, uint8_t* out, size_t n, size_t bpp) {
    size_t i = bpp;
#if defined(__SSE2__)
    // Eight positions at a time in 16-bit lanes; the predictor only reads raw bytes.
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_set1_epi16(0x00FF);
    auto load = [&](const uint8_t* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    };
    auto absolute = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    for (; i + 8 <= n; i += 8) {
        const __m128i a = load(row + i - bpp), b = load(prev + i), c = load(prev + i - bpp), x = load(row + i);
        const __m128i pa = absolute(_mm_sub_epi16(b, c));
        const __m128i pb = absolute(_mm_sub_epi16(a, c));
        const __m128i pc = absolute(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i notB = _mm_cmpgt_epi16(pb, pc);
        const __m128i bc = _mm_or_si128(_mm_andnot_si128(notB, b), _mm_and_si128(notB, c));
        const __m128i predictor = _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, bc));
        const __m128i result = _mm_and_si128(_mm_sub_epi16(x, predictor), low);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(result, zero));
    }
#else
    (void)row, (void)prev, (void)out, (void)n;
#endif
    return i;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

uint8_t TChunkIDAT::FilterRow(const uint8_t* row, uint8_t* const slots[5], int32_t pixelBytes, int32_t rowBytes) {
    const uint8_t filters = Image().Filters();
    const auto n = static_cast<size_t>(rowBytes > 0 ? rowBytes : 0);
    size_t bpp = static_cast<size_t>(pixelBytes < 1 ? 1 : pixelBytes);
    if (bpp > n) bpp = n;
    const uint8_t* previous = slots[0];

    if (filters & 0x02) FilterSub(row, slots[1], n, bpp);
    if (filters & 0x04) FilterUp(row, previous, slots[2], n);
    if (filters & 0x08) FilterAverage(row, previous, slots[3], n, bpp);
    if (filters & 0x10) FilterPaeth(row, previous, slots[4], n, bpp);
    // The raw row is the None form and the previous row of the next call.
    if (n > 0) std::memcpy(slots[0], row, n);

    if (filters == 0x01) return 0;
    int32_t best = 0;
    uint8_t choice = 0;
    for (uint8_t type = 0; type < 5; ++type) {
        if ((filters & (1u << type)) == 0) continue;
        const int32_t score = RunScore(slots[type], rowBytes);
        if (score > best) {
            best = score;
            choice = type;
        }
    }
    return choice;
}

void TChunkIDAT::EncodeImage() {
    TPNGImage& image = Image();
    const TChunkGAMA* gamma = GammaChunk();
    Data().Clear();

    const TPNGLayout layout = Header().CheckedLayout();
    const int32_t rowBytes = layout.RowBytes;
    const int32_t pixelBytes = layout.PixelBytes;
    const int32_t height = image.Height();

    // The header written before the image data describes the bitmap; a header
    // that does not would make the rows read past the bitmap's own.
    const TPixelFormat format = image.PixelFormat();
    const TPNGFormat written = WrittenFormatOf(format);
    const bool indexed = written.ColorType == TColorType::Palette;
    const bool matches = (indexed || format == TPixelFormat::pf24bit) && int64_t{layout.Width} == image.Width() &&
                         layout.ColorType == written.ColorType && layout.BitDepth == written.BitDepth;
    if (!matches) RaisePNGError(PNGLayoutMismatchText);
    if (height > 0 && rowBytes == 0) RaisePNGError(PNGEmptyRowsText);

    // Working memory: the conversion row and one slot per filter type in use.
    const uint8_t filters = image.Filters();
    const uint64_t row = static_cast<uint64_t>(rowBytes);
    int slotCount = 2;  // conversion row and slot 0
    for (int type = 1; type < 5; ++type) slotCount += (filters >> type) & 1;
    const uint64_t total = row * static_cast<uint64_t>(slotCount);
    if (total > SIZE_MAX / 2) throw EOutOfMemory("Out of memory");
    std::unique_ptr<uint8_t[]> memory(new (std::nothrow) uint8_t[total > 0 ? total : 1]);
    if (!memory) throw EOutOfMemory("Out of memory");
    uint8_t* next = memory.get();
    uint8_t* conversion = next;
    next += row;
    uint8_t* slots[5] = {};
    slots[0] = next;
    next += row;
    for (int type = 1; type < 5; ++type) {
        if ((filters >> type) & 1) {
            slots[type] = next;
            next += row;
        }
    }
    if (row > 0) std::memset(slots[0], 0, row);

    image.SetInterlacing(false);

    TZCompressionStream compressor(Data(), ZLevel::DefaultCompression);
    const int32_t width = image.Width();
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* source = image.ScanLine(y);
        const uint8_t* filtered;
        if (indexed) {
            filtered = source;
        } else {
            // Blue, green, red in the bitmap; red, green, blue in the stream.
            uint8_t* out = conversion;
            if (gamma != nullptr) {
                const uint8_t* map = gamma->InverseGammaTable;
                for (int32_t x = 0; x < width; ++x, source += 3, out += 3) {
                    out[0] = map[source[2]];
                    out[1] = map[source[1]];
                    out[2] = map[source[0]];
                }
            } else {
                for (int32_t x = 0; x < width; ++x, source += 3, out += 3) {
                    out[0] = source[2];
                    out[1] = source[1];
                    out[2] = source[0];
                }
            }
            filtered = conversion;
        }
        const uint8_t type = FilterRow(filtered, slots, pixelBytes, rowBytes);
        compressor.WriteBuffer(&type, 1);
        compressor.WriteBuffer(slots[type], rowBytes);
    }
    compressor.Finish();
    Data().SetPosition(0);
}

void TChunkIDAT::SaveToStream(TStream& stream) {
    EncodeImage();
    TChunk::SaveToStream(stream);
}

}  // namespace pg
