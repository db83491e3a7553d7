#include "utils/Capture.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Exception.h"
#include "platform/Graphics.h"
#include "platform/Interrupt.h"
#include "platform/SelectionOverlay.h"
#include "platform/OutputStreams.h"
#include "platform/PhaseTiming.h"
#include "platform/SafeFile.h"
#include "Encoders/Encoders.h"
#include "PNGImage/PNGImage.h"
#include "utils/Cursor.h"
#include "utils/Monitors.h"
#include "utils/PictureFormats.h"
#include "utils/Scale.h"
#include "utils/Selection.h"
#include "utils/SelfDrawn.h"
#include "utils/WindowList.h"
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

// Copies what the screen shows inside rect into the bitmap, which has its
// size, in one BitBlt: the picture is one moment of the screen. What lies
// outside the virtual screen is undefined in a copy from the screen (Wine
// even turns the whole copy black), so it is left out and stays black, as
// the new bitmap is.
void CopyScreenArea(TBitmap& bitmap, const TRect& rect, const TRect& screen) {
    // Made before the screen's context is taken: creating it can fail, and
    // the screen's context should not be held while it does.
    const DCHandle target = bitmap.Canvas().Handle();
    PG_PHASE("bitmap's device context");
    const TRect shown = Intersection(rect, screen);
    if (IsEmptyRect(shown)) return;  // wholly off-screen: all black

    bool copied = false;
    {
        TScreenDC screenDC;
        if (screenDC.Handle() != 0)
            copied = Platform().BitBlt(target, shown.Left - rect.Left, shown.Top - rect.Top, shown.Right - shown.Left,
                                       shown.Bottom - shown.Top, screenDC.Handle(), shown.Left, shown.Top, SRCCOPY);
    }
    // A copy that did not happen would leave a black picture that looks like
    // a capture; say so instead.
    if (!copied) throw EScreenUnavailable("Cannot copy the screen; is the session locked or a UAC prompt shown?");
    PG_PHASE("screen copied (BitBlt)");
}

void ToClipboard(TBitmap& bitmap) {
    // Programs that read the clipboard's 32-bit form take the fourth byte of
    // a pixel as its opacity, and a screen copy leaves it 0: the picture
    // would paste fully transparent.
    if (bitmap.BitsPerPixel() == 32) {
        for (int32_t y = 0; y < bitmap.Height(); ++y) {
            uint8_t* row = bitmap.ScanLine(y);
            for (int32_t x = 0; x < bitmap.Width(); ++x) row[4 * x + 3] = 0xFF;
        }
    }
    uint16_t format = 0;
    BitmapHandle data = 0;
    PaletteHandle palette = 0;
    bitmap.SaveToClipboardFormat(format, data, palette);
    // Only the bitmap goes on the clipboard; the palette copy is ours to free.
    if (palette != 0) DeletePalette(palette);
    if (data == 0) throw EOSError("Cannot copy the bitmap for the clipboard");
    // Beside the bitmap, the same pixels as PNG (the registered "PNG"
    // format), which programs that read it paste exactly, without the
    // conversions a device bitmap goes through. Only a 32-bit picture has
    // one: the encoder reads those rows where they are, and any other layout
    // it would convert first. It is encoded before the clipboard is opened,
    // so that a failure leaves the clipboard as it was.
    TMemoryStream png;
    auto* image = dynamic_cast<TPNGImage*>(&bitmap);
    const bool withPng = image != nullptr && bitmap.PixelFormat() == TPixelFormat::pf32bit;
    if (withPng) {
        try {
            image->SaveToStream(png);
        } catch (...) {
            Platform().DeleteBitmap(data);
            throw;
        }
        PG_PHASE("clipboard's PNG encoded");
    }
    // The handle is given away here: when the clipboard does not take it,
    // SetAsHandle frees it before it raises.
    Clipboard().SetAsHandle(format, data, withPng ? "PNG" : nullptr, static_cast<const uint8_t*>(png.Memory()),
                            static_cast<size_t>(png.Size()));
}

