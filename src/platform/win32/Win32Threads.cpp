// Worker threads of the Windows backend, on the system's own threads.
#include "platform/win32/Win32Platform.h"

#include <windows.h>

#include <memory>
#include <utility>
#include <vector>

namespace pg::win32 {

namespace {

struct TThreadStart {
    const std::function<void(int)>* Task;
    int Index;
};

DWORD WINAPI ThreadMain(LPVOID parameter) {
    const auto* start = static_cast<const TThreadStart*>(parameter);
    (*start->Task)(start->Index);
    return 0;
}

// A slim reader/writer lock taken exclusively, with a condition variable
// (both Windows Vista and later).
class TWin32ThreadLock final : public TThreadLock {
public:
    void Lock() override { ::AcquireSRWLockExclusive(&lock_); }
    void Unlock() override { ::ReleaseSRWLockExclusive(&lock_); }
    void Wait(uint32_t milliseconds) override {
        ::SleepConditionVariableSRW(&condition_, &lock_, milliseconds == kWaitForever ? INFINITE : milliseconds, 0);
    }
    void WakeAll() override { ::WakeAllConditionVariable(&condition_); }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

DWORD WINAPI OwnThreadMain(LPVOID parameter) {
    const std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(parameter));
    (*task)();
    return 0;
}

class TWin32Thread final : public TThread {
public:
    explicit TWin32Thread(HANDLE handle) : handle_(handle) {}
    // Closing the handle leaves the thread running.
    ~TWin32Thread() override {
        if (handle_ != nullptr) ::CloseHandle(handle_);
    }
    void Join() override {
        if (handle_ == nullptr) return;
        ::WaitForSingleObject(handle_, INFINITE);
        ::CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_;
};

}  // namespace

std::unique_ptr<TThreadLock> TWin32Platform::CreateThreadLock() { return std::make_unique<TWin32ThreadLock>(); }

std::unique_ptr<TThread> TWin32Platform::StartThread(std::function<void()> task) {
    // The thread owns its task from its start on.
    auto owned = std::make_unique<std::function<void()>>(std::move(task));
    HANDLE handle = ::CreateThread(nullptr, 0, OwnThreadMain, owned.get(), 0, nullptr);
    if (handle == nullptr) return nullptr;
    owned.release();
    return std::make_unique<TWin32Thread>(handle);
}

int TWin32Platform::ProcessorCount() {
    DWORD_PTR process = 0, system = 0;
    int count = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system))
        for (; process != 0; process &= process - 1) ++count;
    if (count == 0) {
        SYSTEM_INFO info{};
        ::GetSystemInfo(&info);
        count = static_cast<int>(info.dwNumberOfProcessors);
    }
    return count > 0 ? count : 1;
}

void TWin32Platform::RunThreads(int count, const std::function<void(int)>& task) {
    if (count <= 0) return;
    // Both vectors are sized before the first thread starts: a thread reads
    // its start record until it returns.
    std::vector<TThreadStart> starts(static_cast<size_t>(count));
    std::vector<HANDLE> threads;
    threads.reserve(static_cast<size_t>(count));
    for (int i = 1; i < count; ++i) {
        starts[static_cast<size_t>(i)] = TThreadStart{&task, i};
        HANDLE thread = ::CreateThread(nullptr, 0, ThreadMain, &starts[static_cast<size_t>(i)], 0, nullptr);
        // No thread to be had: the others do its share.
        if (thread != nullptr) threads.push_back(thread);
    }
    task(0);
    for (HANDLE thread : threads) {
        ::WaitForSingleObject(thread, INFINITE);
        ::CloseHandle(thread);
    }
}

}  // namespace pg::win32
