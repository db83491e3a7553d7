// Stream adapters that deflate into, and inflate out of, another stream
// through zlib, with a 64 KiB buffer inside each object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Exception.h"
#include "platform/Streams.h"

// zlib's stream state; only PNGZLIB.cpp needs to know what is inside it.
struct z_stream_s;

namespace pg {

// Owns a zeroed zlib stream state on the heap, so that zlib's header stays
// inside the adapters' own source.
struct TZStateDeleter {
    void operator()(z_stream_s* state) const;
};
using TZStateMemory = std::unique_ptr<z_stream_s, TZStateDeleter>;
TZStateMemory NewZState();

PG_DECLARE_EXCEPTION(EZLibError, Exception);
PG_DECLARE_EXCEPTION(EZCompressionError, EZLibError);
PG_DECLARE_EXCEPTION(EZDecompressionError, EZLibError);

enum class ZLevel { NoCompression = 0, BestSpeed = 1, DefaultCompression = 2, BestCompression = 3 };
// How deflate looks for matches: zlib's default; Z_FILTERED, which favours
// short literals over short matches and suits the small values that good
// PNG filters leave (libpng's choice for filtered rows); or Z_RLE, which
// looks only for runs of one byte repeated (distance 1) and so skips the
// hash chains, the most of deflate's time, while still finding the long runs
// that flat areas of a screen filter to.
enum class ZStrategy { Default = 0, Filtered = 1, Rle = 2 };

// zlib's texts, indexed by 2 minus a result code.
extern const char* const ZErrorMessages[10];

// A negative zlib result raises with its text; any other result is returned.
int32_t CompressCheck(int32_t code);
int32_t DecompressCheck(int32_t code);

class TCustomZStream : public TStream {
public:
    using TNotifyEvent = std::function<void(TCustomZStream& sender)>;
    static constexpr int32_t BufferSize = 65536;

    TNotifyEvent ProgressHandler;

    // zlib's state points back at its z_stream: an adapter cannot be copied.
    TCustomZStream(const TCustomZStream&) = delete;
    TCustomZStream& operator=(const TCustomZStream&) = delete;

protected:
    explicit TCustomZStream(TStream& baseStream);
    virtual void NotifyProgress();
    // Puts BaseStream back at BasePosition if someone moved it.
    void Resynchronise();

    TStream& BaseStream;
    int32_t BasePosition;
    TZStateMemory ZStateMemory;
    z_stream_s& ZState;  // *ZStateMemory
    uint8_t Buffer[BufferSize];
};

class TZCompressionStream final : public TCustomZStream {
public:
    TZCompressionStream(TStream& dest, ZLevel level);
    // Finishes the zlib stream if Finish was not called (errors swallowed),
    // and always ends the zlib state.
    ~TZCompressionStream() override;

    int32_t Read(void* buffer, int32_t count) override;   // always raises
    // Raises "Invalid ZStream operation!" once Finish was called.
    int32_t Write(const void* buffer, int32_t count) override;
    int32_t Seek(int32_t offset, uint16_t origin) override;  // only (0, 1): bytes accepted

    // Finishes the zlib stream and writes the remaining bytes to the
    // destination; raises on failure. Called once before release; later
    // calls do nothing, and a failed finish is not tried again.
    void Finish();

private:
    bool finished_ = false;
    bool initialised_ = false;
};

class TZDecompressionStream final : public TCustomZStream {
public:
    explicit TZDecompressionStream(TStream& source);
    ~TZDecompressionStream() override;

    // Stops early at the end of the source or at the end of the compressed
    // stream (bytes after it are ignored); a stream that asks for a preset
    // dictionary raises "need dictionary".
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;  // always raises
    int32_t Seek(int32_t offset, uint16_t origin) override;
};

// --- one deflate stream compressed in independent pieces -------------------
//
// A zlib stream is its two header bytes, the deflate data and the Adler-32 of
// the uncompressed bytes. The deflate data can be made in pieces, each by its
// own compressor and on its own thread: a piece is raw deflate data primed with
// the 32 KiB that precede it in the whole stream (so matches can reach back
// across the seam as in one stream), and every piece but the last ends with a
// sync flush, which leaves it at a byte boundary without a final block. The
// pieces side by side are then one valid deflate stream; the checksums of the
// pieces are joined with AdlerCombine.

// The two header bytes of a zlib stream at the level, 32 KiB window.
void ZLibHeader(ZLevel level, uint8_t header[2]);
// Adler-32 of count bytes, continuing adler (1 for a fresh checksum).
uint32_t Adler32(uint32_t adler, const uint8_t* bytes, size_t count);
// The Adler-32 of two byte runs side by side, from the checksum of each and
// the length of the second.
uint32_t AdlerCombine(uint32_t first, uint32_t second, size_t secondLength);

class TZDeflateSegment {
public:
    // The preceding bytes a piece can refer to: deflate's whole window.
    static constexpr uint32_t DictionarySize = 32768;

    explicit TZDeflateSegment(ZLevel level, ZStrategy strategy = ZStrategy::Default);
    ~TZDeflateSegment();
    TZDeflateSegment(const TZDeflateSegment&) = delete;
    TZDeflateSegment& operator=(const TZDeflateSegment&) = delete;

    // The most bytes that compressing count bytes as one piece can give.
    static size_t Bound(ZLevel level, size_t count);

    // Compresses a piece: preceding (at most DictionarySize bytes, may be
    // empty) primes the compressor, then count bytes are compressed into out
    // and the piece is ended, by the final block when last is set and by a
    // sync flush otherwise. Returns the bytes written to out. Raises
    // EZCompressionError for a zlib failure, "buffer error" when out is too
    // small. Each call makes a piece of its own: the compressor starts afresh
    // (keeping its memory, so one object serves a worker for many pieces).
    size_t Compress(const uint8_t* preceding, size_t precedingCount, const uint8_t* bytes, size_t count, bool last,
                    uint8_t* out, size_t capacity);

private:
    TZStateMemory ZStateMemory;
    z_stream_s& ZState;  // *ZStateMemory
    bool used_ = false;
};

}  // namespace pg
