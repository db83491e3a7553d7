#include "utils/SelfDrawn.h"

#include <cstring>

namespace pg {

bool EntirelyBlack(const TBitmap& bitmap) {
    const int bits = bitmap.BitsPerPixel();
    const size_t rowBytes = (static_cast<size_t>(bitmap.Width()) * static_cast<size_t>(bits) + 7) / 8;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        for (size_t k = 0; k < rowBytes; ++k) {
            if (bits == 32 && k % 4 == 3) continue;
            if (row[k] != 0) return false;
        }
    }
    return true;
}

namespace {

// PrintWindow paints the whole window rectangle from its top-left corner. The
// capture's rectangle can be smaller (the compositor's frame bounds leave out
// the invisible resize borders), so the window then draws into a bitmap of
// its full size and the visible part is cut out of it.
bool PrintInto(WindowHandle window, const TRect& shown, TBitmap& bitmap) {
    TPlatform& system = Platform();
    TRect whole;
    const int bits = bitmap.BitsPerPixel();
    const bool sameRect = !system.GetWindowRect(window, whole) || SameRect(whole, shown);
    const bool inside = SameRect(Intersection(whole, shown), shown);
    if (sameRect || !inside || bits < 8)
        return system.PrintWindow(window, bitmap.Canvas().Handle(), PW_RENDERFULLCONTENT);

    TBitmap full;
    full.SetPixelFormat(bitmap.PixelFormat());
    full.SetWidth(whole.Right - whole.Left);
    full.SetHeight(whole.Bottom - whole.Top);
    if (!system.PrintWindow(window, full.Canvas().Handle(), PW_RENDERFULLCONTENT)) return false;
    const size_t pixelBytes = static_cast<size_t>(bits / 8);
    const size_t offset = static_cast<size_t>(shown.Left - whole.Left) * pixelBytes;
    const size_t length = static_cast<size_t>(bitmap.Width()) * pixelBytes;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        std::memcpy(bitmap.ScanLine(y), full.ScanLine(y + shown.Top - whole.Top) + offset, length);
    return true;
}

}  // namespace

bool DrawWindowItself(WindowHandle window, const TRect& shown, TBitmap& bitmap, const TDrawItself& request) {
    TPlatform& system = Platform();
    // The desktop is the screen itself; nothing to ask it and nothing to say.
    if (window == system.GetDesktopWindow()) return false;
    // A window that draws nothing (a failed call, a window whose pixels the
    // GPU composes, another process's window where WM_PRINT goes nowhere)
    // leaves the zero-filled bitmap black: the screen is the better picture.
    if (PrintInto(window, shown, bitmap) && !EntirelyBlack(bitmap)) return true;
    if (request.ScreenFallback) request.ScreenFallback();
    return false;
}

}  // namespace pg
