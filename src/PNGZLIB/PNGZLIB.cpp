// Deflate and inflate stream adapters over zlib.
//
// Both adapters exchange compressed bytes with their base stream through the
// 64 KiB Buffer inside the object: the compression adapter hands its output
// on only in whole 64 KiB pieces while writing (the rest when finishing), the
// decompression adapter fetches its input in reads of up to 64 KiB.
#include "PNGZLIB/PNGZLIB.h"

#include <zlib.h>

#include <cstring>

namespace pg {

namespace {

constexpr const char* kInvalidOperation = "Invalid ZStream operation!";

// The zlib level of each ZLevel member.
int ZLibLevel(ZLevel level) {
    switch (level) {
        case ZLevel::NoCompression: return Z_NO_COMPRESSION;
        case ZLevel::BestSpeed: return Z_BEST_SPEED;
        case ZLevel::DefaultCompression: return Z_DEFAULT_COMPRESSION;
        case ZLevel::BestCompression: return Z_BEST_COMPRESSION;
    }
    return Z_DEFAULT_COMPRESSION;
}

// The zlib strategy of each ZStrategy member.
int ZLibStrategy(ZStrategy strategy) {
    switch (strategy) {
        case ZStrategy::Default: return Z_DEFAULT_STRATEGY;
        case ZStrategy::Filtered: return Z_FILTERED;
        case ZStrategy::Rle: return Z_RLE;
    }
    return Z_DEFAULT_STRATEGY;
}

const char* MessageOf(int32_t code) {
    // zlib has no negative code below -6; anything stranger gets the empty text.
    const int64_t index = 2 - int64_t{code};
    return (index >= 0 && index <= 9) ? ZErrorMessages[index] : ZErrorMessages[9];
}

}  // namespace

const char* const ZErrorMessages[10] = {
    "need dictionary",       // Z_NEED_DICT (2)
    "stream end",            // Z_STREAM_END (1)
    "",                      // Z_OK (0)
    "file error",            // Z_ERRNO (-1)
    "stream error",          // Z_STREAM_ERROR (-2)
    "data error",            // Z_DATA_ERROR (-3)
    "insufficient memory",   // Z_MEM_ERROR (-4)
    "buffer error",          // Z_BUF_ERROR (-5)
    "incompatible version",  // Z_VERSION_ERROR (-6)
    "",
};

int32_t CompressCheck(int32_t code) {
    if (code < 0) throw EZCompressionError(MessageOf(code));
    return code;
}

int32_t DecompressCheck(int32_t code) {
    if (code < 0) throw EZDecompressionError(MessageOf(code));
    return code;
}

// --- TCustomZStream -------------------------------------------------------

void TZStateDeleter::operator()(z_stream_s* state) const { delete state; }

TZStateMemory NewZState() { return TZStateMemory(new z_stream_s()); }

TCustomZStream::TCustomZStream(TStream& baseStream)
    : BaseStream(baseStream), BasePosition(baseStream.Position()), ZStateMemory(NewZState()), ZState(*ZStateMemory) {}

void TCustomZStream::NotifyProgress() {
    if (ProgressHandler) ProgressHandler(*this);
}

void TCustomZStream::Resynchronise() {
    if (BaseStream.Position() != BasePosition) BaseStream.SetPosition(BasePosition);
}

// --- TZCompressionStream --------------------------------------------------

TZCompressionStream::TZCompressionStream(TStream& dest, ZLevel level) : TCustomZStream(dest) {
    ZState.next_out = Buffer;
    ZState.avail_out = BufferSize;
    CompressCheck(deflateInit_(&ZState, ZLibLevel(level), ZLIB_VERSION, static_cast<int>(sizeof(z_stream))));
    initialised_ = true;
}

TZCompressionStream::~TZCompressionStream() {
    if (!initialised_) return;
    if (!finished_) {
        try {
            Finish();
        } catch (...) {
            // A destructor must not throw; whoever needs to know calls Finish first.
        }
    }
    deflateEnd(&ZState);
}

int32_t TZCompressionStream::Read(void*, int32_t) {
    throw EZCompressionError(kInvalidOperation);
}

int32_t TZCompressionStream::Write(const void* buffer, int32_t count) {
    if (finished_) throw EZCompressionError(kInvalidOperation);
    if (count <= 0) return 0;
    // zlib does not write through next_in; its type is only not const.
    ZState.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
    ZState.avail_in = static_cast<uInt>(count);
    Resynchronise();
    while (ZState.avail_in > 0) {
        const uInt inBefore = ZState.avail_in;
        const uInt outBefore = ZState.avail_out;
        CompressCheck(deflate(&ZState, Z_NO_FLUSH));
        if (ZState.avail_out == 0) {
            BaseStream.WriteBuffer(Buffer, BufferSize);
            ZState.next_out = Buffer;
            ZState.avail_out = BufferSize;
            BasePosition = BaseStream.Position();
            NotifyProgress();
        } else if (ZState.avail_in == inBefore && ZState.avail_out == outBefore) {
            // Input left, room left and nothing moved: calling again would spin.
            throw EZCompressionError(MessageOf(Z_BUF_ERROR));
        }
    }
    return count;
}

int32_t TZCompressionStream::Seek(int32_t offset, uint16_t origin) {
    if (offset == 0 && origin == soFromCurrent) return static_cast<int32_t>(ZState.total_in);
    throw EZCompressionError(kInvalidOperation);
}

void TZCompressionStream::Finish() {
    if (finished_) return;
    // One attempt only: after a failure the destination is not written again.
    finished_ = true;
    ZState.next_in = nullptr;
    ZState.avail_in = 0;
    Resynchronise();
    for (;;) {
        const uInt outBefore = ZState.avail_out;
        if (CompressCheck(deflate(&ZState, Z_FINISH)) == Z_STREAM_END) break;
        if (ZState.avail_out == outBefore) throw EZCompressionError(MessageOf(Z_BUF_ERROR));
        BaseStream.WriteBuffer(Buffer, BufferSize - static_cast<int32_t>(ZState.avail_out));
        ZState.next_out = Buffer;
        ZState.avail_out = BufferSize;
    }
    if (ZState.avail_out < static_cast<uInt>(BufferSize))
        BaseStream.WriteBuffer(Buffer, BufferSize - static_cast<int32_t>(ZState.avail_out));
}

// --- TZDecompressionStream ------------------------------------------------

TZDecompressionStream::TZDecompressionStream(TStream& source) : TCustomZStream(source) {
    ZState.next_in = Buffer;
    ZState.avail_in = 0;
    DecompressCheck(inflateInit_(&ZState, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))));
}

