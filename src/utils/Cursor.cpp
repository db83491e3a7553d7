#include "utils/Cursor.h"

namespace pg {

namespace {

// Draws the cursor's image with its hotspot at (x, y) of the device context.
bool DrawWithHotspot(DCHandle dc, CursorHandle cursor, int32_t x, int32_t y) {
    TPlatform& system = Platform();
    int32_t hotspotX = 0, hotspotY = 0;
    return cursor != 0 && system.GetIconInfo(cursor, hotspotX, hotspotY) &&
           system.DrawIconEx(dc, x - hotspotX, y - hotspotY, cursor);
}

}  // namespace

bool DrawCursor(TBitmap& picture, const TRect& area, int32_t& x, int32_t& y) {
    TPlatform& system = Platform();
    TCursorInfo cursor;
    // A hidden cursor (a typing user, a full-screen video) is not in the picture either.
    if (!system.GetCursorInfo(cursor) || !cursor.Showing || cursor.Cursor == 0) return false;
    if (cursor.X < area.Left || cursor.X >= area.Right || cursor.Y < area.Top || cursor.Y >= area.Bottom) return false;
    x = cursor.X - area.Left;
    y = cursor.Y - area.Top;
    const DCHandle dc = picture.Canvas().Handle();
    return DrawWithHotspot(dc, cursor.Cursor, x, y) || DrawWithHotspot(dc, system.LoadStandardArrow(), x, y);
}

}  // namespace pg
