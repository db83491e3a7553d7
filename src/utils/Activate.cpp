#include "utils/Activate.h"

#include "utils/WindowState.h"

namespace pg {

namespace {

constexpr uint32_t kSettleBoundMs = 1000;  // longest wait for a restored window
constexpr uint32_t kSettlePollMs = 16;     // about one frame at 60 Hz

// Waits until what the window shows can be copied. A window coming back from
// the minimized state is animated for about a quarter second and then drawn
// by the compositor: the wait lasts until it is no longer minimized and its
// bounds are the same on two polls, then until the compositor has presented a
// frame; a second at most in all. A raised window only needs that frame.
void WaitUntilShown(WindowHandle window, bool restoring) {
    TPlatform& system = Platform();
    const uint32_t start = system.GetTickCount();
    const auto remaining = [&]() -> uint32_t {
        const uint32_t elapsed = system.GetTickCount() - start;  // unsigned: right across the wrap
        return elapsed < kSettleBoundMs ? kSettleBoundMs - elapsed : 0;
    };
    bool seen = false;
    TRect last;
    while (restoring && remaining() > 0) {
        if (!system.IsIconic(window)) {
            TRect now;
            if (!VisibleBounds(window, now)) return;  // closed meanwhile
            if (seen && SameRect(now, last)) break;
            last = now;
            seen = true;
        } else {
            seen = false;
        }
        const uint32_t pause = remaining();
        system.Sleep(pause < kSettlePollMs ? pause : kSettlePollMs);
    }
    if (remaining() > 0) system.DwmFlush();
}

}  // namespace

void ActivateWindow(WindowHandle window) {
    TPlatform& system = Platform();
    const uint32_t foregroundThread = system.GetWindowThreadProcessId(system.GetForegroundWindow());
    const uint32_t targetThread = system.GetWindowThreadProcessId(window);
    // A minimized window is restored (to maximized, if it was so before); any
    // other keeps its state and size. The window that gets the foreground
    // back, often a maximized terminal, stays as the user left it.
    const bool minimized = system.IsIconic(window);
    const int32_t show = minimized ? SW_RESTORE : SW_SHOW;
    // Asked before the attachment: the foreground lock may already let us.
    system.SetForegroundWindow(window);
    // Raising and showing wait on the window's thread. A hung window only
    // gets the show command posted, carried out once it answers again; there
    // is nothing to wait for then.
    if (WindowHangs(window)) {
        system.ShowWindowAsync(window, show);
        return;
    }
    const bool attach = targetThread != foregroundThread;
    // With both threads sharing one input state the raise is not refused as
    // a focus theft by a background thread.
    if (attach) system.AttachThreadInput(foregroundThread, targetThread, true);
    system.BringWindowToTop(window);
    const bool hangs = WindowHangs(window);  // it may have begun to hang since
    if (hangs) system.ShowWindowAsync(window, show);
    else system.ShowWindow(window, show);
    if (attach) system.AttachThreadInput(foregroundThread, targetThread, false);
    if (!hangs) WaitUntilShown(window, minimized);
}

}  // namespace pg
