#include "System.h"

#include "Interrupt.h"
#include "SelectionOverlay.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>

#include <condition_variable>
#include <mutex>
#include <system_error>
#endif

#include "Exception.h"
#include "TextCase.h"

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

TOverlayResult TPlatform::RunSelectionOverlay(const TOverlayRequest&, TOverlaySink&) {
    return TOverlayResult::Unavailable;
}

uint32_t TPlatform::GetTickCount() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

bool TPlatform::SameFileName(const std::string& a, const std::string& b) {
    return SimpleUpperUtf8(a) == SimpleUpperUtf8(b);
}

std::string TPlatform::FullPathUtf8(const std::string& fileName) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(fileName, error);
    return error ? fileName : path.string();
}

uint32_t TPlatform::MaxComponentLength(const std::string&) { return kCommonComponentLimit; }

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

// The descriptor, not stdio: fread would wait for the whole buffer to fill.
size_t TPortablePlatform::ReadStdIn(char* buffer, size_t size) {
    const unsigned ask = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    for (;;) {
#ifdef _WIN32
        const int got = _read(0, buffer, ask);
#else
        const ssize_t got = ::read(0, buffer, ask);
#endif
        if (got > 0) return static_cast<size_t>(got);
        if (got < 0 && errno == EINTR) continue;
        return 0;
    }
}

bool TPortablePlatform::StdInIsConsole() {
#ifdef _WIN32
    return _isatty(0) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

bool TPortablePlatform::StdOutIsConsole() {
#ifdef _WIN32
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(STDOUT_FILENO) != 0;
#endif
}

namespace {

// A reading of the system clock in local time or in UTC.
TSystemTime ReadClock(bool utc) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm parts{};
#ifdef _WIN32
    if (utc)
        gmtime_s(&parts, &seconds);
    else
        localtime_s(&parts, &seconds);
#else
    if (utc)
        gmtime_r(&seconds, &parts);
    else
        localtime_r(&seconds, &parts);
#endif
    TSystemTime t;
    t.Year = static_cast<uint16_t>(parts.tm_year + 1900);
    t.Month = static_cast<uint16_t>(parts.tm_mon + 1);
    t.Day = static_cast<uint16_t>(parts.tm_mday);
    t.Hour = static_cast<uint16_t>(parts.tm_hour);
    t.Minute = static_cast<uint16_t>(parts.tm_min);
    t.Second = static_cast<uint16_t>(parts.tm_sec);
    t.Milliseconds = static_cast<uint16_t>(ms);
    return t;
}

}  // namespace

TSystemTime TPortablePlatform::GetLocalTime() { return ReadClock(false); }

TSystemTime TPortablePlatform::GetSystemTime() { return ReadClock(true); }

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

