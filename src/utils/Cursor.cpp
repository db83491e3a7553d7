#include "utils/Cursor.h"

#include "utils/Monitors.h"

namespace pg {

namespace {

// A length of the cursor's image at the other scale, rounded to the nearest pixel.
int32_t Scaled(int32_t length, uint32_t dpi, uint32_t imageDpi) {
    return static_cast<int32_t>((int64_t{length} * dpi + imageDpi / 2) / imageDpi);
}

// Draws the cursor's image with its hotspot at (x, y) of the device context,
// image and hotspot scaled from imageDpi to dpi.
bool DrawWithHotspot(DCHandle dc, CursorHandle cursor, int32_t x, int32_t y, uint32_t dpi, uint32_t imageDpi) {
    TPlatform& system = Platform();
    TCursorShape shape;
    if (cursor == 0 || !system.GetIconInfo(cursor, shape)) return false;
    const int32_t width = Scaled(shape.Width, dpi, imageDpi), height = Scaled(shape.Height, dpi, imageDpi);
    return system.DrawIconEx(dc, x - Scaled(shape.HotspotX, dpi, imageDpi), y - Scaled(shape.HotspotY, dpi, imageDpi),
                             cursor, width, height);
}

}  // namespace

bool DrawCursor(TBitmap& picture, const TRect& area, int32_t& x, int32_t& y) {
    TPlatform& system = Platform();
    TCursorInfo cursor;
    if (!system.GetCursorInfo(cursor)) return false;
    return DrawCursor(picture, area, cursor, x, y);
}

bool DrawCursor(TBitmap& picture, const TRect& area, const TCursorInfo& cursor, int32_t& x, int32_t& y) {
    TPlatform& system = Platform();
    // A hidden cursor (a typing user, a full-screen video) is not in the picture either.
    if (!cursor.Showing || cursor.Cursor == 0) return false;
    if (cursor.X < area.Left || cursor.X >= area.Right || cursor.Y < area.Top || cursor.Y >= area.Bottom) return false;
    x = cursor.X - area.Left;
    y = cursor.Y - area.Top;
    // The images are made for the primary monitor's scale (the system's DPI,
    // for which they were loaded); on a monitor of another scale the system
    // shows the cursor as much larger or smaller, and so it is drawn here.
    const uint32_t dpi = MonitorDpi(system.MonitorFromPoint(cursor.X, cursor.Y));
    const uint32_t imageDpi = MonitorDpi(system.MonitorFromPoint(0, 0));
    const DCHandle dc = picture.Canvas().Handle();
    return DrawWithHotspot(dc, cursor.Cursor, x, y, dpi, imageDpi) ||
           DrawWithHotspot(dc, system.LoadStandardArrow(), x, y, dpi, imageDpi);
}

}  // namespace pg
