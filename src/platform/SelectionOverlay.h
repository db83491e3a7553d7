// The window a person selects in: a frozen copy of the whole virtual screen,
// shown over every monitor. The backend only shows it, draws what the sink's
// view says and forwards the mouse, the keys and a steady tick to the sink;
// what the input means (a drag, a click on a window, a key, a time-out) is
// the sink's business (utils/Selection.h), so tests can drive it without a
// window.
#pragma once

#include <cstdint>
#include <string>

#include "platform/System.h"

namespace pg {

// The keys the overlay forwards; others are dropped.
enum class TOverlayKey : uint8_t { Escape, Enter, Left, Right, Up, Down };

struct TOverlayEvent {
    enum class TKind : uint8_t {
        Move,       // the mouse moved to (X, Y)
        LeftDown,   // the left button went down at (X, Y)
        LeftUp,     // ... and up
        RightDown,  // the right button went down at (X, Y)
        Key,        // Key was pressed, Shift held or not
        Tick,       // time passed (about every kOverlayTickMs)
    };
    TKind Kind = TKind::Tick;
    int32_t X = 0, Y = 0;  // screen coordinates, physical pixels
    TOverlayKey Key = TOverlayKey::Escape;
    bool Shift = false;
    uint32_t Time = 0;  // GetTickCount when the event came
};

// How often the backend sends a tick while the overlay is up: the time-out,
// a cancelled call and Ctrl+C are noticed within it.
constexpr uint32_t kOverlayTickMs = 50;

// What the overlay shows now, besides the frozen copy (which it dims
// outside Bright).
struct TOverlayView {
    bool HasBright = false;
    TRect Bright;                // shown undimmed and outlined: the selection, or the window under the cursor
    std::string Label;           // beside the cursor while dragging ("X,Y,W,H"); empty for none
    int32_t CursorX = 0, CursorY = 0;
    uint32_t Dpi = 96;           // of the monitor under the cursor: text is drawn at its scale
};

class TOverlaySink {
public:
    virtual ~TOverlaySink() = default;
    // The overlay is up; foreground: the system gave it the foreground (its
    // keys reach it); without, the mouse alone works.
    virtual void Shown(bool foreground) = 0;
    // One event; true once the selection has ended (made, given up or timed
    // out): the overlay is then taken away.
    virtual bool Feed(const TOverlayEvent& event) = 0;
    virtual TOverlayView View() const = 0;
};

// The frozen copy and the words to show with it.
struct TOverlayRequest {
    const uint8_t* Bits = nullptr;  // 32-bit pixels, rows top-down, of the whole virtual screen
    int32_t Stride = 0;
    TRect Screen;                   // the virtual screen the pixels show
    std::string Prompt;             // UTF-8, shown at the top; empty for none
};

enum class TOverlayResult : uint8_t {
    Ended,       // the sink said the selection ended
    Busy,        // another selection is up (of this or another pixgrab): nothing was shown
    Unavailable, // no overlay could be made
};

}  // namespace pg
