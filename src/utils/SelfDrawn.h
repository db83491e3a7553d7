// The self-drawn path of a capture ("-printwindow"): the window paints itself
// into the bitmap instead of the screen being copied.
#pragma once

#include "platform/Graphics.h"
#include "utils/Capture.h"

namespace pg {

// Lets the window draw itself into the bitmap, which has the size of shown,
// the capture's rectangle of the window. Returns false for the desktop window, and, after calling
// request.ScreenFallback, when the call fails or the picture is entirely
// black; the caller then copies the screen over it.
bool DrawWindowItself(WindowHandle window, const TRect& shown, TBitmap& bitmap, const TDrawItself& request);

// True when every pixel of the bitmap is black: every byte of every row is
// zero, but the unused fourth byte of 32-bit pixels. (At 8 bits or less this
// is index 0, black in the default palettes.)
bool EntirelyBlack(const TBitmap& bitmap);

}  // namespace pg
