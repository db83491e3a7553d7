// The selection overlay of the fake desktop: no window, the person's input
// replayed from a script, and a record of what the overlay was given and
// asked to draw.
#include <cstring>

#include "platform/fake/FakePlatform.h"

namespace pg::fake {

TOverlayResult TFakePlatform::RunSelectionOverlay(const TOverlayRequest& request, TOverlaySink& sink) {
    const TRect& r = request.Screen;
    Log("RunSelectionOverlay(" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," +
                    std::to_string(r.Right) + "," + std::to_string(r.Bottom) + "," + request.Prompt + ")");
    if (SelectionBusy) return TOverlayResult::Busy;
    const size_t rows = static_cast<size_t>(r.Bottom - r.Top);
    SelectionPixels.assign(request.Bits, request.Bits + rows * static_cast<size_t>(request.Stride));
    SelectionViews.clear();
    sink.Shown(OverlayGetsForeground);
    // The clock moves by the time before each event; a Ctrl+C due meanwhile
    // reaches the handler as the system would deliver it.
    const auto advance = [this](uint32_t milliseconds) {
        SetClock(Clock + milliseconds);
        RunDueActions();
        if (Clock >= InterruptAt) {
            InterruptAt = UINT32_MAX;
            RaiseInterrupt(false);
        }
    };
    const auto feed = [&](TOverlayEvent event) {
        event.Time = Clock;
        const bool ended = sink.Feed(event);
        SelectionViews.push_back(sink.View());
        return ended;
    };
    for (const TOverlayEvent& scripted : SelectionScript) {
        advance(scripted.Time);
        if (scripted.Kind == TOverlayEvent::TKind::Key && !OverlayGetsForeground) continue;
        if (feed(scripted)) return TOverlayResult::Ended;
    }
    for (;;) {
        advance(kOverlayTickMs);
        TOverlayEvent tick;
        tick.Kind = TOverlayEvent::TKind::Tick;
        if (feed(tick)) return TOverlayResult::Ended;
    }
}

}  // namespace pg::fake
