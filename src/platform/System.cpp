#include "System.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sched.h>

#include <system_error>
#endif

#include "Exception.h"

namespace pg {

namespace {

TPortablePlatform& PortablePlatform() {
    static TPortablePlatform instance;
    return instance;
}

TPlatform* g_platform = nullptr;

int64_t Overlap(const TRect& a, const TRect& b) {
    const TRect shared = Intersection(a, b);
    return IsEmptyRect(shared) ? 0 : (int64_t{shared.Right} - shared.Left) * (int64_t{shared.Bottom} - shared.Top);
}

// How far apart two rectangles lie (squared gap; 0 when they touch or overlap).
int64_t GapSquared(const TRect& a, const TRect& b) {
    const int64_t dx = std::max<int64_t>({0, int64_t{b.Left} - a.Right, int64_t{a.Left} - b.Right});
    const int64_t dy = std::max<int64_t>({0, int64_t{b.Top} - a.Bottom, int64_t{a.Top} - b.Bottom});
    return dx * dx + dy * dy;
}

// Zero-filled memory; its device context is a token no one can draw into.
// A large block comes from the system as pages that are brought in only when
// first written: a picture whose rows never come (a file that ends early)
// costs no memory for them.
class THeapPixelStore final : public TPixelStore {
public:
    explicit THeapPixelStore(size_t size) { bits_ = static_cast<uint8_t*>(std::calloc(size == 0 ? 1 : size, 1)); }
    ~THeapPixelStore() override { std::free(bits_); }
    THeapPixelStore(const THeapPixelStore&) = delete;
    THeapPixelStore& operator=(const THeapPixelStore&) = delete;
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

int32_t MonitorIndexOf(const TRect& rect, const std::vector<TRect>& monitors) {
    int32_t best = 0;
    int64_t bestOverlap = 0;
    for (size_t k = 0; k < monitors.size(); ++k) {
        const int64_t overlap = Overlap(rect, monitors[k]);
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            best = static_cast<int32_t>(k);
        }
    }
    if (bestOverlap > 0) return best;
    for (size_t k = 1; k < monitors.size(); ++k) {
        if (GapSquared(rect, monitors[k]) < GapSquared(rect, monitors[static_cast<size_t>(best)]))
            best = static_cast<int32_t>(k);
    }
    return best;
}

TPlatform& Platform() { return g_platform != nullptr ? *g_platform : PortablePlatform(); }

void SetPlatform(TPlatform* platform) { g_platform = platform; }

int64_t DibRowBytes(int32_t width, int bitsPerPixel) {
    if (width < 0 || bitsPerPixel <= 0) return -1;
    const int64_t bits = int64_t{width} * bitsPerPixel;
    const int64_t bytes = ((bits + 31) / 32) * 4;
    return bytes > INT32_MAX ? -1 : bytes;
}

int BitsOf(TPixelLayout layout) {
    switch (layout) {
        case TPixelLayout::Indexed1: return 1;
        case TPixelLayout::Indexed4: return 4;
        case TPixelLayout::Indexed8: return 8;
        case TPixelLayout::Rgb555:
        case TPixelLayout::Rgb565: return 16;
        case TPixelLayout::Bgr24: return 24;
        case TPixelLayout::Bgrx32: return 32;
    }
    return 32;
}

int32_t TPortablePlatform::GetWindowTextA(WindowHandle, char* buffer, int32_t maxCount) {
    return CopyName("", buffer, maxCount);
}

int32_t TPortablePlatform::GetClassNameA(WindowHandle, char* buffer, int32_t maxCount) {
    return CopyName("", buffer, maxCount);
}

std::unique_ptr<TPixelStore> TPortablePlatform::CreatePixelStore(int32_t width, int32_t height, TPixelLayout layout) {
    const int64_t row = DibRowBytes(width, BitsOf(layout));
    if (row < 0 || height < 0) return nullptr;
    auto store = std::make_unique<THeapPixelStore>(static_cast<size_t>(row) * static_cast<size_t>(height));
    if (store->Bits() == nullptr) return nullptr;
    return store;
}

uint32_t TPlatform::GetTickCount() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void TPlatform::Sleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

uint32_t TPortablePlatform::GetModuleFileNameA(char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    return 0;
}

void TPortablePlatform::WriteStdOut(const char* data, size_t length) {
    if (std::fwrite(data, 1, length, stdout) != length || std::fflush(stdout) != 0)
        throw EWriteError("Stream write error");
}

void TPortablePlatform::WriteStdErr(const char* data, size_t length) {
    std::fwrite(data, 1, length, stderr);
    std::fflush(stderr);
}

TSystemTime TPortablePlatform::GetLocalTime() {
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

bool TPortablePlatform::DirectoryExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR;
}

// --- worker threads ---

int TPlatform::ProcessorCount() {
#ifdef _WIN32
    return 1;
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
#endif
}

void TPlatform::RunThreads(int count, const std::function<void(int)>& task) {
    if (count <= 0) return;
#ifndef _WIN32
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(count - 1));
    for (int i = 1; i < count; ++i) {
        try {
            threads.emplace_back(task, i);
        } catch (const std::system_error&) {
            // No thread to be had: the others do its share.
        }
    }
    task(0);
    for (std::thread& thread : threads) thread.join();
#else
    task(0);
#endif
}

// std::rename replaces an existing target in one step on POSIX systems; the
// Windows backend has its own move.
bool TPortablePlatform::MoveFileReplacing(const std::string& source, const std::string& target) {
    return std::rename(source.c_str(), target.c_str()) == 0;
}

bool TPortablePlatform::RemoveFile(const std::string& fileName) { return std::remove(fileName.c_str()) == 0; }

}  // namespace pg
