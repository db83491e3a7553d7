#include "utils/Capture.h"

#include "PNGImage/PNGImage.h"
#include "platform/Exception.h"
#include "platform/Graphics.h"

namespace pg {

namespace {

// The screen's device context for the length of one copy.
class TScreenDC {
public:
    TScreenDC() : dc_(Platform().GetWindowDC(0)) {}
    ~TScreenDC() {
        if (dc_ != 0) Platform().ReleaseDC(0, dc_);
    }
    TScreenDC(const TScreenDC&) = delete;
    TScreenDC& operator=(const TScreenDC&) = delete;
    DCHandle Handle() const { return dc_; }

private:
    DCHandle dc_;
};

void CopyScreenArea(TBitmap& bitmap, const TRect& rect) {
    // The bitmap's context first: creating it can fail, and the screen's
    // context should not be held while it does.
    const DCHandle target = bitmap.Canvas().Handle();
    bool copied = false;
    {
        TScreenDC screen;
        if (screen.Handle() != 0)
            copied = Platform().BitBlt(target, 0, 0, bitmap.Width(), bitmap.Height(), screen.Handle(), rect.Left,
                                       rect.Top, SRCCOPY);
    }
    // A copy that did not happen would leave a black picture that looks like
    // a capture; say so instead.
    if (!copied) throw EOSError("Cannot copy the screen area of the window");
}

void ToClipboard(TBitmap& bitmap) {
    uint16_t format = 0;
    BitmapHandle data = 0;
    PaletteHandle palette = 0;
    bitmap.SaveToClipboardFormat(format, data, palette);
    // Only the bitmap goes on the clipboard; the palette copy is ours to free.
    if (palette != 0) DeletePalette(palette);
    if (data == 0) throw EOSError("Cannot copy the bitmap for the clipboard");
    // The handle is given away here: when the clipboard does not take it,
    // SetAsHandle frees it before it raises.
    Clipboard().SetAsHandle(format, data);
}

}  // namespace

void RefreshWindow(WindowHandle window) {
    TPlatform& system = Platform();
    system.InvalidateRect(window, nullptr, true);
    system.UpdateWindow(window);
    system.RedrawWindow(window, nullptr, 0, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
}

bool CaptureWindow(WindowHandle window, bool toFile, const std::string& fileName, const std::string& fileFormat) {
    TPlatform& system = Platform();
    if (!system.IsWindow(window)) return false;
    RefreshWindow(window);

    TRect rect;
    // A window that closed after the test above is treated like one that was
    // already gone.
    if (!system.GetWindowRect(window, rect)) return false;
    const int64_t width = int64_t{rect.Right} - rect.Left;
    const int64_t height = int64_t{rect.Bottom} - rect.Top;
    // No picture can be made of an empty rectangle (a PNG of width 0 is not
    // a valid file); reporting beats writing a broken file.
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
        throw EInvalidGraphicOperation("Window rectangle is empty, nothing to capture");

    TBitmap bitmap;
    bitmap.SetWidth(static_cast<int32_t>(width));
    bitmap.SetHeight(static_cast<int32_t>(height));
    CopyScreenArea(bitmap, rect);

    if (!toFile) {
        ToClipboard(bitmap);
    } else if (fileFormat == "bmp") {
        bitmap.SaveToFile(fileName);
    } else if (fileFormat == "png") {
        TPNGImage image;
        image.Assign(bitmap);
        image.SaveToFile(fileName);
    }
    return true;
}

}  // namespace pg
