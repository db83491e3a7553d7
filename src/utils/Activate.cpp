#include "utils/Activate.h"

#include "utils/WindowState.h"

namespace pg {

namespace {

constexpr uint32_t kSettleBoundMs = 1000;       // longest wait for a restored window, from the restore
constexpr uint32_t kSettlePollMs = 16;          // about one frame at 60 Hz
constexpr uint32_t kRestoreAnimationMs = 300;   // the restore animation, with a little to spare

// Waits until what the window shows can be copied. A window coming back from
// the minimized state reports its final rectangle at once, but while the
// system animates the restore (about a quarter second) the screen shows it
// scaled down and half transparent: the wait lasts until the animation is
// over, then until it is no longer minimized and its bounds are the same on
// two polls, then until the compositor has presented a frame; a second at
// most from the restore in all. A raised window only needs that frame.
void WaitUntilShown(WindowHandle window, bool restoring, uint32_t restoredAt) {
    TPlatform& system = Platform();
    const auto since = [&]() -> uint32_t { return system.GetTickCount() - restoredAt; };  // unsigned: right across the wrap
    const auto remaining = [&]() -> uint32_t {
        const uint32_t elapsed = since();
        return elapsed < kSettleBoundMs ? kSettleBoundMs - elapsed : 0;
    };
    if (restoring && system.AnimatesMinimizing() && since() < kRestoreAnimationMs)
        system.Sleep(kRestoreAnimationMs - since());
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
    const WindowHandle foreground = system.GetForegroundWindow();
    const uint32_t foregroundThread = system.GetWindowThreadProcessId(foreground);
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
    // With both threads sharing one input state the raise is not refused as
    // a focus theft by a background thread. A hung foreground thread would
    // share its hang along with its input, so it is left alone: the raise
    // may then be refused, but nothing waits.
    const bool attach =
        targetThread != foregroundThread && (foreground == 0 || foreground == window || !WindowHangs(foreground));
    if (attach) system.AttachThreadInput(foregroundThread, targetThread, true);
    system.BringWindowToTop(window);
    const bool hangs = WindowHangs(window);  // it may have begun to hang since
    const uint32_t restoredAt = system.GetTickCount();
    if (hangs) system.ShowWindowAsync(window, show);
    else system.ShowWindow(window, show);
    if (attach) system.AttachThreadInput(foregroundThread, targetThread, false);
    if (!hangs) WaitUntilShown(window, minimized, restoredAt);
}

}  // namespace pg
