// Byte streams: the abstract TStream and its memory and file descendants.
// Offsets and sizes are 32-bit signed, as the PNG codec and the zlib
// adapters expect; a stream never grows beyond 2 GiB - 1.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace pg {

enum : uint16_t { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

class TStream {
public:
    virtual ~TStream() = default;

    // Reads up to count bytes; returns how many were read.
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    // Writes up to count bytes; returns how many were written.
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    // Moves the position; origin 0 from the start, 1 from the current
    // position, 2 from the end. Returns the new position.
    virtual int32_t Seek(int32_t offset, uint16_t origin) = 0;

    int32_t Position() { return Seek(0, soFromCurrent); }
    void SetPosition(int32_t pos) { Seek(pos, soFromBeginning); }
    // Size: Seek(0,1), Seek(0,2), then back to the old position.
    virtual int32_t Size();
    virtual void SetSize(int32_t newSize);

    // Read/write exactly count bytes or raise "Stream read error" / "Stream write error".
    void ReadBuffer(void* buffer, int32_t count);
    void WriteBuffer(const void* buffer, int32_t count);
    // Copies count bytes from source; count 0 copies the whole of source from its start.
    int32_t CopyFrom(TStream& source, int32_t count);
    // How many more bytes the stream takes from its position on; a stream
    // with a budget (TBudgetStream) refuses a write past it. An encoder that
    // makes its data before writing it may stop as soon as what it made is
    // more than this, and raise EStreamFull as the write would.
    virtual int64_t Room() { return INT64_MAX; }
};

class TCustomMemoryStream : public TStream {
public:
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Seek(int32_t offset, uint16_t origin) override;
    int32_t Size() override { return size_; }
    uint8_t* Memory() { return memory_; }
    const uint8_t* Memory() const { return memory_; }
    void SaveToStream(TStream& stream);

protected:
    void SetPointer(uint8_t* memory, int32_t size) { memory_ = memory; size_ = size; }
    uint8_t* memory_ = nullptr;
    int32_t size_ = 0;
    int32_t position_ = 0;
};

// Growable stream in memory. SetSize and the first write into an empty
// stream give it room of exactly that size; later writes past the room grow
// it by half again. Growth failures raise EStreamError "Out of memory while
// expanding memory stream".
class TMemoryStream : public TCustomMemoryStream {
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;

    int32_t Write(const void* buffer, int32_t count) override;
    void SetSize(int32_t newSize) override;
    void Clear();
    void LoadFromStream(TStream& stream);
    int32_t Capacity() const { return capacity_; }
    // Grows the capacity to at least capacity bytes in one step, so that the
    // writes up to it neither reallocate nor move the memory; the room is
    // expected to be filled, and a large one has its pages brought in at once
    // where the system offers that. Returns false, changing nothing, when the
    // memory cannot be had.
    bool Reserve(int32_t capacity);

private:
    void SetCapacity(int32_t newCapacity);
    int32_t capacity_ = 0;
};

enum : uint16_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmCreate = 0xFFFF,
};

// A file being written, as the safe writer (SafeFile.h) needs it: what a
// write, Commit or Close failed on is kept in the system's own words, since a
// short Write returns only a count.
class TOutputFile : public TStream {
public:
    // Has the system put every byte on the disk; raises "Stream write error".
    virtual void Commit() = 0;
    // Closes the file; raises "Stream write error" when the last bytes cannot
    // be written. Nothing but the destructor may follow.
    virtual void Close() = 0;
    // Why the last write, Commit or Close failed; empty when none did.
    const std::string& Failure() const { return failure_; }

protected:
    // Keeps why a write, Commit or Close failed: the system's reason, or,
    // when the system gave none, that the disk is full. A write that takes
    // fewer bytes than it was given and reports no error is how a full disk
    // shows (Windows' WriteFile may do so, and its C runtime then has no
    // code of the system to tell).
    void NoteFailure(const std::string& systemReason) {
        failure_ = systemReason.empty() ? DiskFullReason() : systemReason;
    }
    // The system's words for a full disk.
    virtual std::string DiskFullReason() const = 0;

private:
    std::string failure_;
};

// A file on disk. fmCreate creates or truncates it (EFCreateError
// "Cannot create file \"%s\". %s" on failure); the other modes open an
// existing file (EFOpenError "Cannot open file \"%s\". %s").
class TFileStream : public TOutputFile {
public:
    TFileStream(const std::string& fileName, uint16_t mode);
    // Takes over a file the system has already opened for writing and reading.
    TFileStream(std::FILE* file, const std::string& fileName);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int32_t Seek(int32_t offset, uint16_t origin) override;
    void SetSize(int32_t newSize) override;
    const std::string& FileName() const { return fileName_; }
    // Hands buffered bytes to the system; raises "Stream write error" when
    // they cannot be written (a full disk shows here, not at close).
    void Flush();
    // Flush, then has the system put the bytes on the disk itself.
    void Commit() override;
    void Close() override;

protected:
    // The system's words for the error of the C library call that just
    // failed (strerror of errno; the Windows backend asks FormatMessage), or
    // empty when the system reported none: the call only came short.
    virtual std::string SystemReason() const;
    std::string DiskFullReason() const override;

private:
    // Before each call whose failure is told: the codes an earlier call left
    // must not be taken for its own.
    static void ClearSystemError();
    [[noreturn]] void WriteFailed();
    // The C library needs a seek or flush between writing and reading.
    enum class TLastOp : uint8_t { None, Read, Write };
    void Switch(TLastOp op);
    void Buffer();
    std::string fileName_;
    std::FILE* file_ = nullptr;
    // The C library's buffer for this file (closed before it is freed).
    std::unique_ptr<char[]> buffer_;
    TLastOp lastOp_ = TLastOp::None;
};

}  // namespace pg