// The rectangle a target copies; false when its window is gone.
bool TargetRectangle(const TCaptureTarget& target, TRect& rect) {
    if (target.Window == 0) {
        rect = target.Rect;
        return true;
    }
    if (!CaptureRectangle(target.Window, rect)) return false;
    if (!target.ClientArea) return true;
    // Cut to the visible bounds: the compositor may show less of the window
    // than its client rectangle says.
    TRect client;
    if (!ClientRectangle(target.Window, client)) return false;
    rect = Intersection(rect, client);
    return true;
}

// How the output's picture is encoded in its format (none for the
// clipboard). A lossy picture's quality is settled here, as its encoder
// takes it and the record says it: the one asked for, or the default of a
// format that is lossy by itself; 0 for a lossless picture (a lossless
// format, or WebP without a quality).
TEncoding EncodingOf(const TPictureOutput& output, const TPictureFormat* format) {
    TEncoding encoding{output.Small, output.Fast, output.Quality};
    if (encoding.Quality == 0 && format != nullptr && format->Lossy) encoding.Quality = kDefaultQuality;
    return encoding;
}

// Hands the finished picture to where the output says, as write writes it:
// the encoded bytes go straight into the file, standard output or the base64
// text, never into a copy of their own.
void Deliver(const TPictureOutput& output, const std::function<void(TStream&)>& write, TDelivered& delivered) {
    switch (output.Destination) {
        case TDestination::File:
            delivered.Written = WriteFileReplacing(
                output.NameFile && delivered.Format != nullptr ? output.NameFile(*delivered.Format) : output.FileName,
                [&](TStream& stream) {
                    write(stream);
                    delivered.Bytes = stream.Position();
                },
                output.Existing, &delivered.KeptEarlier);
            break;
        case TDestination::StandardOutput: {
            TStdOutStream stream;
            write(stream);
            stream.Flush();
            delivered.Bytes = stream.Position();
            break;
        }
        case TDestination::Base64: {
            TBase64Stream stream(delivered.Base64);
            write(stream);
            stream.Finish();
            delivered.Bytes = stream.Position();
            break;
        }
        case TDestination::Clipboard: break;
    }
}

// Whether two rows of width pixels of that many bits each hold the same
// pixels; the fourth byte of 32-bit pixels is left out.
bool SameRow(const uint8_t* a, const uint8_t* b, int32_t width, int bits) {
    if (bits != 32) return std::memcmp(a, b, (static_cast<size_t>(width) * static_cast<size_t>(bits) + 7) / 8) == 0;
    uint32_t differ = 0;
    for (int32_t x = 0; x < width; ++x) {
        uint32_t p = 0, q = 0;
        std::memcpy(&p, a + 4 * static_cast<size_t>(x), 4);
        std::memcpy(&q, b + 4 * static_cast<size_t>(x), 4);
        differ |= p ^ q;
    }
    // Blue, green and red are the three low bytes of a pixel read as a
    // little-endian word.
    return (differ & 0x00FFFFFFu) == 0;
}

// "-settle": copies the target again, a step apart, until its pixels have
// stayed the same for settleMs (from the copy that first showed them to the
// latest), kSettleLimitMs have passed since the first copy, or an interrupt
// asks to stop; a cancelled token stops it with ECancelled. Both times
// count from a copy's end, so a settle time as long as the limit can be
// met: the last comparison before the limit counts, however long the first
// copy took. latest holds the first copy when it is called and the last one
// when it returns, the picture; previous, a bitmap like it, takes the copy
// before. Two bitmaps serve every step: nothing is allocated per copy.
TSettled Settle(std::unique_ptr<TBitmap>& latest, std::unique_ptr<TBitmap>& previous, uint32_t settleMs,
                uint32_t start, const std::function<void(TBitmap&)>& copy, const TCancelToken* cancel) {
    TPlatform& system = Platform();
    const uint32_t step = SettleStepMs(settleMs);
    uint32_t last = system.GetTickCount();  // when latest was copied
    uint32_t since = last;                  // when its pixels were first seen
    const uint32_t first = last;            // when the first copy was done
    TSettled settled;
    for (;;) {
        if (last - since >= settleMs) {
            settled.Settled = true;
            break;
        }
        const uint32_t elapsed = last - first;
        if (elapsed >= kSettleLimitMs) break;
        const uint32_t wait = std::min({step, since + settleMs - last, kSettleLimitMs - elapsed});
        if (WaitUnlessCancelled(cancel, wait)) break;
        std::swap(latest, previous);
        copy(*latest);
        last = system.GetTickCount();
        if (!SamePixels(*latest, *previous)) since = last;
    }
    settled.WaitedMs = last - start;
    return settled;
}

