// What the capture and the activation ask about a window before they touch
// it: whether its thread answers, where it shows on the screen, and where the
// screen itself lies.
#pragma once

#include "platform/System.h"

namespace pg {

// How long a window's thread gets to answer before it counts as hung.
constexpr uint32_t kAnswerTimeoutMs = 250;

// True when the window exists but its thread did not answer a harmless
// message within kAnswerTimeoutMs. A repaint, a raise or a show command sent
// to such a window would wait for as long as the hang lasts. Only the time
// running out counts: a handle that is no longer a window, or a window that
// refuses this program's messages, does not count as hung (the calls on it
// fail at once).
bool WindowHangs(WindowHandle window);

// The window's rectangle as the user sees it: the compositor's frame bounds
// when it answers (they leave out the invisible resize borders that Windows
// 10 and 11 add to the window rectangle), else the window rectangle; for a
// maximized window no more than its monitor's work area. False when the
// window is gone.
bool VisibleBounds(WindowHandle window, TRect& rect);

// The window's client area in screen coordinates (GetClientRect mapped to
// the screen by MapWindowPoints), also for a mirrored (right-to-left) window.
// False when the window is gone.
bool ClientRectangle(WindowHandle window, TRect& rect);

// True when the window keeps itself out of screen copies (a display
// affinity other than WDA_NONE: banking programs, password managers, DRM
// video): a copy would show it black, or the windows behind it, as if that
// were the window. A window whose affinity cannot be read counts as one that
// may be copied.
bool WindowProtected(WindowHandle window);

// The bounding rectangle of all monitors, in screen coordinates (its left and
// top are negative when a monitor lies left of or above the primary one).
// When the system gives no such rectangle, the desktop window's.
TRect VirtualScreen();

}  // namespace pg
