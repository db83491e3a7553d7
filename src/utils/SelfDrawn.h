// The self-drawn path of a capture ("-printwindow"): the window paints itself
// into the bitmap instead of the screen being copied.
#pragma once

#include "platform/Cancel.h"
#include "platform/Graphics.h"
#include "utils/Capture.h"

namespace pg {

// How long a window gets to draw itself (PrintWindow waits for the window's
// thread, which may start hanging at any moment) before the screen is copied
// instead.
constexpr uint32_t kDrawItselfLimitMs = 2000;

enum class TSelfDrawn : uint8_t {
    Drawn,         // the bitmap holds the window's own drawing
    NotAsked,      // the desktop: the screen itself, nothing to ask it
    Failed,        // the call failed or drew nothing but black
    TooSlow,       // no answer within kDrawItselfLimitMs; the call is left running on its worker
    StillDrawing,  // the call of an earlier picture has not returned: the window is not asked again
};

// Lets the window draw itself into the bitmap, which has the size of shown,
// the capture's rectangle of the window. PrintWindow runs on a worker that
// owns what it draws into, and is waited for at most kDrawItselfLimitMs (in
// slices that check cancel, which may be null); a worker that does not return
// is left behind and frees its own bitmap if it ever does. While it is out,
// the window is not asked again: at most one worker per window is left
// behind, however long a series runs. Unless the result is Drawn the bitmap
// is left for the caller to copy the screen into. Captures are made one at a
// time: this is called from one thread only.
TSelfDrawn DrawWindowItself(WindowHandle window, const TRect& shown, TBitmap& bitmap, const TCancelToken* cancel);

// The windows whose drawing was left behind and has not returned yet.
size_t DrawingsLeftBehind();

// True when every pixel of the bitmap is black: every byte of every row is
// zero, but the unused fourth byte of 32-bit pixels. (At 8 bits or less this
// is index 0, black in the default palettes.)
bool EntirelyBlack(const TBitmap& bitmap);

}  // namespace pg
