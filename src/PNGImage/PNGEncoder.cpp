// The image-data encoder: brings each bitmap row into PNG sample order, tries
// the filters the image allows on it, keeps the one whose output looks most
// compressible, and deflates the result into the IDAT chunk's body.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "PNGImage/PNGImage.h"
#include "platform/OutputStreams.h"
#include "platform/PhaseTiming.h"

namespace pg {

// The per-row loops below are written to vectorise; ask for it where the
// build's optimisation level leaves it out.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("O3", "vect-cost-model=dynamic")
#endif

namespace {

// How compressible a filtered row looks: the number of bytes that are the
// fifth or later of a run of equal bytes. Deflate turns such runs into short
// back-references, so the filter output with the most of them usually
// compresses best, and counting them costs far less than deflating each
// candidate.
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

// How small a filtered row looks: the sum of its bytes taken as signed
// distances from zero (a byte of 255 counts 1). Rows of small differences
// deflate well; this is the choice most encoders make, and it suits smooth
// pictures better than the run count.
uint64_t SignedSum(const uint8_t* p, size_t n) {
    uint64_t sum = 0;
    size_t k = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i total = zero;
    for (; k + 16 <= n; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        // min(v, 256 - v) byte by byte, then summed in two 64-bit lanes.
        total = _mm_add_epi64(total, _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero));
    }
    uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), total);
    sum = lanes[0] + lanes[1];
#endif
    for (; k < n; ++k) sum += p[k] < 128 ? p[k] : 256u - p[k];
    return sum;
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
    uint8_t choice = 0;
    if (Image().FilterChoice() == TFilterChoice::SmallestSum) {
        // The lowest sum wins; on a tie the lower filter type.
        uint64_t best = UINT64_MAX;
        for (uint8_t type = 0; type < 5; ++type) {
            if ((filters & (1u << type)) == 0) continue;
            const uint64_t sum = SignedSum(slots[type], n);
            if (sum < best) {
                best = sum;
                choice = type;
            }
        }
        return choice;
    }
    int32_t best = 0;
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

namespace {

// The image data is cut into segments of whole rows, about this many
// filtered bytes each, and every segment is filtered and deflated on its own
// (see EncodeImage). The cut depends on the image alone, so the file is the
// same whatever the number of workers.
constexpr uint64_t kSegmentBytes = 256 * 1024;

// Everything the workers of one encoding share. Each segment has its own
// slots in the vectors, written by the one worker that took it.
struct TEncodeJob {
    TChunkIDAT* Chunk = nullptr;
    const TPNGImage* Image = nullptr;
    const uint8_t* GammaMap = nullptr;  // for colour rows when the list has a gamma chunk
    bool Indexed = false;
    int32_t SourcePixelBytes = 3;       // of a colour bitmap's rows: 3, or 4 with an unused fourth byte
    int32_t Width = 0, Height = 0, RowBytes = 0, PixelBytes = 0;
    int32_t SegmentRows = 1;     // rows per segment (the last may have fewer)
    int32_t DictionaryRows = 0;  // rows before a segment whose filtered bytes prime its compressor
    int32_t Segments = 1;
    uint8_t* Body = nullptr;     // the reserved IDAT body
    std::vector<size_t> Offsets, Bounds, Sizes, Lengths;
    std::vector<uint32_t> Adlers;
    std::vector<std::exception_ptr> Errors;
    std::atomic<int32_t> Next{0};
    std::atomic<bool> Failed{false};
    // The most bytes the body may have (the stream's room); the segments
    // finished so far have these together. Past the room the encoding
    // stops: the picture cannot be written.
    uint64_t Room = UINT64_MAX;
    std::atomic<uint64_t> Deflated{0};
    std::atomic<bool> Full{false};
};

// One worker's memory, allocated when it takes its first segment.
struct TWorkerMemory {
    std::unique_ptr<uint8_t[]> Block;
    uint8_t* Conversion = nullptr;
    uint8_t* Slots[5] = {};
    uint8_t* Filtered = nullptr;  // the filter-type bytes and chosen rows of a segment and its priming rows
    std::unique_ptr<TZDeflateSegment> Compressor;

