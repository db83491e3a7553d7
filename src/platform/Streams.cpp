#include "Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "Exception.h"

#ifdef _WIN32
#include <io.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace pg {

namespace {

// Memory about to be filled: where the system offers it, the pages of a
// large stretch are brought in with one request, which costs less than a
// fault per page. Only whole pages inside the stretch are asked for; their
// contents do not change. (The pixel stores are not mapped this way: a
// picture whose rows never come must cost no memory, and a BMP read into
// pages brought in at once measured no faster than page by page.)
void BringInPages(uint8_t* from, size_t count) {
#if defined(MADV_POPULATE_WRITE)
    constexpr size_t kFrom = size_t{1} << 20;
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(from) + count) & ~(page - 1);
    // An older system refuses the request; the pages then come as they are written.
    if (end > begin && end - begin >= kFrom)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)from, (void)count;
#endif
}

}  // namespace

int32_t TStream::Size() {
    const int32_t pos = Seek(0, soFromCurrent);
    const int32_t result = Seek(0, soFromEnd);
    Seek(pos, soFromBeginning);
    return result;
}

void TStream::SetSize(int32_t) {}

void TStream::ReadBuffer(void* buffer, int32_t count) {
    if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
    if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int32_t TStream::CopyFrom(TStream& source, int32_t count) {
    if (count < 0) return 0;
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    const int32_t result = count;
    constexpr int32_t kMaxBuffer = 0xF000;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(count, kMaxBuffer)));
    while (count > 0) {
        const int32_t n = std::min(count, kMaxBuffer);
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        count -= n;
    }
    return result;
}

// --- memory streams -------------------------------------------------------

