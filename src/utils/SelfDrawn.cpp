#include "utils/SelfDrawn.h"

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

bool DrawWindowItself(WindowHandle window, TBitmap& bitmap, const TDrawItself& request) {
    TPlatform& system = Platform();
    // The desktop is the screen itself; nothing to ask it and nothing to say.
    if (window == system.GetDesktopWindow()) return false;
    // A window that draws nothing (a failed call, a window whose pixels the
    // GPU composes, another process's window where WM_PRINT goes nowhere)
    // leaves the zero-filled bitmap black: the screen is the better picture.
    const DCHandle target = bitmap.Canvas().Handle();
    if (system.PrintWindow(window, target, PW_RENDERFULLCONTENT) && !EntirelyBlack(bitmap)) return true;
    if (request.ScreenFallback) request.ScreenFallback();
    return false;
}

}  // namespace pg