    void Allocate(const TEncodeJob& job, uint8_t filters) {
        const uint64_t row = static_cast<uint64_t>(job.RowBytes);
        int rows = 2;  // conversion row and slot 0
        for (int type = 1; type < 5; ++type) rows += (filters >> type) & 1;
        const uint64_t filtered = (row + 1) * static_cast<uint64_t>(job.SegmentRows + job.DictionaryRows);
        const uint64_t total = row * static_cast<uint64_t>(rows) + filtered;
        if (total > SIZE_MAX / 2) throw EOutOfMemory("Out of memory");
        Block.reset(new (std::nothrow) uint8_t[total > 0 ? total : 1]);
        if (!Block) throw EOutOfMemory("Out of memory");
        uint8_t* next = Block.get();
        Conversion = next;
        next += row;
        Slots[0] = next;
        next += row;
        for (int type = 1; type < 5; ++type) {
            if ((filters >> type) & 1) {
                Slots[type] = next;
                next += row;
            }
        }
        Filtered = next;
        Compressor = std::make_unique<TZDeflateSegment>(job.Image->Compression(), job.Image->CompressionStrategy());
    }
};

// A colour row of Step-byte pixels (blue, green, red, and for 4 bytes an
// unused one) in red, green, blue order, through the gamma map when there is one.
template <int Step>
void RgbRow(const uint8_t* source, uint8_t* out, int32_t width, const uint8_t* map) {
    if (map != nullptr) {
        for (int32_t x = 0; x < width; ++x, source += Step, out += 3) {
            out[0] = map[source[2]];
            out[1] = map[source[1]];
            out[2] = map[source[0]];
        }
    } else {
        for (int32_t x = 0; x < width; ++x, source += Step, out += 3) {
            out[0] = source[2];
            out[1] = source[1];
            out[2] = source[0];
        }
    }
}

// Row y as the PNG stream holds it before filtering: an indexed row as the
// bitmap has it, a colour row rebuilt in red, green, blue order.
const uint8_t* RawRow(const TEncodeJob& job, TWorkerMemory& memory, int32_t y) {
    const uint8_t* source = job.Image->ScanLine(y);
    if (job.Indexed) return source;
    if (job.SourcePixelBytes == 4) RgbRow<4>(source, memory.Conversion, job.Width, job.GammaMap);
    else RgbRow<3>(source, memory.Conversion, job.Width, job.GammaMap);
    return memory.Conversion;
}

// Filters segment s, together with the rows before it whose filtered bytes
// prime its compressor, and deflates it into its place in the body. Filtering
// starts over from the raw row before the first of those rows, so the filter
// choice of every row is the one a single pass over the image makes.
void EncodeSegment(TEncodeJob& job, TWorkerMemory& memory, int32_t s) {
    const int32_t first = s * job.SegmentRows;
    const int32_t end = std::min(job.Height, first + job.SegmentRows);
    const int32_t from = s == 0 ? first : std::max(0, first - job.DictionaryRows);
    const auto rowBytes = static_cast<size_t>(job.RowBytes);

    if (from == 0) {
        if (rowBytes > 0) std::memset(memory.Slots[0], 0, rowBytes);
    } else {
        std::memcpy(memory.Slots[0], RawRow(job, memory, from - 1), rowBytes);
    }
    uint8_t* out = memory.Filtered;
    for (int32_t y = from; y < end; ++y) {
        const uint8_t type = job.Chunk->FilterRow(RawRow(job, memory, y), memory.Slots, job.PixelBytes, job.RowBytes);
        *out++ = type;
        std::memcpy(out, memory.Slots[type], rowBytes);
        out += rowBytes;
    }

    const size_t preceding = static_cast<size_t>(first - from) * (rowBytes + 1);
    const size_t length = static_cast<size_t>(end - first) * (rowBytes + 1);
    const uint8_t* bytes = memory.Filtered + preceding;
    job.Adlers[s] = Adler32(1, bytes, length);
    job.Lengths[s] = length;
    job.Sizes[s] = memory.Compressor->Compress(memory.Filtered, preceding, bytes, length, s == job.Segments - 1,
                                               job.Body + job.Offsets[s], job.Bounds[s]);
}

// One worker: takes the next segment until none is left or one has failed.
// Segments are taken in order, so every segment before a failed one is
// finished, and the first failure in segment order is the same on every run.
void RunEncodeWorker(TEncodeJob& job) {
    TWorkerMemory memory;
    while (!job.Failed.load(std::memory_order_relaxed)) {
        const int32_t s = job.Next.fetch_add(1);
        if (s >= job.Segments) break;
        try {
            if (!memory.Block) memory.Allocate(job, job.Image->Filters());
            EncodeSegment(job, memory, s);
            const size_t size = job.Sizes[static_cast<size_t>(s)];
            if (job.Deflated.fetch_add(size) + size > job.Room) {
                job.Full = true;
                job.Failed = true;
            }
        } catch (...) {
            job.Errors[static_cast<size_t>(s)] = std::current_exception();
            job.Failed = true;
        }
    }
}

}  // namespace

