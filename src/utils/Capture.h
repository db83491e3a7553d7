// Getting the pixels off the screen and out of the program. We copy the
// window's rectangle from the screen rather than asking the window to draw
// itself, so the picture is what the user sees, including anything lying on
// top of it. The flip side is that a window which has not repainted yet would
// be caught half drawn; RefreshWindow is there to make it paint first.
#pragma once

#include <functional>
#include <string>

#include "platform/System.h"

namespace pg {

// Asks the window and its children to repaint, frame and all, and gives the
// window's thread a bounded moment to do so, so the copy that follows does
// not catch stale pixels. Best effort: a window that ignores the request, or
// a child on a thread that hangs, is still captured as it stands; nothing
// here waits on another thread without a bound.
void RefreshWindow(WindowHandle window);

// The rectangle that a capture of the window copies, in screen coordinates
// (also what "-lj" reports): for the desktop window every monitor, for a
// window its visible bounds. False when the window is gone.
bool CaptureRectangle(WindowHandle window, TRect& rect);

// "-printwindow": the window draws itself into the bitmap (PrintWindow), so
// covered and off-screen parts come out whole. When it cannot (its thread
// did not answer, the call fails, or the picture is entirely black, as
// GPU-drawn windows give it), ScreenFallback is called and the screen copy
// is taken instead. The desktop is always copied from the screen.
struct TDrawItself {
    std::function<void()> ScreenFallback;
};

enum class TCaptureResult {
    Captured,
    WindowClosed,     // the handle is no longer a window (also when it closed before its rectangle was read)
    WindowMinimized,  // nothing of the window is on the screen
};

// Copies what the screen shows inside the window's visible bounds (frame and
// title bar included, the invisible resize borders not; for the desktop
// window, all monitors) in one copy, one moment of the screen, and delivers
// it: toFile false puts it on the clipboard as CF_BITMAP, opaque; toFile true
// writes fileName as "bmp" or "png" (compared exactly; any other format
// writes nothing). Only the part on the screen is copied, the rest of the
// picture is black. The whole screen is copied as it is shown; a window is
// first repainted when its thread answers, else copied as it stands. A
// window that is gone or minimized returns at once, having captured and
// written nothing. Platform and codec errors pass to the caller.
TCaptureResult CaptureWindow(WindowHandle window, bool toFile, const std::string& fileName,
                             const std::string& fileFormat, const TDrawItself* drawItself = nullptr);

}  // namespace pg
