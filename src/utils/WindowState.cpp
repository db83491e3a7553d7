#include "utils/WindowState.h"

namespace pg {

bool WindowHangs(WindowHandle window) {
    TPlatform& system = Platform();
    // IsHungAppWindow waits five seconds before it calls a window hung; a
    // message that must be answered finds a hang that has just begun. A
    // refusal (a window of a higher integrity level) came at once: that
    // thread may well answer its own messages.
    if (system.SendMessageTimeoutA(window, WM_NULL, SMTO_ABORTIFHUNG, kAnswerTimeoutMs) != TSendResult::TimedOut)
        return false;
    return system.IsWindow(window);
}

bool VisibleBounds(WindowHandle window, TRect& rect) {
    TPlatform& system = Platform();
    TRect frame;
    if (system.GetExtendedFrameBounds(window, frame) && !IsEmptyRect(frame)) {
        rect = frame;
    } else if (!system.GetWindowRect(window, rect)) {
        return false;
    }
    // A maximized window reaches past its monitor by its resize borders on
    // every side, and programs that draw their own frame leave them in their
    // frame bounds too: only the part on its monitor's work area is its own,
    // the rest shows the neighbouring monitor or the taskbar.
    TMonitorInfo monitor;
    if (system.IsZoomed(window) && system.GetMonitorInfoA(system.MonitorFromWindow(window), monitor)) {
        const TRect own = Intersection(rect, monitor.Work);
        if (!IsEmptyRect(own)) rect = own;
    }
    return true;
}

bool ClientRectangle(WindowHandle window, TRect& rect) {
    TPlatform& system = Platform();
    // Both corners in one call: a mirrored window's client x runs from its
    // right edge leftwards, and only a call of two points swaps the mapped
    // left and right back into a rectangle. The top-left corner alone would
    // land on the client area's right edge.
    return system.GetClientRect(window, rect) && system.MapWindowPoints(window, 0, rect);
}

bool WindowProtected(WindowHandle window) {
    uint32_t affinity = WDA_NONE;
    return Platform().GetWindowDisplayAffinity(window, affinity) && affinity != WDA_NONE;
}

TRect VirtualScreen() {
    TPlatform& system = Platform();
    TRect screen;
    screen.Left = system.GetSystemMetrics(SM_XVIRTUALSCREEN);
    screen.Top = system.GetSystemMetrics(SM_YVIRTUALSCREEN);
    screen.Right = screen.Left + system.GetSystemMetrics(SM_CXVIRTUALSCREEN);
    screen.Bottom = screen.Top + system.GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (IsEmptyRect(screen) && !system.GetWindowRect(system.GetDesktopWindow(), screen)) return TRect{};
    return screen;
}

}  // namespace pg
