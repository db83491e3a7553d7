#include "utils/WindowState.h"

namespace pg {

bool WindowHangs(WindowHandle window) {
    TPlatform& system = Platform();
    // IsHungAppWindow waits five seconds before it calls a window hung; a
    // message that must be answered finds a hang that has just begun.
    if (system.SendMessageTimeoutA(window, WM_NULL, SMTO_ABORTIFHUNG, kAnswerTimeoutMs)) return false;
    return system.IsWindow(window);
}

bool VisibleBounds(WindowHandle window, TRect& rect) {
    TPlatform& system = Platform();
    TRect frame;
    if (system.GetExtendedFrameBounds(window, frame) && !IsEmptyRect(frame)) {
        rect = frame;
        return true;
    }
    return system.GetWindowRect(window, rect);
}

bool ClientRectangle(WindowHandle window, TRect& rect) {
    TPlatform& system = Platform();
    TRect client;
    int32_t left = 0, top = 0;
    if (!system.GetClientRect(window, client) || !system.ClientToScreen(window, left, top)) return false;
    rect = TRect{left, top, left + (client.Right - client.Left), top + (client.Bottom - client.Top)};
    return true;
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
