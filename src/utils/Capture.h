// Getting the pixels off the screen and out of the program. We copy the
// window's rectangle from the screen rather than asking the window to draw
// itself, so the picture is what the user sees, including anything lying on
// top of it. The flip side is that a window which has not repainted yet would
// be caught half drawn; RefreshWindow is there to make it paint first.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Cancel.h"
#include "platform/SafeFile.h"
#include "platform/System.h"
#include "utils/Protected.h"
#include "utils/Selection.h"

namespace pg {

class TBitmap;
struct TPictureFormat;

// Asks the window and its children to repaint, frame and all, and waits a
// bounded moment (kRepaintWaitMs in all) until the paint is on the screen, so
// the copy that follows catches neither stale pixels nor a window erased but
// not yet drawn: first until neither the window nor a visible child of it
// has a part left to paint; then, as BeginPaint empties the update region
// when a paint starts, until each of their threads answers a message again,
// which it does back in its message loop, after its paint handler returned;
// then one frame of the display (RepaintFrameMs), so the compositor has
// presented what they drew. Best effort: a window that ignores the request,
// or a child on a thread that hangs, is still captured as it stands; nothing
// here waits on another thread without a bound. The waits check cancel
// (null: never cancelled); an interrupt ends them early.
void RefreshWindow(WindowHandle window, const TCancelToken* cancel = nullptr);

// How long RefreshWindow waits at most for the window to paint.
constexpr uint32_t kRepaintWaitMs = 500;

// One frame of the display: the refresh period the system gives (rounded up
// to whole milliseconds), else that of 60 Hz (Wine has no compositor to ask).
uint32_t RepaintFrameMs();

// How long a capture waits at most, from its first copy, for the target's
// pixels to stay the same (TCaptureTarget::SettleMs): a screen that never
// comes to rest (a video, a clock with seconds) is taken as it is then.
constexpr uint32_t kSettleLimitMs = 10000;

// The time between two copies while the pixels settle: a quarter of the time
// they must stay the same, so a change that lasts a quarter of it is seen,
// but at least 10 ms (a copy of a large screen takes about that) and at most
// 100 ms.
uint32_t SettleStepMs(uint32_t settleMs);

// Whether two bitmaps hold the same picture: the same size, layout and
// pixels. The unused fourth byte of 32-bit pixels does not count (what a copy
// from the screen leaves there is not defined).
bool SamePixels(const TBitmap& a, const TBitmap& b);

// "-changed": the pixels of the last picture a series kept, to tell the next
// one apart from it. One buffer, reused from picture to picture.
class TPictureMemory {
public:
    // True when the picture has the size, layout and pixels of the one
    // remembered (as SamePixels compares them); otherwise it is the one
    // remembered from now on.
    bool SameAsLast(const TBitmap& picture);

private:
    bool holds_ = false;
    int32_t width_ = 0, height_ = 0;
    int bits_ = 0;
    std::vector<uint8_t> rows_;  // row after row, without padding
};

// The rectangle that a capture of the window copies, in screen coordinates
// (also what "-lj" reports): for the desktop window every monitor, for a
// window its visible bounds. False when the window is gone.
bool CaptureRectangle(WindowHandle window, TRect& rect);

// Why a window that was to draw itself was copied from the screen instead.
enum class TScreenFallback : uint8_t {
    CannotDraw,    // its thread did not answer, the call failed, or the picture is entirely black
    TooSlow,       // it did not draw itself within kDrawItselfLimitMs (SelfDrawn.h)
    StillDrawing,  // it has not finished drawing itself for an earlier picture
};

// "-printwindow": the window draws itself into the bitmap (PrintWindow), so
// covered and off-screen parts come out whole. When it cannot (see
// TScreenFallback; GPU-drawn windows give an entirely black picture),
// ScreenFallback is called, once a capture, and the screen copy is taken
// instead. The desktop is always copied from the screen.
struct TDrawItself {
    std::function<void(TScreenFallback)> ScreenFallback;
};

// "-select": a person chooses the rectangle or the window on a frozen copy of
// the screen (Selection.h has the rules); the picture is cut from that copy.
struct TSelectionAsk {
    std::string Prompt;  // UTF-8, shown at the top of the overlay; empty for none
    uint32_t TimeoutMs = kDefaultSelectWaitMs;
    const TCancelToken* Cancel = nullptr;  // set: the overlay is taken away and ECancelled raised
    // Called once the overlay is up, with whether it got the foreground.
    std::function<void(bool foreground)> Shown;
};

// What one capture copies, settled from the options before anything is
// copied; the capture knows nothing of the options themselves.
struct TCaptureTarget {
    // The window to capture, or 0 for none: then Rect, a rectangle of the
    // screen, is copied as the screen shows it. The desktop window stands for
    // the whole screen, every monitor.
    WindowHandle Window = 0;
    // Without a window, the rectangle to copy, in screen coordinates
    // (physical pixels). A window's rectangle is read when the capture
    // begins, after an activation may have moved it.
    TRect Rect;
    bool ClientArea = false;  // a window: its client area only, as far as it is visible
    bool DrawItself = false;  // a window: it may draw itself ("-printwindow")
    bool Cursor = false;      // the mouse cursor is drawn into the picture
    // "-settle": the picture is taken once the target's pixels have stayed
    // the same this long, copies compared one with the next (at most
    // kSettleLimitMs in all); 0 for one copy at once.
    uint32_t SettleMs = 0;
    // Set: the screen is copied once, whole, and a person selects in that
    // copy; Window, Rect, DrawItself and SettleMs are not used.
    const TSelectionAsk* Select = nullptr;
    // The run's cancel token (null: never cancelled): the capture's waits
    // check it and stop with ECancelled.
    const TCancelToken* Cancel = nullptr;
};

// How long a capture with a settle time waited, and whether the pixels
// stayed the same long enough (false: the limit or an interrupt came first,
// and the picture is of the last copy).
struct TSettled {
    uint32_t WaitedMs = 0;
    bool Settled = false;
};

// What a capture took, for a report of it.
struct TCaptureReport {
    TRect Rect;                  // the rectangle copied, in screen coordinates
    WindowHandle Window = 0;     // the window captured; 0 for the screen or a rectangle of it
    int32_t Monitor = 0;         // number of the monitor holding most of Rect ("-lm" numbers)
    bool CursorDrawn = false;    // the cursor was drawn; then its hotspot lies at
    int32_t CursorX = 0, CursorY = 0;  // this point of the picture
    // The windows over Rect that the copy of the screen shows black or not
    // at all (ProtectedWindowsOver, read when it was copied); none when the
    // window drew itself.
    std::vector<TProtectedWindow> Protected;
};

enum class TCaptureResult {
    Captured,
    WindowClosed,     // the handle is no longer a window (also when it closed before its rectangle was read)
    WindowMinimized,  // nothing of the window is on the screen
    TooLarge,         // TPictureOutput::MaxBytes: not even the smallest picture fits
    WindowProtected,  // the window keeps itself out of screen copies (WindowProtected): nothing was copied
    OverFormatLimit,  // larger on a side than the format holds (TPictureFormat::LargestSide), and not fitted
    Unchanged,        // the picture is the last one kept (TPictureOutput::LastKept): nothing was delivered
    // "-select" ended without a selection (nothing was delivered): Esc or the
    // right button, the time-out, another selection that is up, no overlay
    // that could be shown, Ctrl+C or the console closing.
    SelectionCancelled,
    SelectionTimedOut,
    SelectionBusy,
    SelectionUnavailable,
    SelectionInterrupted,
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
    // A format's name or other name (PictureFormats.h), compared exactly, or
    // "auto" (kAutoFormatName: PNG or JPEG, chosen under MaxBytes); a
    // picture of no known format is made but not written (the clipboard
    // takes no format).
    std::string Format;
    // For File: when set, called with the format the picture was encoded in,
    // once it is known, for the file's name (then FileName is not used):
    // "auto" names its file after the encoding.
    std::function<std::string(const TPictureFormat& format)> NameFile;
    double Scale = 1.0;    // "-scale": 0 < Scale <= 1
    int32_t MaxSize = 0;   // "-maxsize": the longest side allowed; 0 for any
    bool Small = false;    // "-small": a PNG encoded for the smallest file
    bool Fast = false;     // "-fast": a PNG encoded fast, for a larger file
    // JPEG and WebP: the quality, 1 to 100; 0 for the format's default (a
    // JPEG at kDefaultQuality, a lossless WebP).
    int32_t Quality = 0;
    // "-maxbytes": the most bytes the encoded picture may have; 0 for any.
    // The picture is then encoded in memory first and, while it is too
    // large, encoded again: a lossy one at a lower quality first (down by
    // kFitQualityStep to kFitLowestQuality), then smaller by kFitScaleStep
    // at a time, down to kFitSmallestSide pixels on its longer side.
    int64_t MaxBytes = 0;
    // For File: a name the program made up never replaces a file (Keep) and
    // takes a free numbered name instead.
    TExistingFile Existing = TExistingFile::Replace;
    // "-changed": a picture the same as the last one kept here is not
    // delivered; any other is delivered and kept. Null: every picture is.
    TPictureMemory* LastKept = nullptr;
    // Set by a caller that may give up on the capture (a server's call): the
    // settle wait and the fitting loop check it and stop with ECancelled.
    const TCancelToken* Cancel = nullptr;
};

// How "-maxbytes" makes a picture fit: a lossy picture's quality is lowered
// in steps of 15 down to 40 (JPEG's 85 gives 70, 55, 40), where text stays
// legible; then the picture is made smaller, each time to 0.75 of the last
// factor, the last time to 16 pixels on its longer side. A format's own
// limit on a side (WebP's 16383 pixels) is one more bound: a fitted picture
// starts under it.
constexpr int32_t kFitQualityStep = 15;
constexpr int32_t kFitLowestQuality = 40;
constexpr double kFitScaleStep = 0.75;
constexpr int32_t kFitSmallestSide = 16;

// What a capture delivered, for the report of "-json": what it took
// (TCaptureReport; the cursor's place is in the copy, before scaling) and
// the picture made of it.
struct TDelivered : TCaptureReport {
    TSystemTime Time;               // when the screen was copied, in UTC
    int32_t Width = 0, Height = 0;  // of the picture delivered
    double Scale = 1.0;             // the factor asked for and applied (see ScaledSize)
    int64_t Bytes = 0;              // of the encoded picture; 0 on the clipboard
    std::optional<TSettled> Settle;  // with a settle time: how it went
    int32_t Quality = 0;            // a lossy picture's quality (1 to 100); 0 for a lossless one
    const TPictureFormat* Format = nullptr;  // the format it was encoded in; null on the clipboard
    std::string Base64;             // for Base64: the encoded picture as text
    std::string Written;            // for File: the name the file got
    // For File: the name the earlier file of that name is left under when it
    // could not be removed after the new one took its place; else empty.
    std::string KeptEarlier;
};

// Copies what the screen shows inside the window's visible bounds (frame and
// title bar included, the invisible resize borders not; for the desktop
// window, all monitors) in one copy, one moment of the screen, and delivers
// it: toFile false puts it on the clipboard as CF_BITMAP, opaque; toFile true
// writes fileName as "bmp" or "png" (compared exactly; any other format
// writes nothing). Only the part on the screen is copied, the rest of the
// picture is black. The whole screen is copied as it is shown; a window is
// first repainted when its thread answers, else copied as it stands. A
// window that is gone, minimized or protected from screen copies returns at
// once, having captured and written nothing. Platform and codec errors pass
// to the caller.
TCaptureResult CaptureWindow(WindowHandle window, bool toFile, const std::string& fileName,
                             const std::string& fileFormat, const TDrawItself* drawItself = nullptr);

// The capture of any target, delivered as the output says (the picture made
// smaller first when it asks for it); CaptureWindow is the capture of a
// window (or of the whole screen), which may draw itself when drawItself is
// given. Here target.DrawItself says whether it may, and drawItself only what
// to do when it cannot. A target without a window is never repainted.
// delivered is filled in when the capture succeeds. A screen that gives no
// picture (a locked session, a UAC prompt) raises EScreenUnavailable.
TCaptureResult Capture(const TCaptureTarget& target, const TPictureOutput& output, TDelivered& delivered,
                       const TDrawItself& drawItself = {});

}  // namespace pg