#ifndef _WIN32
namespace {

class TStdThreadLock final : public TThreadLock {
public:
    void Lock() override { mutex_.lock(); }
    void Unlock() override { mutex_.unlock(); }
    void Wait(uint32_t milliseconds) override {
        std::unique_lock<std::mutex> held(mutex_, std::adopt_lock);
        if (milliseconds == kWaitForever)
            condition_.wait(held);
        else
            condition_.wait_for(held, std::chrono::milliseconds(milliseconds));
        held.release();  // the caller still holds it
    }
    void WakeAll() override { condition_.notify_all(); }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
};

class TStdThread final : public TThread {
public:
    explicit TStdThread(std::function<void()> task) : thread_(std::move(task)) {}
    ~TStdThread() override {
        if (thread_.joinable()) thread_.detach();
    }
    void Join() override {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

}  // namespace

std::unique_ptr<TThreadLock> TPlatform::CreateThreadLock() { return std::make_unique<TStdThreadLock>(); }

std::unique_ptr<TThread> TPlatform::StartThread(std::function<void()> task) {
    try {
        return std::make_unique<TStdThread>(std::move(task));
    } catch (const std::system_error&) {
        return nullptr;
    }
}
#else
namespace {

// One thread only: nothing to exclude, and nobody else to wake a waiter.
class TSingleThreadLock final : public TThreadLock {
public:
    void Lock() override {}
    void Unlock() override {}
    void Wait(uint32_t) override {}
    void WakeAll() override {}
};

}  // namespace

std::unique_ptr<TThreadLock> TPlatform::CreateThreadLock() { return std::make_unique<TSingleThreadLock>(); }

std::unique_ptr<TThread> TPlatform::StartThread(std::function<void()>) { return nullptr; }
#endif

bool TPlatform::StartDetachedThread(std::function<void()> task) {
    // A thread whose handle is let go runs on by itself.
    return StartThread(std::move(task)) != nullptr;
}

// --- files ---

namespace {

TFileResult FileError(int error) {
    TFileResult result;
    result.Kind = error == EEXIST   ? TFileResult::TKind::Exists
                  : error == EBUSY  ? TFileResult::TKind::Busy
                  : error == ENOENT ? TFileResult::TKind::Missing
                                    : TFileResult::TKind::Failed;
    result.Reason = std::strerror(error);
    return result;
}

}  // namespace

TFileInfo TPortablePlatform::FileInfo(const std::string& fileName) {
    TFileInfo info;
    struct stat st {};
    if (stat(fileName.c_str(), &st) != 0) return info;
    const auto type = st.st_mode & S_IFMT;
    info.Kind = type == S_IFREG   ? TFileInfo::TKind::File
                : type == S_IFDIR ? TFileInfo::TKind::Directory
                                  : TFileInfo::TKind::Other;
#ifndef _WIN32
    // What opening it for writing would say: root may write a file of mode 0444.
    info.ReadOnly = info.Kind == TFileInfo::TKind::File && access(fileName.c_str(), W_OK) != 0 && errno == EACCES;
    struct stat link {};
    if (lstat(fileName.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* resolved = realpath(fileName.c_str(), nullptr);
        if (resolved != nullptr) info.LinkTarget = resolved;
        std::free(resolved);
    }
#else
    info.ReadOnly = info.Kind == TFileInfo::TKind::File && (st.st_mode & S_IWRITE) == 0;
#endif
    return info;
}

std::unique_ptr<TOutputFile> TPortablePlatform::CreateNewFile(const std::string& fileName, TFileResult& result) {
#ifdef _WIN32
    const int fd = _open(fileName.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, _S_IREAD | _S_IWRITE);
    std::FILE* file = fd >= 0 ? _fdopen(fd, "w+b") : nullptr;
#else
    const int fd = open(fileName.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    std::FILE* file = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
#endif
    if (file == nullptr) {
        result = FileError(errno);
        if (fd >= 0) {
#ifdef _WIN32
            _close(fd);
#else
            close(fd);
#endif
            std::remove(fileName.c_str());
        }
        return nullptr;
    }
    result = TFileResult{};
    return std::make_unique<TFileStream>(file, fileName);
}

// rename replaces an existing target in one step, so no backup is needed.
// The new file first takes the owner (where this process may give it away:
// root) and then the mode of the one it replaces, so that a private file does
// not become readable to all.
TReplaceResult TPortablePlatform::ReplaceFileA(const std::string& target, const std::string& replacement,
                                              const std::string& /*backup*/) {
#ifndef _WIN32
    struct stat st {};
    if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (chown(replacement.c_str(), st.st_uid, st.st_gid) != 0) {
            // Not ours to give: the file stays this process's own.
        }
        chmod(replacement.c_str(), st.st_mode & 07777);
    }
#endif
    TReplaceResult result;
    if (std::rename(replacement.c_str(), target.c_str()) != 0) {
        result.State = TReplaced::Unchanged;
        result.Result = FileError(errno);
    }
    return result;
}

// A hard link fails when the name is taken, where rename would replace it.
TFileResult TPortablePlatform::MoveFileNew(const std::string& source, const std::string& target) {
#ifdef _WIN32
    // The C library's rename on Windows refuses an existing target.
    if (std::rename(source.c_str(), target.c_str()) != 0) return FileError(errno);
#else
    if (link(source.c_str(), target.c_str()) != 0) return FileError(errno);
    unlink(source.c_str());
#endif
    return {};
}

bool TPortablePlatform::RemoveFile(const char* fileName) {
#ifdef _WIN32
    return std::remove(fileName) == 0;
#else
    return unlink(fileName) == 0;
#endif
}

#ifndef _WIN32
namespace {

bool (*g_interruptHandler)(bool) = nullptr;

void OnSignal(int signal) {
    const int savedErrno = errno;
    if (g_interruptHandler != nullptr && g_interruptHandler(false)) {
        errno = savedErrno;
        return;
    }
    // Ended as the signal ends a process, so the parent sees what ended it.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace
#endif

// A signal handler runs on the thread the signal interrupted: the work it
// would wait for cannot go on meanwhile, so it gets no time at all.
uint32_t TPortablePlatform::GetHungAppTimeout() {
#ifdef _WIN32
    return TPlatform::GetHungAppTimeout();
#else
    return 0;
#endif
}

void TPortablePlatform::WatchInterrupts(bool (*handler)(bool final)) {
#ifndef _WIN32
    g_interruptHandler = handler;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
#else
    (void)handler;
#endif
}

// An interrupt only raises a flag while a run defers it, so the wait looks
// at the flag in short steps.
bool TPlatform::WaitUnlessInterrupted(uint32_t milliseconds) {
    constexpr uint32_t kStep = 20;
    for (uint32_t waited = 0; waited < milliseconds && !InterruptRequested(); waited += kStep)
        Sleep(milliseconds - waited < kStep ? milliseconds - waited : kStep);
    return InterruptRequested();
}

}  // namespace pg
