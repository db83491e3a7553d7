#include "System.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Exception.h"

namespace pg {

namespace {

TNullPlatform& NullPlatform() {
    static TNullPlatform instance;
    return instance;
}

TPlatform* g_platform = nullptr;

// Zero-filled heap memory; its device context is a token no one can draw into.
class THeapPixelStore final : public TPixelStore {
public:
    explicit THeapPixelStore(size_t size) {
        bits_ = static_cast<uint8_t*>(std::calloc(size == 0 ? 1 : size, 1));
    }
    ~THeapPixelStore() override { std::free(bits_); }
    DCHandle DC() override { return 0; }
};

int32_t CopyName(const char* name, char* buffer, int32_t maxCount) {
    if (buffer == nullptr || maxCount <= 0) return 0;
    const int32_t n = std::min<int32_t>(static_cast<int32_t>(std::strlen(name)), maxCount - 1);
    std::memcpy(buffer, name, static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
}

}  // namespace

TPlatform& Platform() { return g_platform != nullptr ? *g_platform : NullPlatform(); }

void SetPlatform(TPlatform* platform) { g_platform = platform; }

int64_t DibRowBytes(int32_t width, int bitsPerPixel) {
    if (width < 0 || bitsPerPixel <= 0) return -1;
    const int64_t bits = int64_t{width} * bitsPerPixel;
    const int64_t bytes = ((bits + 31) / 32) * 4;
    return bytes > INT32_MAX ? -1 : bytes;
}

int32_t TNullPlatform::GetWindowTextA(WindowHandle, char* buffer, int32_t maxCount) {
    return CopyName("", buffer, maxCount);
}

int32_t TNullPlatform::GetClassNameA(WindowHandle, char* buffer, int32_t maxCount) {
    return CopyName("", buffer, maxCount);
}

std::unique_ptr<TPixelStore> TNullPlatform::CreatePixelStore(int32_t width, int32_t height, int bitsPerPixel) {
    const int64_t row = DibRowBytes(width, bitsPerPixel);
    if (row < 0 || height < 0) return nullptr;
    const uint64_t size = static_cast<uint64_t>(row) * static_cast<uint64_t>(height);
    if (size > (uint64_t{1} << 40)) return nullptr;
    auto store = std::make_unique<THeapPixelStore>(static_cast<size_t>(size));
    if (store->Bits() == nullptr) return nullptr;
    return store;
}

uint32_t TNullPlatform::GetModuleFileNameA(char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    return 0;
}

void TNullPlatform::WriteStdOut(const char* data, size_t length) {
    if (std::fwrite(data, 1, length, stdout) != length || std::fflush(stdout) != 0)
        throw EWriteError("Stream write error");
}

void TNullPlatform::WriteStdErr(const char* data, size_t length) {
    std::fwrite(data, 1, length, stderr);
    std::fflush(stderr);
}

TSystemTime TNullPlatform::GetLocalTime() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    TSystemTime t;
    t.Year = static_cast<uint16_t>(local.tm_year + 1900);
    t.Month = static_cast<uint16_t>(local.tm_mon + 1);
    t.Day = static_cast<uint16_t>(local.tm_mday);
    t.Hour = static_cast<uint16_t>(local.tm_hour);
    t.Minute = static_cast<uint16_t>(local.tm_min);
    t.Second = static_cast<uint16_t>(local.tm_sec);
    t.Milliseconds = static_cast<uint16_t>(ms);
    return t;
}

bool TNullPlatform::DirectoryExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR;
}

// std::rename replaces an existing target in one step on POSIX systems; the
// Windows backend has its own move.
bool TNullPlatform::MoveFileReplacing(const std::string& source, const std::string& target) {
    return std::rename(source.c_str(), target.c_str()) == 0;
}

bool TNullPlatform::RemoveFile(const std::string& fileName) { return std::remove(fileName.c_str()) == 0; }

}  // namespace pg