// "-maxbytes": encodes the picture in memory until it fits, at lower
// qualities and then smaller, each smaller picture resampled from source
// (the copy of the screen at its full size), and delivers the bytes that
// fit; false when not even the smallest picture does. first: the picture
// of the given size to try first (it may be the source itself); encoding:
// the output's, whose quality is the first lowered. An encoding stops as
// soon as its output passes the budget. The encoded bytes are the one
// buffer this takes beyond the pictures themselves.
//
// automatic ("-ff auto"): format is PNG, tried at the given size only;
// when it does not fit, JPEG takes its place at that size, at the quality
// asked for (or JPEG's default) and then the lower ones, and only then is
// the picture made smaller.
bool DeliverFitted(const TBitmap& source, TBitmap& first, TScaledSize size, const TPictureOutput& output,
                   const TPictureFormat& format, TEncoding encoding, bool automatic, TDelivered& delivered) {
    TBitmap* picture = &first;
    std::unique_ptr<TBitmap> smaller;
    const TPictureFormat* trying = &format;
    if (automatic) encoding.Quality = 0;  // PNG has none
    TBudgetStream encoded(output.MaxBytes);
    for (;;) {
        for (;;) {
            ThrowIfCancelled(output.Cancel);
            encoded.Clear();
            bool fits = true;
            try {
                trying->Encode(*picture, encoding, encoded);
            } catch (const EStreamFull&) {
                fits = false;
            }
            PG_PHASE("picture encoded to fit");
            if (fits) {
                delivered.Width = size.Width;
                delivered.Height = size.Height;
                delivered.Scale = size.Factor;
                delivered.Quality = encoding.Quality;
                delivered.Format = trying;
                Deliver(output, [&](TStream& stream) { stream.WriteBuffer(encoded.Memory(), encoded.Size()); },
                        delivered);
                return true;
            }
            if (automatic && trying != &JpegFormat()) {
                trying = &JpegFormat();
                encoding.Quality = output.Quality > 0 ? output.Quality : kDefaultQuality;
                continue;
            }
            if (encoding.Quality <= kFitLowestQuality) break;  // also every lossless picture
            encoding.Quality = std::max(kFitLowestQuality, encoding.Quality - kFitQualityStep);
        }
        if (std::max(size.Width, size.Height) <= kFitSmallestSide) return false;
        size = ScaledSize(source.Width(), source.Height(), size.Factor * kFitScaleStep, 0);
        if (std::max(size.Width, size.Height) < kFitSmallestSide)
            size = ScaledSize(source.Width(), source.Height(), 1.0, kFitSmallestSide);
        smaller.reset();  // before the next one is made: one smaller picture at a time
        smaller = trying->NewPicture(encoding);
        ResizePicture(source, *smaller, size.Width, size.Height);
        picture = smaller.get();
        PG_PHASE("picture scaled to fit");
    }
}

bool Resampled(const TBitmap& bitmap) { return bitmap.BitsPerPixel() == 24 || bitmap.BitsPerPixel() == 32; }

// "-select": the one copy of the whole screen that the person selects in and
// the picture is cut from, with its moment and the cursor of that moment.
struct TFrozen {
    TBitmap Bitmap;  // 32-bit, the virtual screen
    TRect Screen;
    TSystemTime Time;
    bool CursorRead = false;
    TCursorInfo Cursor;
};

// The part of the frozen copy that rect shows, into picture (32-bit, of
// rect's size); what lies outside the screen stays black.
void CutFrozen(const TFrozen& frozen, const TRect& rect, TBitmap& picture) {
    const TRect shown = Intersection(rect, frozen.Screen);
    if (IsEmptyRect(shown)) return;
    const size_t bytes = 4 * static_cast<size_t>(shown.Right - shown.Left);
    for (int32_t y = shown.Top; y < shown.Bottom; ++y)
        std::memcpy(picture.ScanLine(y - rect.Top) + 4 * static_cast<size_t>(shown.Left - rect.Left),
                    frozen.Bitmap.ScanLine(y - frozen.Screen.Top) + 4 * static_cast<size_t>(shown.Left - frozen.Screen.Left),
                    bytes);
}

