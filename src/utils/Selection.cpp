/*
 * Turns the overlay's stream of events into one outcome: a rectangle, or the reason there is none.
 * Feed keeps the cursor, the button state and the arrow offsets, and the first call of Finish
 * settles the result, after which further events change nothing. Dragged works the rectangle out
 * afresh from that state, so what View shows and what a release or Enter takes come from the same
 * calculation. The time-out, the cancel token and an interrupt are looked at on ticks only, so the
 * selection needs a steady supply of them.
 */
#include "utils/Selection.h"

#include <algorithm>
#include <cstdlib>

#include "platform/Interrupt.h"

namespace pg {

namespace {

// Right and bottom edges are outside, so two rectangles that touch never both hold a pixel.
bool Holds(const TRect& rect, int32_t x, int32_t y) {
    return x >= rect.Left && x < rect.Right && y >= rect.Top && y < rect.Bottom;
}

}  // namespace

// The edges become a size: {10, 20, 110, 70} gives "10,20,100,50".
std::string RectText(const TRect& rect) {
    return std::to_string(rect.Left) + "," + std::to_string(rect.Top) + "," + std::to_string(rect.Right - rect.Left) +
           "," + std::to_string(rect.Bottom - rect.Top);
}

TSelection::TSelection(TSelectionSetup setup) : setup_(std::move(setup)) {}

void TSelection::Shown(bool foreground) {
    foreground_ = foreground;
    if (setup_.Shown) setup_.Shown(foreground);
}

const TSelectableWindow* TSelection::WindowAt(int32_t x, int32_t y) const {
    // The list is topmost first, so the first hit is the window the person sees there.
    for (const TSelectableWindow& window : setup_.Windows)
        if (Holds(window.Bounds, x, y)) return &window;
    return nullptr;
}

// The monitor holding the point, else the nearest one (as MonitorFromPoint
// with MONITOR_DEFAULTTONEAREST picks it); null without monitors.
const TSelectableMonitor* TSelection::MonitorAt(int32_t x, int32_t y) const {
    std::vector<TRect> rects;
    for (const TSelectableMonitor& monitor : setup_.Monitors) rects.push_back(monitor.Rect);
    if (rects.empty()) return nullptr;
    // The point is passed as a rectangle of one pixel; rects keeps the order of Monitors, so the
    // index fits both.
    return &setup_.Monitors[static_cast<size_t>(MonitorIndexOf(TRect{x, y, x + 1, y + 1}, rects))];
}

// From the pixel where the button went down to the one under the cursor,
// both included, moved and resized by the arrows, kept on the screen.
TRect TSelection::Dragged() const {
    // The edges are exclusive, hence the + 1: from 10 to 14 gives 10..15, five pixels, in either
    // direction of the drag.
    TRect rect{std::min(anchorX_, x_), std::min(anchorY_, y_), std::max(anchorX_, x_) + 1, std::max(anchorY_, y_) + 1};
    rect.Left += moveX_;
    rect.Right += moveX_;
    rect.Top += moveY_;
    rect.Bottom += moveY_;
    // Growth comes after the move and stops one pixel from the left or top edge, however far it is
    // negative.
    rect.Right = std::max(rect.Left + 1, rect.Right + growX_);
    rect.Bottom = std::max(rect.Top + 1, rect.Bottom + growY_);
    const TRect shown = Intersection(rect, setup_.Screen);
    return IsEmptyRect(shown) ? TRect{} : shown;
}

void TSelection::Finish(TSelectionEnd end, const TRect& rect, WindowHandle window) {
    end_ = end;
    rect_ = rect;
    window_ = window;
}

bool TSelection::Feed(const TOverlayEvent& event) {
    if (end_ != TSelectionEnd::Open) return true;
    using TKind = TOverlayEvent::TKind;
    switch (event.Kind) {
        case TKind::Tick:
            // When several hold on one tick, the cancel token wins over the interrupt, and that
            // over the time-out.
            if (setup_.Cancel != nullptr && setup_.Cancel->Cancelled())
                Finish(TSelectionEnd::Withdrawn);
            else if (InterruptRequested())
                Finish(TSelectionEnd::Interrupted);
            else if (event.Time - setup_.Start >= setup_.TimeoutMs)
                Finish(TSelectionEnd::TimedOut);
            break;
        case TKind::Move:
        case TKind::LeftDown:
        case TKind::LeftUp:
            // The release updates the position too, so a drag counts even when no move came before
            // it.
            x_ = event.X;
            y_ = event.Y;
            if (event.Kind == TKind::LeftDown) {
                down_ = true;
                dragging_ = false;
                anchorX_ = x_;
                anchorY_ = y_;
                // Offsets left from an earlier drag would shift the new rectangle.
                moveX_ = moveY_ = growX_ = growY_ = 0;
                break;
            }
            if (!down_) break;
            // Measured on each axis alone: 3 and 3 is still a click, 4 and 0 a drag. Once set it
            // stays, even if the cursor returns to the anchor.
            if (!dragging_ && (std::abs(x_ - anchorX_) >= kDragThreshold || std::abs(y_ - anchorY_) >= kDragThreshold))
                dragging_ = true;
            if (event.Kind == TKind::LeftUp) {
                down_ = false;
                if (dragging_) {
                    const TRect rect = Dragged();
                    if (!IsEmptyRect(rect)) Finish(TSelectionEnd::Selected, rect);
                    dragging_ = false;
                } else if (const TSelectableWindow* window = WindowAt(anchorX_, anchorY_)) {
                    // The clipped rectangle only tells whether any of the window is on the screen;
                    // the result is the unclipped one.
                    const TRect taken = Intersection(window->Taken, setup_.Screen);
                    if (!IsEmptyRect(taken)) Finish(TSelectionEnd::Selected, window->Taken, window->Handle);
                }
            }
            break;
        case TKind::RightDown: Finish(TSelectionEnd::Cancelled); break;
        case TKind::Key:
            switch (event.Key) {
                case TOverlayKey::Escape: Finish(TSelectionEnd::Cancelled); break;
                case TOverlayKey::Enter:
                    if (dragging_) {
                        if (const TRect rect = Dragged(); !IsEmptyRect(rect)) Finish(TSelectionEnd::Selected, rect);
                    } else if (const TSelectableMonitor* monitor = MonitorAt(x_, y_)) {
                        Finish(TSelectionEnd::Selected, monitor->Rect);
                    }
                    break;
                case TOverlayKey::Left:
                case TOverlayKey::Right:
                case TOverlayKey::Up:
                case TOverlayKey::Down: {
                    if (!dragging_) break;
                    const int32_t dx = event.Key == TOverlayKey::Left ? -1 : event.Key == TOverlayKey::Right ? 1 : 0;
                    const int32_t dy = event.Key == TOverlayKey::Up ? -1 : event.Key == TOverlayKey::Down ? 1 : 0;
                    const TRect before = Dragged();
                    (event.Shift ? growX_ : moveX_) += dx;
                    (event.Shift ? growY_ : moveY_) += dy;
                    // A move that would push the rectangle off the screen, or
                    // shrink it below a pixel, is not made.
                    const TRect after = Dragged();
                    // Clipping at the screen's edge shows as a lost pixel: 1820..1920 moved right
                    // on a screen ending at 1920 becomes 1821..1920, so the step is undone.
                    const bool kept = !IsEmptyRect(after) &&
                                      (event.Shift || (after.Right - after.Left == before.Right - before.Left &&
                                                       after.Bottom - after.Top == before.Bottom - before.Top));
                    // Undoing a step without effect keeps hidden offsets from piling up, which
                    // opposite presses would have to work off first.
                    const bool changed = !SameRect(after, before);
                    if (!kept || !changed) {
                        (event.Shift ? growX_ : moveX_) -= dx;
                        (event.Shift ? growY_ : moveY_) -= dy;
                    }
                    break;
                }
            }
            break;
    }
    return end_ != TSelectionEnd::Open;
}

TOverlayView TSelection::View() const {
    TOverlayView view;
    view.CursorX = x_;
    view.CursorY = y_;
    if (const TSelectableMonitor* monitor = MonitorAt(x_, y_)) view.Dpi = monitor->Dpi;
    // Until a press becomes a drag, the window under the anchor stays bright, as that is the one a
    // release takes.
    if (dragging_) {
        view.Bright = Dragged();
        view.HasBright = !IsEmptyRect(view.Bright);
        if (view.HasBright) view.Label = RectText(view.Bright);
    } else if (const TSelectableWindow* window = WindowAt(down_ ? anchorX_ : x_, down_ ? anchorY_ : y_)) {
        // What a click takes.
        view.Bright = Intersection(window->Taken, setup_.Screen);
        view.HasBright = !IsEmptyRect(view.Bright);
    }
    return view;
}

}  // namespace pg
