#include "utils/Capture.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/Exception.h"
#include "platform/Graphics.h"
#include "platform/OutputStreams.h"
#include "platform/PhaseTiming.h"
#include "platform/SafeFile.h"
#include "Encoders/Encoders.h"
#include "utils/Cursor.h"
#include "utils/Monitors.h"
#include "utils/PictureFormats.h"
#include "utils/Scale.h"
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
    // The handle is given away here: when the clipboard does not take it,
    // SetAsHandle frees it before it raises.
    Clipboard().SetAsHandle(format, data);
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
// asks to stop. Both times count from a copy's end, so a settle time as
// long as the limit can be met: the last comparison before the limit
// counts, however long the first copy took. latest holds the first copy
// when it is called and the last one when it returns, the picture;
// previous, a bitmap like it, takes the copy before. Two bitmaps serve every step: nothing is allocated per copy.
TSettled Settle(std::unique_ptr<TBitmap>& latest, std::unique_ptr<TBitmap>& previous, uint32_t settleMs,
                uint32_t start, const std::function<void(TBitmap&)>& copy) {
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
        if (system.WaitUnlessInterrupted(wait)) break;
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

// Takes the picture of rect for the target, makes it smaller when the output
// asks for it, and delivers it. The window draws itself when asked to and able
// to (answers: its thread answered the probe); else the screen is copied once
// (or, with a settle time, until its pixels stay the same), into the picture
// that is delivered or resampled. The cursor goes on top of the copy, before
// any resampling. A picture the same as the last one kept ("-changed") is not
// delivered (Unchanged); TooLarge when the output's MaxBytes cannot be met.
TCaptureResult TakePicture(const TCaptureTarget& target, const TRect& rect, bool answers, const TPictureOutput& output,
                           TDelivered& delivered, const TDrawItself& drawItself) {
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
    const TDrawItself fallbackOnce{[&] {
        if (!toldFallback && drawItself.ScreenFallback) drawItself.ScreenFallback();
        toldFallback = true;
    }};
    const auto fill = [&](TBitmap& picture) {
        if (target.DrawItself && target.Window != 0) {
            // PrintWindow waits for the window's thread; one that did not
            // answer the probe would hold the capture as long as it hangs.
            if (!answers) {
                fallbackOnce.ScreenFallback();
            } else if (DrawWindowItself(target.Window, rect, picture, fallbackOnce)) {
                return;
            }
        }
        CopyScreenArea(picture, rect, VirtualScreen());
    };
    // The picture's moment: the copy (or the drawing) that made it.
    const auto take = [&](TBitmap& picture) {
        fill(picture);
        delivered.Time = Platform().GetSystemTime();
    };
    // On the copy that is the picture only: settling compares what the screen shows.
    const auto addCursor = [&](TBitmap& picture) {
        if (target.Cursor)
            delivered.CursorDrawn = DrawCursor(picture, rect, delivered.CursorX, delivered.CursorY);
    };
    const TEncoding encoding = EncodingOf(output, format);
    // The picture that is delivered: the format's own, which writes itself;
    // the clipboard takes a plain bitmap at the screen's depth.
    const auto newPicture = [&]() -> std::unique_ptr<TBitmap> {
        return format != nullptr ? format->NewPicture(encoding) : std::make_unique<TBitmap>();
    };

    // The screen is copied straight into the picture that is delivered when
    // it keeps its size (and, to be fitted, is in a layout that can be
    // resampled), else into a 32-bit copy that is resampled.
    bool direct = !scaled;
    std::unique_ptr<TBitmap> copy;
    if (direct) {
        copy = newPicture();
        copy->SetSize(width, height);
        if (fitted && !Resampled(*copy)) {
            copy.reset();
            direct = false;
        }
    }
    const auto newCopy = [&]() -> std::unique_ptr<TBitmap> {
        std::unique_ptr<TBitmap> bitmap;
        if (direct) {
            bitmap = newPicture();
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
        delivered.Settle = Settle(copy, previous, target.SettleMs, start, take);
    }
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

}  // namespace

void RefreshWindow(WindowHandle window) {
    TPlatform& system = Platform();
    // Marked for repainting, frame and children too, but not painted from
    // here: RDW_UPDATENOW and UpdateWindow would wait for every thread that
    // owns one of those windows, however long it hangs.
    system.RedrawWindow(window, nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
    // An answer finds the thread back in its message loop. That does not mean
    // it has painted: it answers sent messages first, and paints only once
    // its queue holds nothing else. So the window's update region is watched
    // until it is gone, in short steps and for a bounded time.
    const uint32_t start = system.GetTickCount();
    if (system.SendMessageTimeoutA(window, WM_NULL, SMTO_ABORTIFHUNG, kAnswerTimeoutMs) != TSendResult::Answered)
        return;
    constexpr uint32_t kStep = 10;
    while (system.GetUpdateRect(window) && system.GetTickCount() - start < kRepaintWaitMs) system.Sleep(kStep);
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
            if (answers) RefreshWindow(window);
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