// Takes the picture of rect for the target, makes it smaller when the output
// asks for it, and delivers it. The window draws itself when asked to and able
// to (answers: its thread answered the probe); else the screen is copied once
// (or, with a settle time, until its pixels stay the same), into the picture
// that is delivered or resampled. The cursor goes on top of the copy, before
// any resampling. A picture the same as the last one kept ("-changed") is not
// delivered (Unchanged); TooLarge when the output's MaxBytes cannot be met.
TCaptureResult TakePicture(const TCaptureTarget& target, const TRect& rect, bool answers, const TPictureOutput& output,
                           TDelivered& delivered, const TDrawItself& drawItself, const TFrozen* frozen = nullptr) {
    const int32_t width = rect.Right - rect.Left;
    const int32_t height = rect.Bottom - rect.Top;
    const bool clipboard = output.Destination == TDestination::Clipboard;
    // "auto" is PNG's picture, which JPEG reads too; without a budget to
    // choose by, it stays PNG.
    const bool automatic = !clipboard && IsAutoFormat(output.Format) && output.MaxBytes > 0;
    const TPictureFormat* format = clipboard                        ? nullptr
                                   : IsAutoFormat(output.Format) ? &PngFormat()
                                                                 : FindPictureFormat(output.Format);
    const bool fitted = output.MaxBytes > 0 && format != nullptr;
    TScaledSize size = ScaledSize(width, height, output.Scale, output.MaxSize);
    // A format's own limit on a side is one more bound of a picture that is
    // fitted; any other picture over it is refused before anything is copied.
    const int32_t largest = format != nullptr && !automatic ? format->LargestSide : 0;
    if (largest > 0 && std::max(size.Width, size.Height) > largest) {
        if (!fitted) {
            delivered = TDelivered{};
            delivered.Rect = rect;
            delivered.Width = size.Width;
            delivered.Height = size.Height;
            return TCaptureResult::OverFormatLimit;
        }
        size = ScaledSize(width, height, output.Scale, largest);
    }
    const bool scaled = size.Width != width || size.Height != height;
    delivered = TDelivered{};
    delivered.Rect = rect;
    delivered.Window = target.Window == Platform().GetDesktopWindow() ? 0 : target.Window;
    delivered.Monitor = MonitorNumberOfRect(rect, ReadMonitors());
    delivered.Width = size.Width;
    delivered.Height = size.Height;
    delivered.Scale = size.Factor;
    // Settling draws the window many times; that it could not is said once.
    bool toldFallback = false;
    const auto fallbackOnce = [&](TScreenFallback why) {
        if (!toldFallback && drawItself.ScreenFallback) drawItself.ScreenFallback(why);
        toldFallback = true;
    };
    const auto fill = [&](TBitmap& picture) {
        if (frozen != nullptr) {
            CutFrozen(*frozen, rect, picture);
            return;
        }
        if (target.DrawItself && target.Window != 0) {
            // A window that did not answer the probe is not asked at all; any
            // other draws on a worker that is waited for a bounded time.
            switch (answers ? DrawWindowItself(target.Window, rect, picture, target.Cancel) : TSelfDrawn::Failed) {
                case TSelfDrawn::Drawn: return;
                case TSelfDrawn::NotAsked: break;
                case TSelfDrawn::Failed: fallbackOnce(TScreenFallback::CannotDraw); break;
                case TSelfDrawn::TooSlow: fallbackOnce(TScreenFallback::TooSlow); break;
                case TSelfDrawn::StillDrawing: fallbackOnce(TScreenFallback::StillDrawing); break;
            }
        }
        CopyScreenArea(picture, rect, VirtualScreen());
    };
    // The picture's moment: the copy (or the drawing) that made it.
    const auto take = [&](TBitmap& picture) {
        fill(picture);
        delivered.Time = frozen != nullptr ? frozen->Time : Platform().GetSystemTime();
    };
    // On the copy that is the picture only: settling compares what the screen shows.
    const auto addCursor = [&](TBitmap& picture) {
        if (target.Cursor && frozen != nullptr)
            delivered.CursorDrawn =
                frozen->CursorRead && DrawCursor(picture, rect, frozen->Cursor, delivered.CursorX, delivered.CursorY);
        else if (target.Cursor)
            delivered.CursorDrawn = DrawCursor(picture, rect, delivered.CursorX, delivered.CursorY);
    };
    const TEncoding encoding = EncodingOf(output, format);
    // The picture that is delivered: the format's own, which writes itself;
    // the clipboard takes a bitmap at the screen's depth that can also write
    // itself as PNG, encoded fast (the clipboard's copy is not kept).
    const auto newPicture = [&]() -> std::unique_ptr<TBitmap> {
        if (format != nullptr) return format->NewPicture(encoding);
        // A 32-bit screen's pixels are the 32-bit layout the PNG encoder
        // reads in place; at another depth the bitmap keeps the screen's
        // own and no PNG is made (ToClipboard).
        auto image = std::make_unique<TPNGImage>();
        image->SetPixelFormat(Platform().ScreenBitsPerPixel() == 32 ? TPixelFormat::pf32bit : TPixelFormat::pfDevice);
        UseFastEncoding(*image);
        return image;
    };

    // The screen is copied straight into the picture that is delivered when
    // it keeps its size (and, to be fitted, is in a layout that can be
    // resampled), else into a 32-bit copy that is resampled. A cut from the
    // frozen copy is 32-bit, as that copy is.
    bool direct = !scaled;
    const auto newDirect = [&] {
        std::unique_ptr<TBitmap> bitmap = newPicture();
        if (frozen != nullptr) bitmap->SetPixelFormat(TPixelFormat::pf32bit);
        return bitmap;
    };
    std::unique_ptr<TBitmap> copy;
    if (direct) {
        copy = newDirect();
        copy->SetSize(width, height);
        if (fitted && !Resampled(*copy)) {
            copy.reset();
            direct = false;
        }
    }
    const auto newCopy = [&]() -> std::unique_ptr<TBitmap> {
        std::unique_ptr<TBitmap> bitmap;
        if (direct) {
            bitmap = newDirect();
        } else {
            bitmap = std::make_unique<TBitmap>();
            bitmap->SetPixelFormat(TPixelFormat::pf32bit);
        }
        bitmap->SetSize(width, height);
        return bitmap;
    };

    const uint32_t start = target.SettleMs > 0 ? Platform().GetTickCount() : 0;
    if (copy == nullptr) copy = newCopy();
    PG_PHASE("image's pixel memory");
    take(*copy);
    if (target.SettleMs > 0) {
        std::unique_ptr<TBitmap> previous = newCopy();
        delivered.Settle = Settle(copy, previous, target.SettleMs, start, take, output.Cancel);
    }
    // A window that drew itself holds nothing of the windows over it.
    if (!target.DrawItself || target.Window == 0 || target.Window == Platform().GetDesktopWindow() || toldFallback)
        delivered.Protected = ProtectedWindowsOver(rect);
    addCursor(*copy);
    TBitmap* picture = copy.get();
    std::unique_ptr<TBitmap> resampled;
    if (!direct) {
        resampled = newPicture();
        ResizePicture(*copy, *resampled, size.Width, size.Height);
        picture = resampled.get();
        PG_PHASE("picture scaled");
    }

    // Kept or not, the picture as it would be delivered.
    if (output.LastKept != nullptr && output.LastKept->SameAsLast(*picture)) return TCaptureResult::Unchanged;
    if (output.Destination == TDestination::Clipboard) {
        ToClipboard(*picture);
        return TCaptureResult::Captured;
    }
    // A picture of no known format is made but not written.
    if (format == nullptr) return TCaptureResult::Captured;
    if (fitted) {
        if (!DeliverFitted(*copy, *picture, size, output, *format, encoding, automatic, delivered))
            return TCaptureResult::TooLarge;
        PG_PHASE("picture delivered");
        return TCaptureResult::Captured;
    }
    delivered.Quality = encoding.Quality;
    delivered.Format = format;
    Deliver(output, [&](TStream& stream) { format->Encode(*picture, encoding, stream); }, delivered);
    PG_PHASE("picture delivered");
    return TCaptureResult::Captured;
}

