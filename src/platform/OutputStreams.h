// Streams that a picture is written into when it goes to no file: standard
// output as it is, or base64 text. Both only go forward: they count what was
// written (Position, Size) and refuse reading and moving back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Exception.h"
#include "Streams.h"

namespace pg {

class TForwardStream : public TStream {
public:
    // Raises "Stream read error".
    int32_t Read(void* buffer, int32_t count) override;
    // Only asks for the position (Seek(0, soFromCurrent) or to the end):
    // anything else raises "Stream seek error".
    int32_t Seek(int32_t offset, uint16_t origin) override;

protected:
    int32_t written_ = 0;
};

// The bytes go to standard output unchanged (the backend keeps it in binary
// mode), gathered in 64 KiB pieces. Raises "Stream write error" when standard
// output does not take them.
class TStdOutStream final : public TForwardStream {
public:
    TStdOutStream();
    int32_t Write(const void* buffer, int32_t count) override;
    // Writes what is gathered; the stream can go on after it.
    void Flush();

private:
    static constexpr int32_t kPiece = 64 * 1024;
    std::unique_ptr<char[]> piece_;
    int32_t used_ = 0;
};

// The bytes become base64 text (RFC 4648: the standard alphabet, "=" padding,
// no line breaks), appended to text. Finish writes the last one or two bytes.
class TBase64Stream final : public TForwardStream {
public:
    explicit TBase64Stream(std::string& text) : text_(text) {}
    int32_t Write(const void* buffer, int32_t count) override;
    void Finish();

private:
    std::string& text_;
    uint8_t pending_[2] = {};
    int pendingCount_ = 0;
};

// A write past a stream's budget (TBudgetStream), or an encoder that saw
// that its output would pass it (TStream::Room).
PG_DECLARE_EXCEPTION(EStreamFull, EWriteError);

// A memory stream that takes at most a budget of bytes: a write that would
// pass it raises EStreamFull and writes nothing, so an encoding that cannot
// fit stops as soon as it is known, not when it is done.
class TBudgetStream final : public TMemoryStream {
public:
    explicit TBudgetStream(int64_t budget) : budget_(budget) {}
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Room() override;

private:
    int64_t budget_;
};

}  // namespace pg