TZDecompressionStream::~TZDecompressionStream() { inflateEnd(&ZState); }

int32_t TZDecompressionStream::Read(void* buffer, int32_t count) {
    if (count <= 0) return 0;
    ZState.next_out = static_cast<Bytef*>(buffer);
    ZState.avail_out = static_cast<uInt>(count);
    Resynchronise();
    while (ZState.avail_out > 0) {
        if (ZState.avail_in == 0) {
            const int32_t got = BaseStream.Read(Buffer, BufferSize);
            if (got <= 0) break;  // the source is exhausted
            ZState.next_in = Buffer;
            ZState.avail_in = static_cast<uInt>(got);
            BasePosition = BaseStream.Position();
            NotifyProgress();
        }
        const int32_t result = DecompressCheck(inflate(&ZState, Z_NO_FLUSH));
        // The compressed stream is complete: reading past its end gives what
        // there was, as at the end of the source; bytes after it are ignored.
        if (result == Z_STREAM_END) break;
        // No dictionary can be supplied, so such data cannot be decoded.
        if (result == Z_NEED_DICT) throw EZDecompressionError(MessageOf(Z_NEED_DICT));
    }
    return count - static_cast<int32_t>(ZState.avail_out);
}

int32_t TZDecompressionStream::Write(const void*, int32_t) {
    throw EZDecompressionError(kInvalidOperation);
}

int32_t TZDecompressionStream::Seek(int32_t offset, uint16_t origin) {
    if (offset == 0 && origin == soFromBeginning) {
        DecompressCheck(inflateReset(&ZState));
        ZState.next_in = Buffer;
        ZState.avail_in = 0;
        BaseStream.SetPosition(0);
        BasePosition = 0;
        return static_cast<int32_t>(ZState.total_out);
    }
    const int64_t produced = static_cast<int64_t>(ZState.total_out);
    int64_t skip = -1;
    if (origin == soFromCurrent && offset >= 0) skip = offset;
    if (origin == soFromBeginning && offset - produced > 0) skip = offset - produced;
    if (skip < 0) throw EZDecompressionError(kInvalidOperation);

    constexpr int32_t kPiece = 4096;
    uint8_t scratch[kPiece];
    for (int64_t i = skip / kPiece; i > 0; --i) ReadBuffer(scratch, kPiece);
    ReadBuffer(scratch, static_cast<int32_t>(skip % kPiece));
    return static_cast<int32_t>(ZState.total_out);
}