// The windows a click may take, as the screen showed them at the moment of
// the copy: the top-level windows "-l" lists, topmost first, that show
// something (not minimized, not cloaked), each with its visible bounds and
// the rectangle a capture of it takes (with clientArea its client area).
std::vector<TSelectableWindow> SelectableWindows(bool clientArea) {
    struct TFound {
        bool ClientArea;
        std::vector<TSelectableWindow> Windows;
    } found{clientArea, {}};
    const TEnumWindowsProc collect = [](WindowHandle window, intptr_t extra) -> int32_t {
        auto& f = *reinterpret_cast<TFound*>(extra);
        TPlatform& system = Platform();
        if (!PassesWindowFilter(window) || system.IsIconic(window) || system.IsWindowCloaked(window)) return 1;
        TSelectableWindow selectable;
        selectable.Handle = window;
        if (!VisibleBounds(window, selectable.Bounds) || IsEmptyRect(selectable.Bounds)) return 1;
        selectable.Taken = selectable.Bounds;
        if (f.ClientArea) {
            TRect client;
            if (!ClientRectangle(window, client)) return 1;
            selectable.Taken = Intersection(selectable.Bounds, client);
            if (IsEmptyRect(selectable.Taken)) return 1;
        }
        f.Windows.push_back(selectable);
        return 1;
    };
    TPlatform& system = Platform();
    system.EnumChildWindows(system.GetDesktopWindow(), collect, reinterpret_cast<intptr_t>(&found));
    return std::move(found.Windows);
}

