#include "utils/Capture.h"

#include "PNGImage/PNGImage.h"
#include "platform/Exception.h"
#include "platform/Graphics.h"
#include "platform/PhaseTiming.h"
#include "utils/SelfDrawn.h"
#include "utils/WindowState.h"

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

// Copies the part of area that lies on the screen into the bitmap, area's
// top-left corner going to the bitmap's left edge at row `row`. What lies
// outside the virtual screen is undefined in a copy from the screen (Wine
// even turns the whole copy black), so it is left out and stays black, as
// the new bitmap is. target is the bitmap's device context, made beforehand:
// creating it can fail, and the screen's context should not be held while it
// does.
void CopyScreenArea(DCHandle target, const TRect& area, int32_t row, const TRect& screen) {
    const TRect shown = Intersection(area, screen);
    if (IsEmptyRect(shown)) return;  // wholly off-screen: all black

    bool copied = false;
    {
        TScreenDC screenDC;
        if (screenDC.Handle() != 0)
            copied = Platform().BitBlt(target, shown.Left - area.Left, row + shown.Top - area.Top,
                                       shown.Right - shown.Left, shown.Bottom - shown.Top, screenDC.Handle(),
                                       shown.Left, shown.Top, SRCCOPY);
    }
    // A copy that did not happen would leave a black picture that looks like
    // a capture; say so instead.
    if (!copied) throw EOSError("Cannot copy the screen area of the window");
}

// The screen copy of a picture, by bands of rows: a PNG capture hands it to
// the encoder, which asks for each band while it encodes the rows above, so
// that the copy and the encoding share the processors; any other capture
// draws all rows at once. Each band is taken with a screen context of its
// own, on the thread that asks for it.
class TScreenRows final : public TRowSource {
public:
    TScreenRows(TBitmap& bitmap, const TRect& rect, const TRect& screen)
        : target_(bitmap.Canvas().Handle()), rect_(rect), screen_(screen) {
        PG_PHASE("bitmap's device context");
    }
    void DrawRows(int32_t first, int32_t count) override {
        const TRect band{rect_.Left, rect_.Top + first, rect_.Right, rect_.Top + first + count};
        CopyScreenArea(target_, band, first, screen_);
    }

private:
    DCHandle target_;
    TRect rect_, screen_;
};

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

bool CaptureRectangle(WindowHandle window, TRect& rect) {
    // The whole screen is every monitor; a window is what the user sees of it.
    if (window == Platform().GetDesktopWindow()) {
        rect = VirtualScreen();
        return true;
    }
    return VisibleBounds(window, rect);
}

bool CaptureWindow(WindowHandle window, bool toFile, const std::string& fileName, const std::string& fileFormat,
                   const TDrawItself* drawItself, TFileTarget* fileTarget) {
    TPlatform& system = Platform();
    if (!system.IsWindow(window)) return false;
    // The repaint waits on the window's thread; a hung one would hold the
    // capture for as long as it hangs, so it is copied as the screen shows it.
    if (!WindowHangs(window)) RefreshWindow(window);
    PG_PHASE("window refreshed");

    TRect rect;
    // A window that closed after the test above is treated like one that was
    // already gone.
    if (!CaptureRectangle(window, rect)) return false;
    const int64_t width = int64_t{rect.Right} - rect.Left;
    const int64_t height = int64_t{rect.Bottom} - rect.Top;
    // No picture can be made of an empty rectangle (a PNG of width 0 is not
    // a valid file); reporting beats writing a broken file.
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
        throw EInvalidGraphicOperation("Window rectangle is empty, nothing to capture");

    const auto save = [&](TGraphic& picture) {
        const std::string written =
            picture.SaveToFile(fileName, fileTarget != nullptr ? fileTarget->Existing : TExistingFile::Replace);
        if (fileTarget != nullptr) fileTarget->Written = written;
    };

    // The window draws itself when asked to and able to; else the screen is copied.
    const auto drewItself = [&](TBitmap& picture) {
        return drawItself != nullptr && DrawWindowItself(window, rect, picture, *drawItself);
    };

    if (toFile && fileFormat == "png") {
        // The screen is copied straight into the image that is saved, as the
        // 24-bit rows the PNG writer wants: the copy converts the pixels as it
        // goes, so the picture is neither copied into a second bitmap nor
        // converted by a pass of its own before it is encoded.
        TPNGImage image;
        image.SetPixelFormat(TPixelFormat::pf24bit);
        image.SetSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
        PG_PHASE("image's pixel memory");
        if (drewItself(image)) {
            save(image);
        } else {
            TScreenRows screenRows(image, rect, VirtualScreen());
            image.SetRowSource(&screenRows);
            save(image);
        }
        PG_PHASE("file closed");
        return true;
    }

    TBitmap bitmap;
    bitmap.SetWidth(static_cast<int32_t>(width));
    bitmap.SetHeight(static_cast<int32_t>(height));
    if (!drewItself(bitmap)) {
        TScreenRows(bitmap, rect, VirtualScreen()).DrawRows(0, bitmap.Height());
        PG_PHASE("screen copied (BitBlt)");
    }

    if (!toFile) {
        ToClipboard(bitmap);
    } else if (fileFormat == "bmp") {
        save(bitmap);
    }
    return true;
}

}  // namespace pg
