// "-cursor": the mouse cursor drawn into a picture of the screen. A copy
// from the screen never holds the cursor (the system draws it apart from
// the windows), so it is painted on top of the copy at its place.
#pragma once

#include "platform/Graphics.h"

namespace pg {

// Draws the cursor into the picture, which shows `area` of the screen, when
// the cursor is shown and its hotspot lies inside the area. The cursor's own
// image is drawn with its hotspot on its place, at the size the user sees it
// (scaled by its monitor's DPI over the primary monitor's); when it cannot be drawn
// (under Wine another program's cursor cannot even be read) the system's
// standard arrow is drawn there instead. Returns whether something was
// drawn, and then where the hotspot lies in the picture.
bool DrawCursor(TBitmap& picture, const TRect& area, int32_t& x, int32_t& y);
// The same for the cursor as it was read earlier (a frozen copy of the screen
// is drawn on with the cursor of its moment).
bool DrawCursor(TBitmap& picture, const TRect& area, const TCursorInfo& cursor, int32_t& x, int32_t& y);

}  // namespace pg