// "-select": the whole screen is copied once; a person selects in that copy,
// and the picture is cut from it.
TCaptureResult CaptureSelection(const TCaptureTarget& target, const TPictureOutput& output, TDelivered& delivered) {
    TPlatform& system = Platform();
    const TSelectionAsk& ask = *target.Select;
    ThrowIfCancelled(ask.Cancel);
    TFrozen frozen;
    frozen.Screen = VirtualScreen();
    const int32_t width = frozen.Screen.Right - frozen.Screen.Left, height = frozen.Screen.Bottom - frozen.Screen.Top;
    if (width <= 0 || height <= 0) throw EScreenUnavailable("There is no screen to select on");
    frozen.Bitmap.SetPixelFormat(TPixelFormat::pf32bit);
    frozen.Bitmap.SetSize(width, height);
    CopyScreenArea(frozen.Bitmap, frozen.Screen, frozen.Screen);
    frozen.Time = system.GetSystemTime();
    if (target.Cursor) frozen.CursorRead = system.GetCursorInfo(frozen.Cursor);
    PG_PHASE("screen frozen for the selection");

    TSelectionSetup setup;
    setup.Screen = frozen.Screen;
    for (const TMonitor& monitor : ReadMonitors()) setup.Monitors.push_back({monitor.Rect, monitor.Dpi});
    setup.Windows = SelectableWindows(target.ClientArea);
    setup.TimeoutMs = ask.TimeoutMs;
    setup.Cancel = ask.Cancel;
    setup.Shown = ask.Shown;

    TOverlayRequest request;
    request.Bits = frozen.Bitmap.ScanLine(0);
    request.Stride = height > 1 ? static_cast<int32_t>(frozen.Bitmap.ScanLine(1) - frozen.Bitmap.ScanLine(0)) : 4 * width;
    request.Screen = frozen.Screen;
    request.Prompt = ask.Prompt;
    TOverlayResult shown;
    std::optional<TSelection> selection;
    {
        // Ctrl+C and a closing console only ask the overlay to go (on its next
        // tick, from its own thread) while it is up; the process ends, when
        // it does, after the overlay is gone.
        TDeferInterrupts deferred;
        setup.Start = system.GetTickCount();
        selection.emplace(std::move(setup));
        shown = system.RunSelectionOverlay(request, *selection);
    }
    if (shown == TOverlayResult::Busy) return TCaptureResult::SelectionBusy;
    if (shown != TOverlayResult::Ended) return TCaptureResult::SelectionUnavailable;
    switch (selection->End()) {
        case TSelectionEnd::Selected: break;
        case TSelectionEnd::Withdrawn: ThrowIfCancelled(ask.Cancel); return TCaptureResult::SelectionCancelled;
        case TSelectionEnd::Cancelled: return TCaptureResult::SelectionCancelled;
        case TSelectionEnd::TimedOut: return TCaptureResult::SelectionTimedOut;
        case TSelectionEnd::Interrupted:
        case TSelectionEnd::Open: return TCaptureResult::SelectionInterrupted;
    }
    TCaptureTarget cut = target;
    cut.Select = nullptr;
    cut.Window = selection->Window();
    cut.DrawItself = false;
    cut.SettleMs = 0;
    return TakePicture(cut, selection->Rect(), true, output, delivered, TDrawItself{}, &frozen);
}

}  // namespace

