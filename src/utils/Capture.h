// Getting the pixels off the screen and out of the program. We copy the
// window's rectangle from the screen rather than asking the window to draw
// itself, so the picture is what the user sees, including anything lying on
// top of it. The flip side is that a window which has not repainted yet would
// be caught half drawn; RefreshWindow is there to make it paint first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/System.h"

namespace pg {

// Asks the window and its children to repaint, frame and all, and gives the
// window's thread a bounded moment to do so, so the copy that follows does
// not catch stale pixels. Best effort: a window that ignores the request, or
// a child on a thread that hangs, is still captured as it stands; nothing
// here waits on another thread without a bound.
void RefreshWindow(WindowHandle window);

// The rectangle that a capture of the window copies, in screen coordinates
// (also what "-lj" reports): for the desktop window every monitor, for a
// window its visible bounds. False when the window is gone.
bool CaptureRectangle(WindowHandle window, TRect& rect);

// "-printwindow": the window draws itself into the bitmap (PrintWindow), so
// covered and off-screen parts come out whole. When it cannot (its thread
// did not answer, the call fails, or the picture is entirely black, as
// GPU-drawn windows give it), ScreenFallback is called and the screen copy
// is taken instead. The desktop is always copied from the screen.
struct TDrawItself {
    std::function<void()> ScreenFallback;
};

enum class TCaptureResult {
    Captured,
    WindowClosed,     // the handle is no longer a window (also when it closed before its rectangle was read)
    WindowMinimized,  // nothing of the window is on the screen
};

// Where the picture of a capture goes, and how it is shaped on the way.
enum class TDestination : uint8_t {
    Clipboard,       // CF_BITMAP, at the screen's depth
    File,            // FileName, through the safe writer
    StandardOutput,  // the file's bytes on standard output
    Base64,          // the file's bytes as base64 text (TDelivered::Base64)
};
struct TPictureOutput {
    TDestination Destination = TDestination::Clipboard;
    std::string FileName;  // for File
    // "bmp" or "png", compared exactly; a picture of any other format is
    // made but not written (the clipboard takes no format).
    std::string Format;
    double Scale = 1.0;    // "-scale": 0 < Scale <= 1
    int32_t MaxSize = 0;   // "-maxsize": the longest side allowed; 0 for any
    bool Small = false;    // "-small": a PNG encoded for the smallest file
};

// What a capture delivered, for the report of "-json".
struct TDelivered {
    TRect Rect;                     // captured, in virtual-screen pixels, before scaling
    int32_t Width = 0, Height = 0;  // of the picture delivered
    double Scale = 1.0;             // the factor applied (see ScaledSize)
    int64_t Bytes = 0;              // of the encoded picture; 0 on the clipboard
    std::string Base64;             // for Base64: the encoded picture as text
};

// Copies what the screen shows inside the window's visible bounds (frame and
// title bar included, the invisible resize borders not; for the desktop
// window, all monitors) in one copy, one moment of the screen, and delivers
// it: toFile false puts it on the clipboard as CF_BITMAP, opaque; toFile true
// writes fileName as "bmp" or "png" (compared exactly; any other format
// writes nothing). Only the part on the screen is copied, the rest of the
// picture is black. The whole screen is copied as it is shown; a window is
// first repainted when its thread answers, else copied as it stands. A
// window that is gone or minimized returns at once, having captured and
// written nothing. Platform and codec errors pass to the caller.
// The picture is made smaller when the output asks for it (resampled before
// it is encoded) and delivered as the output says.
TCaptureResult CaptureWindow(WindowHandle window, const TPictureOutput& output, TDelivered& delivered,
                             const TDrawItself* drawItself = nullptr);

// The same to the clipboard (toFile false) or to the file fileName.
TCaptureResult CaptureWindow(WindowHandle window, bool toFile, const std::string& fileName,
                             const std::string& fileFormat, const TDrawItself* drawItself = nullptr);

}  // namespace pg
