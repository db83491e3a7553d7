// Windows that keep themselves out of screen copies (a display affinity other
// than WDA_NONE: banking programs, password managers, DRM video). A copy of
// the screen shows a WDA_MONITOR window "with no content" (black) and leaves a
// WDA_EXCLUDEFROMCAPTURE window out, showing what lies behind it. The copy is
// still what the screen gives; a capture names those windows, so that its
// picture does not pass for whole.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/System.h"

namespace pg {

// One window that a copy of the screen shows black or not at all.
struct TProtectedWindow {
    WindowHandle Handle = 0;
    // As the window list names it: the title, or the class name when the
    // title is empty, in the ANSI code page (for the message line).
    std::string Name;
    std::string Title;  // the whole title in UTF-8 (for JSON)
    TRect Bounds;       // its visible bounds (VisibleBounds), in screen coordinates
};

// The most windows one capture names: more than a screen shows at once.
constexpr size_t kMostProtectedWindows = 32;

// True for a top-level window that the user sees (visible, not cloaked by
// the compositor, not minimized) and that keeps out of screen copies
// (WindowProtected, the rule a window target is refused by).
bool ShownProtected(WindowHandle window);

// The shown protected top-level windows (owned ones included) whose visible
// bounds overlap the part of rect, a rectangle of the screen, that lies on
// the screen (VirtualScreen), from the top of the z-order
// down, at most kMostProtectedWindows: one enumeration of the top-level
// windows, made when the screen is copied.
std::vector<TProtectedWindow> ProtectedWindowsOver(const TRect& rect);

}  // namespace pg