namespace {

// EnumChildWindows callback: adds a visible child to the list at extra.
int32_t AddVisibleChild(WindowHandle child, intptr_t extra) {
    if (Platform().IsWindowVisible(child)) reinterpret_cast<std::vector<WindowHandle>*>(extra)->push_back(child);
    return 1;
}

}  // namespace

uint32_t RepaintFrameMs() {
    constexpr uint32_t k60HzFrameMs = 17;  // 1000 / 60, rounded up
    const uint32_t period = Platform().RefreshPeriodMs();
    return period > 0 ? period : k60HzFrameMs;
}

void RefreshWindow(WindowHandle window, const TCancelToken* cancel) {
    TPlatform& system = Platform();
    // Marked for repainting, frame and children too, but not painted from
    // here: RDW_UPDATENOW and UpdateWindow would wait for every thread that
    // owns one of those windows, however long it hangs.
    system.RedrawWindow(window, nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
    const uint32_t start = system.GetTickCount();
    const auto timeLeft = [&]() -> uint32_t {
        const uint32_t spent = system.GetTickCount() - start;
        return spent < kRepaintWaitMs ? kRepaintWaitMs - spent : 0;
    };
    // An answer finds the thread back in its message loop. That does not mean
    // it has painted: it answers sent messages first, and paints only once
    // its queue holds nothing else.
    if (system.SendMessageTimeoutA(window, WM_NULL, SMTO_ABORTIFHUNG, kAnswerTimeoutMs) != TSendResult::Answered)
        return;
    // So the update regions are watched until they are gone, in short steps:
    // the window's own and those of its visible children, which keep regions
    // of their own (and may be painted by threads of their own).
    std::vector<WindowHandle> painters{window};
    system.EnumChildWindows(window, AddVisibleChild, reinterpret_cast<intptr_t>(&painters));
    const auto leftToPaint = [&] {
        return std::any_of(painters.begin(), painters.end(), [&](WindowHandle w) { return system.GetUpdateRect(w); });
    };
    constexpr uint32_t kStep = 10;
    while (leftToPaint()) {
        const uint32_t left = timeLeft();
        if (left == 0 || WaitUnlessCancelled(cancel, std::min(kStep, left))) return;
    }
    // An empty region does not mean painted either: BeginPaint empties it as
    // a paint starts, and the window may have been erased but not drawn yet.
    // A thread answers a sent message back in its message loop, after its
    // paint handler returned: each painting thread is asked once more.
    std::vector<uint32_t> threads;
    for (WindowHandle w : painters) {
        const uint32_t thread = system.GetWindowThreadProcessId(w);
        if (thread == 0 || std::find(threads.begin(), threads.end(), thread) != threads.end()) continue;
        threads.push_back(thread);
        const uint32_t left = timeLeft();
        if (left == 0 || system.SendMessageTimeoutA(w, WM_NULL, SMTO_ABORTIFHUNG, left) == TSendResult::TimedOut)
            return;
    }
    // What they drew reaches the screen with the compositor's next frame.
    const uint32_t left = timeLeft();
    if (left > 0) WaitUnlessCancelled(cancel, std::min(RepaintFrameMs(), left));
}

bool CaptureRectangle(WindowHandle window, TRect& rect) {
    // The whole screen is every monitor; a window is what the user sees of it.
    if (window == Platform().GetDesktopWindow()) {
        rect = VirtualScreen();
        return true;
    }
    return VisibleBounds(window, rect);
}

TCaptureResult CaptureWindow(WindowHandle window, bool toFile, const std::string& fileName,
                             const std::string& fileFormat, const TDrawItself* drawItself) {
    TCaptureTarget target;
    target.Window = window;
    target.DrawItself = drawItself != nullptr;
    TPictureOutput output;
    output.Destination = toFile ? TDestination::File : TDestination::Clipboard;
    output.FileName = fileName;
    output.Format = fileFormat;
    TDelivered delivered;
    return Capture(target, output, delivered, drawItself != nullptr ? *drawItself : TDrawItself{});
}

TCaptureResult Capture(const TCaptureTarget& target, const TPictureOutput& output, TDelivered& delivered,
                       const TDrawItself& drawItself) {
    if (target.Select != nullptr) return CaptureSelection(target, output, delivered);
    TPlatform& system = Platform();
    const WindowHandle window = target.Window;
    bool answers = true;
    if (window != 0) {
        if (!system.IsWindow(window)) return TCaptureResult::WindowClosed;
        // The whole screen is copied as it is shown: a repaint of the desktop
        // would wait on every program that has a window.
        if (window != system.GetDesktopWindow()) {
            // A minimized window shows nothing but its taskbar button.
            if (system.IsIconic(window)) return TCaptureResult::WindowMinimized;
            // A window that keeps out of screen copies would come out black
            // (or as what lies behind it) and pass for its picture.
            if (WindowProtected(window)) return TCaptureResult::WindowProtected;
            // A window whose thread does not answer is copied as the screen shows it.
            answers = !WindowHangs(window);
            if (answers) RefreshWindow(window, target.Cancel);
            PG_PHASE("window refreshed");
        }
    }

    // A window that closed after the test above is treated like one that was
    // already gone.
    TRect rect;
    if (!TargetRectangle(target, rect)) return TCaptureResult::WindowClosed;
    // Nothing outside the virtual screen's bounding box is copied, so a
    // rectangle of the screen is cut to it before its picture is allocated
    // (gaps between monitors inside it stay black). A window that draws
    // itself keeps its off-screen parts, but is at most as wide and as high
    // as that box: a window larger than every monitor together is no
    // picture anybody reads.
    const TRect screen = VirtualScreen();
    if (window == 0) {
        rect = Intersection(rect, screen);
    } else if (target.DrawItself && window != system.GetDesktopWindow()) {
        rect.Right = static_cast<int32_t>(
            std::min<int64_t>(rect.Right, int64_t{rect.Left} + (int64_t{screen.Right} - screen.Left)));
        rect.Bottom = static_cast<int32_t>(
            std::min<int64_t>(rect.Bottom, int64_t{rect.Top} + (int64_t{screen.Bottom} - screen.Top)));
    }
    const int64_t width = int64_t{rect.Right} - rect.Left;
    const int64_t height = int64_t{rect.Bottom} - rect.Top;
    // No picture can be made of an empty rectangle (a PNG of width 0 is not
    // a valid file); reporting beats writing a broken file.
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
        throw EInvalidGraphicOperation("Window rectangle is empty, nothing to capture");

    return TakePicture(target, rect, answers, output, delivered, drawItself);
}

uint32_t SettleStepMs(uint32_t settleMs) { return std::clamp<uint32_t>(settleMs / 4, 10, 100); }

bool SamePixels(const TBitmap& a, const TBitmap& b) {
    const int bits = a.BitsPerPixel();
    if (a.Width() != b.Width() || a.Height() != b.Height() || bits != b.BitsPerPixel() ||
        a.PixelFormat() != b.PixelFormat())
        return false;
    for (int32_t y = 0; y < a.Height(); ++y)
        if (!SameRow(a.ScanLine(y), b.ScanLine(y), a.Width(), bits)) return false;
    return true;
}

bool TPictureMemory::SameAsLast(const TBitmap& picture) {
    const int bits = picture.BitsPerPixel();
    const int32_t width = picture.Width(), height = picture.Height();
    const size_t rowBytes = (static_cast<size_t>(width) * static_cast<size_t>(bits) + 7) / 8;
    if (holds_ && width == width_ && height == height_ && bits == bits_) {
        bool same = true;
        for (int32_t y = 0; y < height && same; ++y)
            same = SameRow(picture.ScanLine(y), rows_.data() + static_cast<size_t>(y) * rowBytes, width, bits);
        if (same) return true;
    }
    // The picture's own memory holds it already, so its size fits in memory;
    // the buffer keeps its room for the next picture of the same size.
    rows_.resize(rowBytes * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(rows_.data() + static_cast<size_t>(y) * rowBytes, picture.ScanLine(y), rowBytes);
    holds_ = true;
    width_ = width;
    height_ = height;
    bits_ = bits;
    return false;
}

}  // namespace pg
