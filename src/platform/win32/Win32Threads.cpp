// Worker threads of the Windows backend, on the system's own threads.
#include "platform/win32/Win32Platform.h"

#include <windows.h>

#include <memory>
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

// A detached thread owns its task and frees it when the task returns.
DWORD WINAPI DetachedThreadMain(LPVOID parameter) {
    const std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(parameter));
    (*task)();
    return 0;
}

}  // namespace

bool TWin32Platform::StartDetachedThread(std::function<void()> task) {
    auto owned = std::make_unique<std::function<void()>>(std::move(task));
    HANDLE thread = ::CreateThread(nullptr, 0, DetachedThreadMain, owned.get(), 0, nullptr);
    if (thread == nullptr) return false;
    owned.release();  // the thread's now
    // Nobody waits for it: the handle is not needed, the thread runs on.
    ::CloseHandle(thread);
    return true;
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
