#include "utils/Activate.h"

namespace pg {

void ActivateWindow(WindowHandle window) {
    TPlatform& system = Platform();
    const uint32_t foregroundThread = system.GetWindowThreadProcessId(system.GetForegroundWindow());
    const uint32_t targetThread = system.GetWindowThreadProcessId(window);
    // Asked before the attachment: the foreground lock may already let us.
    system.SetForegroundWindow(window);
    if (targetThread == foregroundThread) {
        system.BringWindowToTop(window);
        system.ShowWindow(window, SW_SHOWNORMAL);
        return;
    }
    // With both threads sharing one input state the raise is not refused as
    // a focus theft by a background thread.
    system.AttachThreadInput(foregroundThread, targetThread, true);
    system.BringWindowToTop(window);
    system.ShowWindow(window, SW_SHOWNORMAL);
    system.AttachThreadInput(foregroundThread, targetThread, false);
}

}  // namespace pg