// --- one deflate stream compressed in independent pieces -------------------

namespace {

// Raw deflate (no zlib wrapper) with the plain initialiser's window and memory.
constexpr int kRawWindowBits = -15;
constexpr int kMemLevel = 8;

void InitRawDeflate(z_stream& state, ZLevel level, ZStrategy strategy = ZStrategy::Default) {
    CompressCheck(deflateInit2_(&state, ZLibLevel(level), Z_DEFLATED, kRawWindowBits, kMemLevel, ZLibStrategy(strategy),
                                ZLIB_VERSION, static_cast<int>(sizeof(z_stream))));
}

}  // namespace

void ZLibHeader(ZLevel level, uint8_t header[2]) {
    // What deflate writes itself: method 8 with a 32 KiB window, the level's
    // class in the top two bits of the second byte, and a check value making
    // the pair a multiple of 31.
    const int zlevel = ZLibLevel(level);
    const int effective = zlevel == Z_DEFAULT_COMPRESSION ? 6 : zlevel;
    const unsigned levelClass = effective < 2 ? 0 : effective < 6 ? 1 : effective == 6 ? 2 : 3;
    unsigned value = (0x78u << 8) | (levelClass << 6);
    value += 31 - value % 31;
    header[0] = static_cast<uint8_t>(value >> 8);
    header[1] = static_cast<uint8_t>(value);
}

uint32_t Adler32(uint32_t adler, const uint8_t* bytes, size_t count) {
    // zlib takes at most a uInt per call.
    constexpr size_t kPiece = size_t{1} << 30;
    while (count > 0) {
        const size_t n = count < kPiece ? count : kPiece;
        adler = static_cast<uint32_t>(adler32(adler, bytes, static_cast<uInt>(n)));
        bytes += n;
        count -= n;
    }
    return adler;
}

uint32_t AdlerCombine(uint32_t first, uint32_t second, size_t secondLength) {
    return static_cast<uint32_t>(adler32_combine(first, second, static_cast<z_off_t>(secondLength)));
}

TZDeflateSegment::TZDeflateSegment(ZLevel level, ZStrategy strategy)
    : ZStateMemory(NewZState()), ZState(*ZStateMemory) {
    InitRawDeflate(ZState, level, strategy);
}

TZDeflateSegment::~TZDeflateSegment() { deflateEnd(&ZState); }

size_t TZDeflateSegment::Bound(ZLevel level, size_t count) {
    z_stream state{};
    InitRawDeflate(state, level);
    const uLong bound = deflateBound(&state, static_cast<uLong>(count));
    deflateEnd(&state);
    // The sync flush that ends a piece adds an empty stored block: up to
    // three bits to the byte boundary and four bytes.
    return static_cast<size_t>(bound) + 6;
}

size_t TZDeflateSegment::Compress(const uint8_t* preceding, size_t precedingCount, const uint8_t* bytes,
                                  size_t count, bool last, uint8_t* out, size_t capacity) {
    if (used_) CompressCheck(deflateReset(&ZState));
    used_ = true;
    if (precedingCount > DictionarySize) {
        preceding += precedingCount - DictionarySize;
        precedingCount = DictionarySize;
    }
    if (precedingCount > 0)
        CompressCheck(deflateSetDictionary(&ZState, preceding, static_cast<uInt>(precedingCount)));
    ZState.next_out = out;
    size_t written = 0;
    // zlib counts in uInt; large pieces go through in slices.
    constexpr size_t kSlice = size_t{1} << 30;
    for (;;) {
        const size_t in = count < kSlice ? count : kSlice;
        ZState.next_in = const_cast<Bytef*>(bytes);
        ZState.avail_in = static_cast<uInt>(in);
        bytes += in;
        count -= in;
        const int flush = count > 0 ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            const size_t room = capacity - written;
            ZState.next_out = out + written;
            ZState.avail_out = static_cast<uInt>(room < kSlice ? room : kSlice);
            const uInt outBefore = ZState.avail_out;
            const int result = CompressCheck(deflate(&ZState, flush));
            written += outBefore - ZState.avail_out;
            if (flush == Z_NO_FLUSH ? ZState.avail_in == 0 : flush == Z_FINISH ? result == Z_STREAM_END
                                                                               : ZState.avail_out != 0)
                break;
            // Output space used up before the piece is done.
            if (written == capacity) throw EZCompressionError(MessageOf(Z_BUF_ERROR));
        }
        if (count == 0) break;
    }
    return written;
}

}  // namespace pg
