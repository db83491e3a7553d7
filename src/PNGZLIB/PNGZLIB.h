// Stream adapters that deflate into, and inflate out of, another stream
// through zlib, with a 64 KiB buffer inside each object.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <functional>

#include "platform/Exception.h"
#include "platform/Streams.h"

namespace pg {

PG_DECLARE_EXCEPTION(EZLibError, Exception);
PG_DECLARE_EXCEPTION(EZCompressionError, EZLibError);
PG_DECLARE_EXCEPTION(EZDecompressionError, EZLibError);

enum class ZLevel { NoCompression = 0, BestSpeed = 1, DefaultCompression = 2, BestCompression = 3 };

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
    z_stream ZState{};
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

}  // namespace pg
