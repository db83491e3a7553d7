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

// Asks the window and its children to repaint now, frame and all, so the
// copy that follows does not catch stale pixels. Best effort: a window that
// ignores the request is still captured as it stands.
void RefreshWindow(WindowHandle window);

// The rectangle that a capture of the window copies, in screen coordinates
// (also what "-lj" reports): for the desktop window every monitor, for a
// window its visible bounds. False when the window is gone.
bool CaptureRectangle(WindowHandle window, TRect& rect);

// "-printwindow": the window draws itself into the bitmap (PrintWindow), so
// covered and off-screen parts come out whole. When it cannot (the call
// fails, or the picture is entirely black, as GPU-drawn windows give it),
// ScreenFallback is called and the screen copy is taken instead. The desktop
// is always copied from the screen.
struct TDrawItself {
    std::function<void()> ScreenFallback;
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
// window, all monitors) and delivers it: toFile false puts it on the
// clipboard as CF_BITMAP; toFile true writes fileName as "bmp" or "png"
// (compared exactly; any other format writes nothing). Only the part on the
// screen is copied, the rest of the picture is black. A window whose thread
// does not answer is copied without the repaint. A handle that is no longer a
// window returns false at once, having captured and written nothing (also
// when it closes before its rectangle is read). Platform and codec errors
// pass to the caller.
bool CaptureWindow(WindowHandle window, bool toFile, const std::string& fileName, const std::string& fileFormat,
                   const TDrawItself* drawItself = nullptr, TFileTarget* fileTarget = nullptr);

}  // namespace pg