int32_t TCustomMemoryStream::Read(void* buffer, int32_t count) {
    if (position_ < 0 || count <= 0) return 0;
    const int32_t n = std::min(count, size_ - position_);
    if (n <= 0) return 0;
    std::memcpy(buffer, memory_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int32_t TCustomMemoryStream::Seek(int32_t offset, uint16_t origin) {
    int64_t target = offset;
    switch (origin) {
        case soFromBeginning: break;
        case soFromCurrent: target += position_; break;
        case soFromEnd: target += size_; break;
        default: break;
    }
    if (target < 0 || target > INT32_MAX) throw EStreamError("Invalid stream position");
    position_ = static_cast<int32_t>(target);
    return position_;
}

void TCustomMemoryStream::SaveToStream(TStream& stream) {
    stream.WriteBuffer(memory_, size_);
}

TMemoryStream::~TMemoryStream() { std::free(memory_); }

void TMemoryStream::SetCapacity(int32_t newCapacity) {
    if (newCapacity == capacity_) return;
    if (newCapacity == 0) {
        std::free(memory_);
        SetPointer(nullptr, 0);
        capacity_ = 0;
        return;
    }
    void* grown = std::realloc(memory_, static_cast<size_t>(newCapacity));
    if (grown == nullptr) throw EStreamError("Out of memory while expanding memory stream");
    memory_ = static_cast<uint8_t*>(grown);
    capacity_ = newCapacity;
}

bool TMemoryStream::Reserve(int32_t capacity) {
    if (capacity <= capacity_) return true;
    void* grown = std::realloc(memory_, static_cast<size_t>(capacity));
    if (grown == nullptr) return false;
    memory_ = static_cast<uint8_t*>(grown);
    BringInPages(memory_ + capacity_, static_cast<size_t>(capacity - capacity_));
    capacity_ = capacity;
    return true;
}

void TMemoryStream::SetSize(int32_t newSize) {
    if (newSize < 0) throw EStreamError("Out of memory while expanding memory stream");
    const int32_t oldPosition = position_;
    if (newSize > capacity_) SetCapacity(newSize);
    size_ = newSize;
    if (oldPosition > newSize) Seek(0, soFromEnd);
}

void TMemoryStream::Clear() {
    SetCapacity(0);
    size_ = 0;
    position_ = 0;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
    if (position_ < 0 || count <= 0) return 0;
    const int64_t end = int64_t{position_} + count;
    if (end > INT32_MAX) throw EStreamError("Out of memory while expanding memory stream");
    if (end > size_) {
        if (end > capacity_) {
            // The first write into an empty stream gets room of its own size
            // only: a chunk body written whole must not cost more than itself.
            // A stream written in pieces grows by half again each time (at
            // least 64 bytes), so that its writes stay linear.
            const int64_t want =
                capacity_ == 0 ? end : std::max({end, int64_t{capacity_} + capacity_ / 2, int64_t{64}});
            SetCapacity(static_cast<int32_t>(std::min<int64_t>(want, INT32_MAX)));
        }
        // A write beyond the end leaves zeros in the gap, not stale memory.
        if (position_ > size_) std::memset(memory_ + size_, 0, static_cast<size_t>(position_ - size_));
        size_ = static_cast<int32_t>(end);
    }
    std::memcpy(memory_ + position_, buffer, static_cast<size_t>(count));
    position_ = static_cast<int32_t>(end);
    return count;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
    stream.SetPosition(0);
    const int32_t count = stream.Size();
    SetSize(count);
    if (count != 0) stream.ReadBuffer(memory_, count);
    position_ = 0;
}

// --- file stream ----------------------------------------------------------

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : fileName_(fileName) {
    if (mode == fmCreate) {
        file_ = std::fopen(fileName.c_str(), "w+b");
        if (file_ == nullptr)
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
        Buffer();
        return;
    }
    const char* how = (mode & 3) == fmOpenRead ? "rb" : "r+b";
    file_ = std::fopen(fileName.c_str(), how);
    if (file_ == nullptr)
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
    Buffer();
}

TFileStream::TFileStream(std::FILE* file, const std::string& fileName) : fileName_(fileName), file_(file) { Buffer(); }

std::string TFileStream::SystemReason() const {
#ifdef _WIN32
    // A write that came short without an error of the system's (no code in
    // _doserrno) leaves the C runtime's own guess in errno: EINVAL (msvcrt,
    // and Wine's, which sees its partial writes on a full disk so), or
    // ENOSPC (the universal runtime, when nothing was written).
    if (_doserrno == 0 && (errno == 0 || errno == EINVAL || errno == ENOSPC)) return std::string();
#endif
    return errno != 0 ? std::string(std::strerror(errno)) : std::string();
}

std::string TFileStream::DiskFullReason() const { return std::strerror(ENOSPC); }

void TFileStream::ClearSystemError() {
    errno = 0;
#ifdef _WIN32
    _doserrno = 0;
#endif
}

void TFileStream::WriteFailed() {
    NoteFailure(SystemReason());
    throw EWriteError("Stream write error");
}

void TFileStream::Buffer() {
    // Pictures are read and written a row or a chunk at a time; with the C
    // library's few kilobytes of buffer every row would be a system call of
    // its own. 64 KiB takes a dozen rows of a 1920-pixel picture per call; a
    // larger buffer saves few calls more, while each of its pages costs a
    // fault the first time it is filled (1 MiB made reading a 2.8 MB PNG and
    // writing its 6 MB BMP take 8 ms longer). The buffer must be ours: given
    // no buffer, setvbuf keeps its own size on some C libraries. Without the
    // memory the default serves.
    constexpr size_t kBufferSize = size_t{64} << 10;
    buffer_.reset(new (std::nothrow) char[kBufferSize]);
    if (buffer_ && std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferSize) != 0) buffer_.reset();
}

TFileStream::~TFileStream() {
    if (file_ != nullptr) std::fclose(file_);
}

void TFileStream::Switch(TLastOp op) {
    if (lastOp_ != TLastOp::None && lastOp_ != op) std::fseek(file_, 0, SEEK_CUR);
    lastOp_ = op;
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
    if (count <= 0) return 0;
    Switch(TLastOp::Read);
    return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(count), file_));
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    Switch(TLastOp::Write);
    ClearSystemError();
    const size_t written = std::fwrite(buffer, 1, static_cast<size_t>(count), file_);
    // A full disk shows as a short count; its reason is only known now.
    if (written != static_cast<size_t>(count)) NoteFailure(SystemReason());
    return static_cast<int32_t>(written);
}

int32_t TFileStream::Seek(int32_t offset, uint16_t origin) {
    const int whence = origin == soFromCurrent ? SEEK_CUR : origin == soFromEnd ? SEEK_END : SEEK_SET;
    lastOp_ = TLastOp::None;
    if (std::fseek(file_, offset, whence) != 0) return -1;
    return static_cast<int32_t>(std::ftell(file_));
}

void TFileStream::Flush() {
    lastOp_ = TLastOp::None;
    ClearSystemError();
    if (std::fflush(file_) != 0) WriteFailed();
}

void TFileStream::Commit() {
    Flush();
    ClearSystemError();
#ifdef _WIN32
    const int rc = _commit(_fileno(file_));
#else
    const int rc = fsync(fileno(file_));
#endif
    if (rc != 0) WriteFailed();
}

void TFileStream::Close() {
    std::FILE* file = file_;
    file_ = nullptr;
    ClearSystemError();
    if (file != nullptr && std::fclose(file) != 0) WriteFailed();
}

void TFileStream::SetSize(int32_t newSize) {
    lastOp_ = TLastOp::None;
    std::fflush(file_);
#ifdef _WIN32
    const int rc = _chsize(_fileno(file_), newSize);
#else
    const int rc = ftruncate(fileno(file_), newSize);
#endif
    if (rc != 0) throw EStreamError("Stream write error");
    if (Position() > newSize) Seek(0, soFromEnd);
}

}  // namespace pg
