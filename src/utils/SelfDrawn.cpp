#include "utils/SelfDrawn.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>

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

// How often the wait for a drawing looks whether it has returned.
constexpr uint32_t kDrawWaitStepMs = 10;

// One PrintWindow call on a worker, and what the worker draws into. The
// caller makes it and waits for it; when it stops waiting, the worker is
// the only one left to use the bitmap, and frees it once the call returns.
struct TDrawing {
    enum : int { Running, Returned, LeftBehind };
    std::atomic<int> State{Running};
    WindowHandle Window = 0;
    std::unique_ptr<TBitmap> Canvas;
    DCHandle DC = 0;
    bool Drawn = false;  // the call's answer, written before State leaves Running
};

// The drawings left behind, by window. Only the capturing thread reads and
// changes the map; a worker changes nothing but its drawing's State. The
// worker's task holds its drawing: once that is gone, so is the worker.
std::map<WindowHandle, std::weak_ptr<TDrawing>>& LeftBehindDrawings() {
    static std::map<WindowHandle, std::weak_ptr<TDrawing>> drawings;
    return drawings;
}

// Forgets the drawings left behind that have returned since.
void ForgetReturned() {
    auto& drawings = LeftBehindDrawings();
    for (auto it = drawings.begin(); it != drawings.end();) {
        const std::shared_ptr<TDrawing> drawing = it->second.lock();
        if (drawing == nullptr || drawing->State.load(std::memory_order_acquire) == TDrawing::Returned)
            it = drawings.erase(it);
        else
            ++it;
    }
}

void DrawOnWorker(TPlatform& system, TDrawing& drawing) {
    drawing.Drawn = system.PrintWindow(drawing.Window, drawing.DC, PW_RENDERFULLCONTENT);
    int running = TDrawing::Running;
    if (drawing.State.compare_exchange_strong(running, TDrawing::Returned, std::memory_order_acq_rel)) return;
    // Nobody waits for the picture any more: its memory and device context
    // go now, on this thread.
    drawing.Canvas.reset();
    drawing.State.store(TDrawing::Returned, std::memory_order_release);
}

// Waits at most kDrawItselfLimitMs for the drawing to return; true when it
// did. Otherwise (also when the wait is cancelled) it is left behind: the
// caller will not touch it again.
bool AwaitDrawing(const std::shared_ptr<TDrawing>& drawing, const TCancelToken* cancel) {
    TPlatform& system = Platform();
    // Leaves the drawing behind unless it has returned, however the wait ends.
    struct TLeaver {
        const std::shared_ptr<TDrawing>& Drawing;
        bool Returned = false;
        ~TLeaver() {
            int running = TDrawing::Running;
            if (Returned || !Drawing->State.compare_exchange_strong(running, TDrawing::LeftBehind,
                                                                    std::memory_order_acq_rel))
                return;
            LeftBehindDrawings()[Drawing->Window] = Drawing;
        }
    } leaver{drawing};
    const uint32_t start = system.GetTickCount();
    for (;;) {
        if (drawing->State.load(std::memory_order_acquire) != TDrawing::Running) return leaver.Returned = true;
        const uint32_t waited = system.GetTickCount() - start;
        if (waited >= kDrawItselfLimitMs) return false;
        const uint32_t step = std::min(kDrawWaitStepMs, kDrawItselfLimitMs - waited);
        // An interrupt ends the run once this picture is taken; the wait for
        // the window stays as long as it would be without one.
        if (WaitUnlessCancelled(cancel, step)) system.Sleep(step);
    }
}

}  // namespace

size_t DrawingsLeftBehind() {
    ForgetReturned();
    return LeftBehindDrawings().size();
}

// PrintWindow paints the whole window rectangle from its top-left corner. The
// capture's rectangle can be smaller (the compositor's frame bounds leave out
// the invisible resize borders), so the window draws into a bitmap of its
// full size and the visible part is cut out of it.
TSelfDrawn DrawWindowItself(WindowHandle window, const TRect& shown, TBitmap& bitmap, const TCancelToken* cancel) {
    TPlatform& system = Platform();
    // The desktop is the screen itself; nothing to ask it and nothing to say.
    if (window == system.GetDesktopWindow()) return TSelfDrawn::NotAsked;
    ForgetReturned();
    if (LeftBehindDrawings().count(window) != 0) return TSelfDrawn::StillDrawing;
    // Rows of fewer than 8 bits per pixel cannot be cut at a pixel's byte.
    const int bits = bitmap.BitsPerPixel();
    if (bits < 8) return TSelfDrawn::Failed;

    TRect whole;
    if (!system.GetWindowRect(window, whole) || !SameRect(Intersection(whole, shown), shown)) whole = shown;
    auto drawing = std::make_shared<TDrawing>();
    drawing->Window = window;
    drawing->Canvas = std::make_unique<TBitmap>();
    drawing->Canvas->SetPixelFormat(bitmap.PixelFormat());
    drawing->Canvas->SetSize(whole.Right - whole.Left, whole.Bottom - whole.Top);
    drawing->DC = drawing->Canvas->Canvas().Handle();
    TPlatform* const worker = &system;
    if (!system.StartDetachedThread([drawing, worker] { DrawOnWorker(*worker, *drawing); })) return TSelfDrawn::Failed;
    if (!AwaitDrawing(drawing, cancel)) return TSelfDrawn::TooSlow;
    if (!drawing->Drawn) return TSelfDrawn::Failed;

    const size_t pixelBytes = static_cast<size_t>(bits / 8);
    const size_t offset = static_cast<size_t>(shown.Left - whole.Left) * pixelBytes;
    const size_t length = static_cast<size_t>(bitmap.Width()) * pixelBytes;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        std::memcpy(bitmap.ScanLine(y), drawing->Canvas->ScanLine(y + shown.Top - whole.Top) + offset, length);
    // A window that draws nothing (a failed call, a window whose pixels the
    // GPU composes, another process's window where WM_PRINT goes nowhere)
    // leaves the zero-filled bitmap black: the screen is the better picture.
    return EntirelyBlack(bitmap) ? TSelfDrawn::Failed : TSelfDrawn::Drawn;
}

}  // namespace pg