// The IDAT body is one zlib stream: the header bytes, the deflate data and
// the Adler-32 of the filtered rows. The deflate data is made per segment of
// rows, each primed with the 32 KiB of filtered bytes before it and ended on
// a byte boundary (TZDeflateSegment), by as many workers as there are
// processors (or the image's Workers). Every segment is compressed into a
// part of the body reserved at its bound, and the parts are then closed up.
// An image of one segment gives exactly the stream that one compressor fed
// row by row gives.
void TChunkIDAT::EncodeImage(int64_t room) {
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
    const bool colour = format == TPixelFormat::pf24bit || format == TPixelFormat::pf32bit;
    const bool matches = (indexed || colour) && int64_t{layout.Width} == image.Width() &&
                         layout.ColorType == written.ColorType && layout.BitDepth == written.BitDepth;
    if (!matches) RaisePNGError(PNGLayoutMismatchText);
    if (height > 0 && rowBytes == 0) RaisePNGError(PNGEmptyRowsText);

    TEncodeJob job;
    job.Chunk = this;
    job.Image = &image;
    job.GammaMap = gamma != nullptr ? gamma->InverseGammaTable : nullptr;
    job.Indexed = indexed;
    job.SourcePixelBytes = format == TPixelFormat::pf32bit ? 4 : 3;
    job.Width = image.Width();
    job.Height = height;
    job.RowBytes = rowBytes;
    job.PixelBytes = pixelBytes;
    const uint64_t filteredRow = static_cast<uint64_t>(rowBytes) + 1;
    job.SegmentRows = static_cast<int32_t>(std::max<uint64_t>(1, kSegmentBytes / filteredRow));
    job.DictionaryRows = static_cast<int32_t>((TZDeflateSegment::DictionarySize + filteredRow - 1) / filteredRow);
    job.Segments = height > 0 ? static_cast<int32_t>((int64_t{height} + job.SegmentRows - 1) / job.SegmentRows) : 1;

    // The body is reserved once, at the bound of every segment together.
    const auto segments = static_cast<size_t>(job.Segments);
    job.Offsets.resize(segments);
    job.Bounds.resize(segments);
    job.Sizes.resize(segments);
    job.Lengths.resize(segments);
    job.Adlers.resize(segments);
    job.Errors.resize(segments);
    const int32_t lastRows = height - (job.Segments - 1) * job.SegmentRows;
    const ZLevel level = image.Compression();
    const size_t fullBound = TZDeflateSegment::Bound(level, job.SegmentRows * filteredRow);
    const size_t lastBound = TZDeflateSegment::Bound(level, lastRows * filteredRow);
    uint64_t total = 2;
    for (size_t s = 0; s < segments; ++s) {
        job.Offsets[s] = static_cast<size_t>(total);
        job.Bounds[s] = s + 1 < segments ? fullBound : lastBound;
        total += job.Bounds[s];
    }
    total += 4;
    if (total > INT32_MAX) throw EStreamError("Out of memory while expanding memory stream");
    Data().SetSize(static_cast<int32_t>(total));
    job.Body = Data().Memory();
    // The zlib header and the checksum around the deflate data.
    job.Room = room > 6 ? static_cast<uint64_t>(room - 6) : 0;
    PG_PHASE("image data: header checked, body reserved");

    image.SetInterlacing(false);

    const int processors = image.Workers() > 0 ? image.Workers() : Platform().ProcessorCount();
    const int workers = std::max(1, std::min(processors, job.Segments));
    Platform().RunThreads(workers, [&job](int) { RunEncodeWorker(job); });
    for (const std::exception_ptr& error : job.Errors)
        if (error) std::rethrow_exception(error);
    if (job.Full) {
        Data().Clear();
        throw EStreamFull("The picture is larger than its budget");
    }
    PG_PHASE("image data: filtered and deflated");

    // Close up the parts and end the stream with the checksum of the whole.
    uint8_t* body = job.Body;
    ZLibHeader(level, body);
    size_t at = 2;
    uint32_t adler = 1;
    for (size_t s = 0; s < segments; ++s) {
        if (job.Offsets[s] != at) std::memmove(body + at, body + job.Offsets[s], job.Sizes[s]);
        at += job.Sizes[s];
        adler = AdlerCombine(adler, job.Adlers[s], job.Lengths[s]);
    }
    body[at++] = static_cast<uint8_t>(adler >> 24);
    body[at++] = static_cast<uint8_t>(adler >> 16);
    body[at++] = static_cast<uint8_t>(adler >> 8);
    body[at++] = static_cast<uint8_t>(adler);
    Data().SetSize(static_cast<int32_t>(at));
    Data().SetPosition(0);
}

void TChunkIDAT::SaveToStream(TStream& stream) {
    // The chunk's length, type and CRC frame the body.
    const int64_t room = stream.Room();
    EncodeImage(room == INT64_MAX ? room : room - 12);
    PG_PHASE("image data: parts closed up");
    TChunk::SaveToStream(stream);
    PG_PHASE("image data: framed and written");
}

}  // namespace pg
