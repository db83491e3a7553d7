// Getting the pixels off the screen and out of the program. We copy the
// window's rectangle from the screen rather than asking the window to draw
// itself, so the picture is what the user sees, including anything lying on
// top of it. The flip side is that a window which has not repainted yet would
// be caught half drawn; RefreshWindow is there to make it paint first.
#pragma once

#include <functional>
#include <string>

#include "platform/SafeFile.h"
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

// What one capture copies, settled from the options before anything is
// copied; the capture knows nothing of the options themselves.
struct TCaptureTarget {
    // The window to capture, or 0 for none: then Rect, a rectangle of the
    // screen, is copied as the screen shows it. The desktop window stands for
    // the whole screen, every monitor.
    WindowHandle Window = 0;
    // Without a window, the rectangle to copy, in screen coordinates
    // (physical pixels). A window's rectangle is read when the capture
    // begins, after an activation may have moved it.
    TRect Rect;
    bool ClientArea = false;  // a window: its client area only, as far as it is visible
    bool DrawItself = false;  // a window: it may draw itself ("-printwindow")
    bool Cursor = false;      // the mouse cursor is drawn into the picture
};

// What a capture took, for a report of it.
struct TCaptureReport {
    TRect Rect;                  // the rectangle copied, in screen coordinates
    WindowHandle Window = 0;     // the window captured; 0 for the screen or a rectangle of it
    int32_t Monitor = 0;         // number of the monitor holding most of Rect ("-lm" numbers)
    bool CursorDrawn = false;    // the cursor was drawn; then its hotspot lies at
    int32_t CursorX = 0, CursorY = 0;  // this point of the picture
};

enum class TCaptureResult {
    Captured,
    WindowClosed,     // the handle is no longer a window (also when it closed before its rectangle was read)
    WindowMinimized,  // nothing of the window is on the screen
};

// How a capture to a file treats an existing file of its name: a name the
// program made up never replaces one (TExistingFile::Keep) and takes a free
// numbered name instead; Written receives the name the file got.
struct TFileTarget {
    TExistingFile Existing = TExistingFile::Replace;
    std::string Written;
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
                             const std::string& fileFormat, const TDrawItself* drawItself = nullptr,
                             TFileTarget* fileTarget = nullptr);

// The capture of any target; CaptureWindow is the capture of a window (or of
// the whole screen), which may draw itself when drawItself is given. Here
// target.DrawItself says whether it may, and drawItself only what to do when
// it cannot. A target without a window is never repainted. When report is
// given, it is filled in when the capture succeeds; fileTarget as for
// CaptureWindow.
TCaptureResult Capture(const TCaptureTarget& target, bool toFile, const std::string& fileName,
                       const std::string& fileFormat, const TDrawItself& drawItself = {},
                       TCaptureReport* report = nullptr, TFileTarget* fileTarget = nullptr);

}  // namespace pg
