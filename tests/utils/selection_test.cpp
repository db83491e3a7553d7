// The rules of "-select" as a state machine fed with the overlay's events:
// drags, clicks on windows (their visible bounds or client areas), the keys,
// the time-out, the caller's cancel token and Ctrl+C, on a virtual screen of
// several monitors with negative coordinates and different DPIs. No window
// is involved: the overlay only forwards these events.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/Interrupt.h"
#include "utils/Selection.h"

namespace pg {
namespace {

using TKind = TOverlayEvent::TKind;

// Two monitors: a 150 % one left of the primary (negative coordinates), the
// primary at 100 %.
const TRect kLeftMonitor{-1920, -200, 0, 880};
const TRect kPrimary{0, 0, 1280, 1024};
// The bounding box of both monitors: left and top come from the left one, right and bottom from
// the primary. It also covers spots that no monitor shows, such as x below 0 with y from 880 to
// 1023.
const TRect kScreen{-1920, -200, 1280, 1024};
// The values only have to differ from each other and from 0, which stands for "no window" in the
// expected results.
constexpr WindowHandle kBack = 0x100, kFront = 0x200, kLeftWindow = 0x300;

TOverlayEvent Mouse(TKind kind, int32_t x, int32_t y) {
    TOverlayEvent event;
    event.Kind = kind;
    event.X = x;
    event.Y = y;
    return event;
}
// A key event sets no position, so whatever depends on the cursor, such as Enter choosing a
// monitor, has to use the position of an earlier mouse event.
TOverlayEvent Key(TOverlayKey key, bool shift = false) {
    TOverlayEvent event;
    event.Kind = TKind::Key;
    event.Key = key;
    event.Shift = shift;
    return event;
}
// The time is a reading of the same clock as the setup's Start, not the time elapsed since then.
TOverlayEvent Tick(uint32_t time) {
    TOverlayEvent event;
    event.Kind = TKind::Tick;
    event.Time = time;
    return event;
}
// Hovers at the start, presses there, passes the midpoint and releases on the end pixel. For
// (10,20) to (109,69) the midpoint is (59,44); its rounding does not matter, since the last move
// sets the corner.
std::vector<TOverlayEvent> Drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return {Mouse(TKind::Move, x0, y0), Mouse(TKind::LeftDown, x0, y0), Mouse(TKind::Move, (x0 + x1) / 2, (y0 + y1) / 2),
            Mouse(TKind::Move, x1, y1), Mouse(TKind::LeftUp, x1, y1)};
}
// The release lands one pixel right of and two below the press, so a click has to tolerate a small
// slip of the hand. The press is element 1, which the cancel test picks out by index.
std::vector<TOverlayEvent> Click(int32_t x, int32_t y) {
    return {Mouse(TKind::Move, x, y), Mouse(TKind::LeftDown, x, y), Mouse(TKind::LeftUp, x + 1, y + 2)};
}
std::vector<TOverlayEvent> Join(std::vector<std::vector<TOverlayEvent>> parts) {
    std::vector<TOverlayEvent> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Cancel and Shown are left for the tests that need them. The primary comes first in Monitors
// although it lies to the right, so the order of that list says nothing about position.
TSelectionSetup TwoMonitors(bool clientArea = false) {
    TSelectionSetup setup;
    setup.Screen = kScreen;
    setup.Monitors = {{kPrimary, 96}, {kLeftMonitor, 144}};
    // Topmost first: the front window overlaps the back one.
    const auto window = [clientArea](WindowHandle handle, TRect bounds) {
        // Insets of 8 pixels at the sides and bottom and 31 at the top: the front window
        // (300,200)-(700,500) gets the client area (308,231)-(692,492).
        TRect client{bounds.Left + 8, bounds.Top + 31, bounds.Right - 8, bounds.Bottom - 8};
        return TSelectableWindow{handle, bounds, clientArea ? client : bounds};
    };
    // The front window lies wholly inside the back one, so a point such as (400,300) is in both
    // and only the order of the list decides between them.
    setup.Windows = {window(kFront, {300, 200, 700, 500}), window(kBack, {100, 100, 900, 800}),
                     window(kLeftWindow, {-1800, -150, -1000, 400})};
    // A start other than 0 shows that the time-out counts from Start: it is due at 1000 + 120000 =
    // 121000, and the tick at 120999 must still leave the selection open.
    setup.Start = 1000;
    setup.TimeoutMs = 120000;
    return setup;
}

// One run: the events in order and the end they lead to. Rect and Window are compared only when
// End is Selected; Window stays 0 where a drag or a whole monitor is taken.
struct TCase {
    const char* Name;
    std::vector<TOverlayEvent> Events;
    TSelectionEnd End;
    TRect Rect = {};
    WindowHandle Window = 0;
    bool ClientArea = false;
};

TEST(SelectionRules, EventSequencesEndAsThePersonMeant) {
    // Rectangles exclude their right and bottom edges, while a drag includes both corner pixels: x
    // from 10 to 109 gives 10 to 110, 100 pixels wide. Ten Shift+Left presses on a rectangle 5
    // pixels wide stop at width 1 after four. In the arrow case, two Rights and one Up turn
    // (10,20)-(30,40) into (12,19)-(32,39), and a release on the unchanged cursor position must
    // not undo that.
    const TCase cases[] = {
        {"drag down-right: both corner pixels included", Drag(10, 20, 109, 69), TSelectionEnd::Selected, {10, 20, 110, 70}},
        {"drag up-left gives the same rectangle", Drag(109, 69, 10, 20), TSelectionEnd::Selected, {10, 20, 110, 70}},
        {"drag across two monitors, negative coordinates", Drag(-50, -100, 49, 99), TSelectionEnd::Selected,
         {-50, -100, 50, 100}},
        {"drag off the screen is cut to it", Drag(1200, 1000, 1500, 1300), TSelectionEnd::Selected,
         {1200, 1000, 1280, 1024}},
        {"click takes the topmost window under the cursor", Click(400, 300), TSelectionEnd::Selected,
         {300, 200, 700, 500}, kFront},
        {"click beside it takes the window behind", Click(150, 700), TSelectionEnd::Selected, {100, 100, 900, 800}, kBack},
        {"click on the left monitor", Click(-1500, 0), TSelectionEnd::Selected, {-1800, -150, -1000, 400}, kLeftWindow},
        {"click with -client takes the client area", Click(400, 300), TSelectionEnd::Selected, {308, 231, 692, 492},
         kFront, true},
        {"a move under the drag threshold is a click",
         {Mouse(TKind::LeftDown, 400, 300), Mouse(TKind::Move, 403, 303), Mouse(TKind::LeftUp, 403, 303)},
         TSelectionEnd::Selected, {300, 200, 700, 500}, kFront},
        {"click where no window is does nothing; Esc then cancels", Join({Click(1000, 900), {Key(TOverlayKey::Escape)}}),
         TSelectionEnd::Cancelled},
        {"Esc cancels mid-drag", Join({{Mouse(TKind::LeftDown, 10, 10), Mouse(TKind::Move, 50, 50)},
                                       {Key(TOverlayKey::Escape)}}),
         TSelectionEnd::Cancelled},
        {"right button cancels", {Mouse(TKind::Move, 400, 300), Mouse(TKind::RightDown, 400, 300)},
         TSelectionEnd::Cancelled},
        {"Enter without a selection: the monitor under the cursor",
         {Mouse(TKind::Move, -10, 500), Key(TOverlayKey::Enter)}, TSelectionEnd::Selected, kLeftMonitor},
        {"Enter without a selection on the primary",
         {Mouse(TKind::Move, 400, 300), Key(TOverlayKey::Enter)}, TSelectionEnd::Selected, kPrimary},
        {"Enter takes the rectangle being dragged",
         {Mouse(TKind::LeftDown, 10, 20), Mouse(TKind::Move, 29, 39), Key(TOverlayKey::Enter)},
         TSelectionEnd::Selected, {10, 20, 30, 40}},
        {"arrows move the dragged rectangle by a pixel",
         {Mouse(TKind::LeftDown, 10, 20), Mouse(TKind::Move, 29, 39), Key(TOverlayKey::Right), Key(TOverlayKey::Right),
          Key(TOverlayKey::Up), Mouse(TKind::LeftUp, 29, 39)},
         TSelectionEnd::Selected, {12, 19, 32, 39}},
        {"Shift+arrows move its right and bottom edges",
         {Mouse(TKind::LeftDown, 10, 20), Mouse(TKind::Move, 29, 39), Key(TOverlayKey::Right, true),
          Key(TOverlayKey::Up, true), Key(TOverlayKey::Up, true), Key(TOverlayKey::Enter)},
         TSelectionEnd::Selected, {10, 20, 31, 38}},
        {"Shift+arrows leave at least one pixel",
         Join({{Mouse(TKind::LeftDown, 10, 20), Mouse(TKind::Move, 14, 24)},
               std::vector<TOverlayEvent>(10, Key(TOverlayKey::Left, true)), {Key(TOverlayKey::Enter)}}),
         TSelectionEnd::Selected, {10, 20, 11, 25}},
        {"an arrow that would push it off the screen is not taken",
         {Mouse(TKind::LeftDown, 1270, 10), Mouse(TKind::Move, 1279, 19), Key(TOverlayKey::Right),
          Key(TOverlayKey::Enter)},
         TSelectionEnd::Selected, {1270, 10, 1280, 20}},
        {"arrows without a drag do nothing", {Mouse(TKind::Move, 400, 300), Key(TOverlayKey::Left), Key(TOverlayKey::Enter)},
         TSelectionEnd::Selected, kPrimary},
        {"the time-out ends it on the tick that reaches it", {Tick(1000 + 119999), Tick(1000 + 120000)},
         TSelectionEnd::TimedOut},
        {"ticks before the time-out do not end it", {Tick(1000 + 50), Tick(1000 + 100)}, TSelectionEnd::Open},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSelection selection(TwoMonitors(c.ClientArea));
        bool ended = false;
        for (const TOverlayEvent& event : c.Events) {
            // Only the last event of a case may end the selection. A failure here leaves the whole
            // test, so the cases after it are not run.
            ASSERT_FALSE(ended) << "an event after the end";
            ended = selection.Feed(event);
        }
        // Feed returns true once the selection has ended, so its last answer has to agree with
        // End(), including for the case that stays open.
        EXPECT_EQ(ended, c.End != TSelectionEnd::Open);
        EXPECT_EQ(selection.End(), c.End);
        if (c.End != TSelectionEnd::Selected) continue;
        EXPECT_TRUE(SameRect(selection.Rect(), c.Rect))
            << RectText(selection.Rect()) << " instead of " << RectText(c.Rect);
        EXPECT_EQ(selection.Window(), c.Window);
    }
}

TEST(SelectionRules, TheViewShowsWhatAClickOrTheDragWouldTakeAndTheCursorsMonitorDpi) {
    TSelection selection(TwoMonitors());
    // This point is inside the back window but left of the front one, so hovering brightens the
    // back window's bounds.
    selection.Feed(Mouse(TKind::Move, 150, 700));
    TOverlayView view = selection.View();
    EXPECT_TRUE(view.HasBright);
    EXPECT_TRUE(SameRect(view.Bright, {100, 100, 900, 800}));
    EXPECT_TRUE(view.Label.empty()) << "no label while only hovering";
    EXPECT_EQ(view.Dpi, 96u);

    selection.Feed(Mouse(TKind::Move, -1500, 0));
    EXPECT_EQ(selection.View().Dpi, 144u) << "the left monitor's scale";
    selection.Feed(Mouse(TKind::LeftDown, -1500, 0));
    // Both corner pixels count: x from -1500 to -1401 is 100 wide and y from 0 to 49 is 50 high,
    // which are the last two numbers of the label.
    selection.Feed(Mouse(TKind::Move, -1401, 49));
    view = selection.View();
    EXPECT_TRUE(SameRect(view.Bright, {-1500, 0, -1400, 50}));
    EXPECT_EQ(view.Label, "-1500,0,100,50") << "X,Y,W,H beside the cursor";
    EXPECT_EQ(view.CursorX, -1401);

    selection.Feed(Mouse(TKind::Move, 1100, 950));  // past the window, onto the primary's empty corner
    selection.Feed(Mouse(TKind::LeftUp, 1100, 950));
    EXPECT_EQ(selection.End(), TSelectionEnd::Selected);
    // The press was on the left window, yet the drag decides: the result runs from the pressed
    // pixel to one past the release at (1100,950), across both monitors.
    EXPECT_TRUE(SameRect(selection.Rect(), {-1500, 0, 1101, 951}));
}

TEST(SelectionRules, TheCallersCancelTokenAndCtrlCEndItOnTheNextTick) {
    {
        // Declared before the selection, which is given its address, so that it is destroyed after
        // it.
        TCancelToken token;
        TSelectionSetup setup = TwoMonitors();
        setup.Cancel = &token;
        TSelection selection(std::move(setup));
        EXPECT_FALSE(selection.Feed(Tick(1100)));
        token.Cancel();
        EXPECT_FALSE(selection.Feed(Mouse(TKind::Move, 5, 5))) << "noticed on the tick, not on input";
        EXPECT_TRUE(selection.Feed(Tick(1150)));
        EXPECT_EQ(selection.End(), TSelectionEnd::Withdrawn);
        // Element 1 is the press. Feed goes on returning true after the end, and a late event must
        // not turn Withdrawn into another result.
        EXPECT_TRUE(selection.Feed(Click(400, 300)[1])) << "nothing is taken after the end";
        EXPECT_EQ(selection.End(), TSelectionEnd::Withdrawn);
    }
    {
        // Done before and after the block, so that an interrupt left by another test cannot end
        // this selection and the one raised here does not reach later tests.
        ForgetInterrupt();
        TSelection selection(TwoMonitors());
        // Has to be in place before HandleInterrupt is called: the interrupt is then only noted,
        // and the selection finds it on its next tick.
        TDeferInterrupts deferred;  // as the capture holds it while the overlay is up
        EXPECT_TRUE(HandleInterrupt(false)) << "Ctrl+C only asks while the overlay is up";
        EXPECT_TRUE(selection.Feed(Tick(1100)));
        EXPECT_EQ(selection.End(), TSelectionEnd::Interrupted);
        ForgetInterrupt();
    }
}

TEST(SelectionRules, ShownReportsWhetherTheOverlayHasTheForeground) {
    // An optional tells a callback that never ran from one that ran with false, the value passed
    // below.
    std::optional<bool> told;
    TSelectionSetup setup = TwoMonitors();
    setup.Shown = [&told](bool foreground) { told = foreground; };
    TSelection selection(std::move(setup));
    selection.Shown(false);
    // Stops the test if the callback did not run, since the next line reads the value.
    ASSERT_TRUE(told.has_value());
    EXPECT_FALSE(*told);
    EXPECT_FALSE(selection.Foreground());
}

}  // namespace
}  // namespace pg
