// "-select": what a person's mouse and keys on the frozen screen mean. The
// overlay (TPlatform::RunSelectionOverlay) only draws and forwards input;
// these rules decide:
//   - a drag (the button moved kDragThreshold pixels or more while down)
//     selects the rectangle from where it went down to where it is, both
//     pixels included; letting go takes it;
//   - a click without a drag takes the window under the cursor (the topmost
//     of those the screen showed at the moment of the copy), its rectangle
//     as the capture of that window would take it; a click where no window
//     is does nothing;
//   - while no button is down, the window under the cursor is shown bright
//     (what a click would take);
//   - the right button or Esc cancels; Enter takes the rectangle being
//     dragged, and without one the monitor under the cursor;
//   - while dragging, an arrow key moves the rectangle by a pixel, with Shift
//     it moves its right or bottom edge (at least one pixel stays);
//   - the time-out, the caller's cancel token and Ctrl+C end it on the next tick.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Cancel.h"
#include "platform/SelectionOverlay.h"
#include "platform/System.h"

namespace pg {

// How far the mouse must move with the button down before a click becomes a
// drag: the system's default drag rectangle (SM_CXDRAG, SM_CYDRAG) is 4.
constexpr int32_t kDragThreshold = 4;

// How long a selection waits for the person by default, and at most.
constexpr uint32_t kDefaultSelectWaitMs = 120000;
constexpr uint32_t kMaxSelectWaitMs = 600000;

// A window the person may click: the handle, where it lies on the screen
// (what the cursor is tested against) and the rectangle a click takes.
struct TSelectableWindow {
    WindowHandle Handle = 0;
    TRect Bounds;
    TRect Taken;
};

// A monitor: where it lies and its effective DPI.
struct TSelectableMonitor {
    TRect Rect;
    uint32_t Dpi = 96;
};

enum class TSelectionEnd : uint8_t {
    Open,         // not ended yet
    Selected,     // Rect (and Window when a window was clicked)
    Cancelled,    // Esc or the right button
    TimedOut,     // nothing chosen in time
    Withdrawn,    // the caller's cancel token was set
    Interrupted,  // Ctrl+C or the console closing
};

struct TSelectionSetup {
    TRect Screen;                             // the virtual screen
    std::vector<TSelectableMonitor> Monitors;
    std::vector<TSelectableWindow> Windows;   // topmost first
    uint32_t Start = 0;                       // GetTickCount when the overlay went up
    uint32_t TimeoutMs = kDefaultSelectWaitMs;
    const TCancelToken* Cancel = nullptr;
    std::function<void(bool foreground)> Shown;  // told when the overlay is up; may be empty
};

class TSelection final : public TOverlaySink {
public:
    explicit TSelection(TSelectionSetup setup);

    void Shown(bool foreground) override;
    bool Feed(const TOverlayEvent& event) override;
    TOverlayView View() const override;

    TSelectionEnd End() const { return end_; }
    // What was selected (End() == Selected); Window 0 for a rectangle.
    const TRect& Rect() const { return rect_; }
    WindowHandle Window() const { return window_; }
    // Whether the overlay had the foreground when it came up.
    bool Foreground() const { return foreground_; }

private:
    const TSelectableWindow* WindowAt(int32_t x, int32_t y) const;
    const TSelectableMonitor* MonitorAt(int32_t x, int32_t y) const;
    TRect Dragged() const;
    void Finish(TSelectionEnd end, const TRect& rect = {}, WindowHandle window = 0);

    TSelectionSetup setup_;
    TSelectionEnd end_ = TSelectionEnd::Open;
    TRect rect_;
    WindowHandle window_ = 0;
    bool foreground_ = false;
    int32_t x_ = 0, y_ = 0;             // the cursor
    bool down_ = false;                 // the left button is down
    bool dragging_ = false;
    int32_t anchorX_ = 0, anchorY_ = 0; // where it went down
    int32_t moveX_ = 0, moveY_ = 0;     // arrows: the rectangle moved by
    int32_t growX_ = 0, growY_ = 0;     // Shift+arrows: its right and bottom edges moved by
};

// "X,Y,W,H" as -rect takes it.
std::string RectText(const TRect& rect);

}  // namespace pg
