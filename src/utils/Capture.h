// Screen capture and output: a window's screen area, or the whole screen for
// the desktop window, copied into a bitmap and handed to the clipboard or to a
// BMP or PNG file.
#pragma once

#include <functional>
#include <string>

#include "platform/System.h"

namespace pg {

// Makes the window and all its children repaint now (background erased,
// frame included). The results of the calls are not looked at.
void RefreshWindow(WindowHandle window);

// The rectangle that a capture of the window copies, in screen coordinates
// (also what "-lj" reports). False when the window is gone.
bool CaptureRectangle(WindowHandle window, TRect& rect);

// "-printwindow": the window draws itself into the bitmap (PrintWindow), so
// covered and off-screen parts come out whole. When it cannot (the call
// fails, or the picture is entirely black, as GPU-drawn windows give it),
// ScreenFallback is called and the screen copy is taken instead. The desktop
// is always copied from the screen.
struct TDrawItself {
    std::function<void()> ScreenFallback;
};

// Copies what the screen shows inside the window's rectangle (frame and
// title bar included) and delivers it: toFile false puts it on the clipboard
// as CF_BITMAP; toFile true writes fileName as "bmp" or "png" (compared
// exactly; any other format writes nothing). A handle that is no longer a
// window returns at once. Platform and codec errors pass to the caller.
void CaptureWindow(WindowHandle window, bool toFile, const std::string& fileName, const std::string& fileFormat,
                   const TDrawItself* drawItself = nullptr);

}  // namespace pg
