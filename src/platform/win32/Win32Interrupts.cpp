// Ctrl+C, Ctrl+Break and the closing of the console as a flag that a run of
// several pictures reads between two of them.
#include "platform/win32/Win32Platform.h"

#include <windows.h>

#include <atomic>

namespace pg::win32 {

namespace {

std::atomic<bool> g_interrupted{false};
// Signalled with the flag, so that a wait between two pictures ends at once.
HANDLE g_interruptEvent = nullptr;

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnConsoleControl(DWORD event) {
    g_interrupted = true;
    if (g_interruptEvent != nullptr) SetEvent(g_interruptEvent);
    // The system ends the process once this returns from a close, log-off or
    // shut-down event (or after some seconds): waiting here lets the picture
    // being written be finished, and the process ends with the main thread.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(4500);
    return TRUE;
}

}  // namespace

void TWin32Platform::DeferInterrupts() {
    if (g_interruptEvent == nullptr) g_interruptEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool TWin32Platform::InterruptRequested() { return g_interrupted.load(); }

bool TWin32Platform::WaitUnlessInterrupted(uint32_t milliseconds) {
    if (g_interruptEvent == nullptr) {
        ::Sleep(milliseconds);
    } else {
        WaitForSingleObject(g_interruptEvent, milliseconds);
    }
    return InterruptRequested();
}

}  // namespace pg::win32
