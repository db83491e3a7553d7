// "-select" in whole runs on the fake desktop, the person's input replayed
// by the fake overlay: the screen is copied once and the picture cut from
// that copy whatever changes later; every output as for "-rect"; the ways a
// selection ends without one; the options it refuses; a series after it;
// the server's "select"; and the clipboard's PNG beside its bitmap.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "pixgrab/McpTools.h"
#include "pixgrab/Request.h"
#include "platform/Cancel.h"
#include "support/LibpngReader.h"
#include "pixgrab/ProgramTest.h"

namespace pg {
namespace {

using json = nlohmann::json;
using TKind = TOverlayEvent::TKind;

// Drives selections on the fake desktop: events built by the helpers below go into
// fake.SelectionScript, a run, the server tool's handler or a TRequest then starts the capture,
// and results are read from exit codes, output, files, the clipboard and the fake's call log. The
// script and other fake state must be set before the capture starts, because the call returns only
// when the selection has ended. Changes meant to happen during a selection are queued in
// fake.AtClock under a future clock value. Waits are measured as differences of fake.Clock, since
// it runs on from one run to the next within a test. The window colours differ, so one pixel tells
// which window it came from and whether it was copied before or after the change.
constexpr TColor kBefore = RGB(0x20, 0x80, 0x40);
constexpr TColor kAfter = RGB(0xE0, 0x10, 0x10);
constexpr TColor kOther = RGB(0x10, 0x10, 0xC0);
// A TColor holds red in its lowest byte and green in the next, so kBefore gives 0x20 here and 0x80
// from Green. Bitmap rows store blue first, so code that reads them takes red at offset 2.
constexpr uint8_t Red(TColor c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t Green(TColor c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }

TOverlayEvent Mouse(TKind kind, int32_t x, int32_t y, uint32_t after = 10) {
    TOverlayEvent event;
    event.Kind = kind;
    event.X = x;
    event.Y = y;
    event.Time = after;
    return event;
}
TOverlayEvent Key(TOverlayKey key) {
    TOverlayEvent event;
    event.Kind = TKind::Key;
    event.Key = key;
    event.Time = 10;
    return event;
}
// Both end points belong to the selection, so its size is the difference plus one: Drag(150, 120,
// 159, 129) selects 10 by 10 pixels. The second Move comes while the button is down, which sets
// this apart from a click.
std::vector<TOverlayEvent> Drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return {Mouse(TKind::Move, x0, y0), Mouse(TKind::LeftDown, x0, y0), Mouse(TKind::Move, x1, y1),
            Mouse(TKind::LeftUp, x1, y1)};
}
// Pressed and released on the same pixel with no Move between, which selects the window under the
// point instead of a rectangle.
std::vector<TOverlayEvent> Click(int32_t x, int32_t y) {
    return {Mouse(TKind::Move, x, y), Mouse(TKind::LeftDown, x, y), Mouse(TKind::LeftUp, x, y)};
}

class SelectTest : public ProgramTest {
protected:
    SelectTest() : ProgramTest("select") {}
    void SetUp() override {
        ProgramTest::SetUp();
        front = AddWindow("Front", {100, 80, 300, 230}, kBefore);
        // Screen coordinates, not relative to the window: 192 by 126 pixels inside the 200 by 150
        // window. The unequal margins make a mix-up of the two rectangles show in the numbers.
        fake.Window(front).ClientRect = TRect{104, 100, 296, 226};
        // Lies clear of Front, so neither window hides any of the other.
        AddWindow("Back", {400, 300, 600, 450}, kOther);
        fake.Foreground = front;
    }
    // The window turns red as soon as the overlay is up: a copy made now
    // would show it red.
    void RecolourOnceTheOverlayIsUp() {
        // The key is an absolute clock value, worked out when this is called, so call it just
        // before the run. It relies on the screen copy being made before the clock moves on by 1
        // ms.
        fake.AtClock[fake.Clock + 1] = [this] { fake.Window(front).Color = kAfter; };
    }
    // Standard output must hold one JSON value and nothing else, as parse throws on any other
    // text. Use it only after a run with "-json".
    json Record() const { return json::parse(fake.StdOut); }
    WindowHandle front = 0;
};

TEST_F(SelectTest, ADragIsCutFromTheOneCopyMadeBeforeTheOverlay) {
    RecolourOnceTheOverlayIsUp();
    // x runs from 150 to 349 and y from 120 to 169, so 200 by 50 pixels. Front ends before x =
    // 300, so the picture's columns 0 to 149 show the window and columns 150 to 199 the desktop.
    fake.SelectionScript = Drag(150, 120, 349, 169);  // half on the window, half on the desktop
    ASSERT_EQ(Run("-c -select -tf -ff bmp -fn cut -json"), 0) << fake.StdErr;
    const json record = Record();
    EXPECT_EQ(record["xywh"], json({150, 120, 200, 50}));
    EXPECT_TRUE(record["window"].is_null()) << "a dragged rectangle is no window";
    // Guards the test itself: if the colour had not changed, the pixel checks below would pass for
    // a late copy too.
    EXPECT_EQ(fake.Window(front).Color, kAfter) << "the window did change while the overlay was up";

    TBitmap picture;
    picture.LoadFromFile(dir_.File("cut.bmp"));
    ASSERT_EQ(picture.Width(), 200);
    ASSERT_EQ(picture.Height(), 50);
    const auto at = [&](int32_t x, int32_t y) {
        // Four bytes a pixel in the order blue, green, red, hence the reversed indices in the next
        // line.
        const uint8_t* p = picture.ScanLine(y) + 4 * x;
        return RGB(p[2], p[1], p[0]);
    };
    EXPECT_EQ(at(0, 0), kBefore) << "the frozen copy, not what the screen shows later";
    EXPECT_EQ(at(149, 49), kBefore);
    EXPECT_EQ(at(150, 0), fake.DesktopColor);

    // One copy of the whole virtual screen, before the overlay; none after.
    const std::vector<std::string> copies = support::CallsNamed(fake.Calls, {"BitBlt"}, support::TCallForm::WholeCall);
    ASSERT_EQ(copies.size(), 1u);
    // Width, height, source and source origin as they stand in the recorded call: the whole 640 by
    // 480 screen from its corner, not the selected part.
    EXPECT_NE(copies[0].find(",640,480," + std::to_string(fake.ScreenDC) + ",0,0,"), std::string::npos) << copies[0];
    // Index of the first recorded call that starts with the prefix, or the number of calls if
    // there is none. A missing BitBlt therefore fails the order check, since no index is greater.
    const auto position = [&](const std::string& prefix) {
        for (size_t k = 0; k < fake.Calls.size(); ++k)
            if (fake.Calls[k].rfind(prefix, 0) == 0) return k;
        return fake.Calls.size();
    };
    EXPECT_LT(position("BitBlt("), position("RunSelectionOverlay(0,0,640,480,"));
    // The overlay was shown that very copy.
    ASSERT_EQ(fake.SelectionPixels.size(), 640u * 480u * 4u);
    // The red byte of screen pixel (150, 120), which lies in Front: 0x20 in the frozen copy, 0xE0
    // had it been made after the change.
    EXPECT_EQ(fake.SelectionPixels[(120u * 640u + 150u) * 4u + 2u], Red(kBefore));
}

TEST_F(SelectTest, AClickTakesTheWindowAsMinusHwndWouldAndWithClientItsClientArea) {
    // The point lies in the window and in its client area alike, so in the two runs only "-client"
    // decides which rectangle is taken.
    fake.SelectionScript = Click(200, 150);
    ASSERT_EQ(Run("-c -select -tf -fn win -json"), 0) << fake.StdErr;
    json record = Record();
    EXPECT_EQ(record["xywh"], json({100, 80, 200, 150}));
    EXPECT_EQ(record["window"]["handle"], front);
    EXPECT_EQ(record["window"]["title"], "Front");

    fake.SelectionScript = Click(200, 150);
    ASSERT_EQ(Run("-c -select -client -tf -fn client -json"), 0) << fake.StdErr;
    record = Record();
    EXPECT_EQ(record["xywh"], json({104, 100, 192, 126}));
    EXPECT_EQ(record["window"]["handle"], front);
}

TEST_F(SelectTest, WithoutASelectionNothingIsWrittenAndTheRunFails) {
    struct TCase {
        const char* Name;
        std::vector<TOverlayEvent> Script;
        std::string Extra;
        std::string Line;
        bool Busy = false;
        // Milliseconds from the start of the case to the interrupt; 0 means none.
        uint32_t InterruptAfter = 0;
    };
    const TCase cases[] = {
        {"Esc", {Mouse(TKind::Move, 10, 10), Key(TOverlayKey::Escape)}, "", "Selection cancelled"},
        {"right button", {Mouse(TKind::RightDown, 10, 10)}, "", "Selection cancelled"},
        {"time-out", {}, "-selectwait 2000", "No selection made"},
        {"another selection is up", {}, "", "Another selection is up: one at a time", true},
        {"Ctrl+C", {}, "", "Selection interrupted", false, 300},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fake.SelectionScript = c.Script;
        fake.SelectionBusy = c.Busy;
        // InterruptAt is an absolute clock value while the table holds a distance, so the present
        // clock is added. UINT32_MAX puts the interrupt out of reach in the other cases.
        fake.InterruptAt = c.InterruptAfter > 0 ? fake.Clock + c.InterruptAfter : UINT32_MAX;
        const uint32_t start = fake.Clock;
        EXPECT_EQ(Run("-c -select -tf -fn none " + c.Extra), 1);
        EXPECT_NE(fake.StdErr.find(c.Line), std::string::npos) << fake.StdErr;
        // The cases share one directory, so a file left by any earlier case would show here as
        // well.
        EXPECT_EQ(Files(), std::set<std::string>{}) << "nothing written, no temporary file left";
        if (c.Extra == "-selectwait 2000") {
            EXPECT_GE(fake.Clock - start, 2000u);
            // The wait may end a little late, as the overlay works in ticks; two of them are
            // allowed.
            EXPECT_LT(fake.Clock - start, 2000u + 2 * kOverlayTickMs);
        }
        // The Ctrl+C case comes last and InterruptAt is not set again, so an interrupt still
        // pending would cut short the two-minute wait checked below.
        ForgetInterrupt();
    }
    // The default wait is two minutes.
    fake.SelectionScript.clear();
    fake.SelectionBusy = false;
    const uint32_t start = fake.Clock;
    // Without "-tf" the picture would go to the clipboard, which is why the clipboard is what must
    // stay empty.
    EXPECT_EQ(Run("-c -select"), 1);
    EXPECT_GE(fake.Clock - start, 120000u);
    EXPECT_TRUE(fake.ClipboardContents.empty());
}

TEST_F(SelectTest, OptionsThatHaveNoMeaningOnAFrozenCopyAreRefused) {
    struct TCase {
        const char* Arguments;
        const char* Line;
    };
    const TCase cases[] = {
        {"-c -select -settle 200", "-settle has no meaning with -select"},
        {"-c -select -activate", "-activate has no meaning with -select"},
        {"-c -select -printwindow", "-printwindow has no meaning with -select"},
        {"-c -rect 0,0,10,10 -selectwait 5000", "-selectwait applies to -select only"},
        {"-c -select -selectwait 0", "Selectwait must be 1 to 600000 milliseconds"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Arguments);
        // Refused options end with 2, unlike the 1 of a selection that was started and failed.
        EXPECT_EQ(Run(c.Arguments), 2);
        // Both streams are searched together, so the test does not fix which of them carries the
        // message.
        EXPECT_NE((fake.StdOut + fake.StdErr).find(c.Line), std::string::npos) << fake.StdOut << fake.StdErr;
        EXPECT_EQ(CallCount("RunSelectionOverlay"), 0u);
        EXPECT_FALSE(Copied());
    }
    // The last target wins: a rectangle after -select takes -settle.
    EXPECT_EQ(Run("-c -select -rect 0,0,10,10 -settle 20"), 0) << fake.StdErr;
    EXPECT_EQ(CallCount("RunSelectionOverlay"), 0u);
    // ... and a selection after a rectangle says nothing of the rectangle.
    fake.SelectionScript = {Key(TOverlayKey::Escape)};
    // The rectangle starts left of and above the screen, so it would have to be cut if it still
    // counted. Escape ends the selection that replaced it, hence exit code 1.
    EXPECT_EQ(Run("-c -rect -100,-50,200,100 -select"), 1);
    EXPECT_EQ(CallCount("RunSelectionOverlay"), 1u);
    EXPECT_EQ(fake.StdOut.find("Rectangle cut to the screen"), std::string::npos) << fake.StdOut;
}

// Several monitors, one left of the primary (negative coordinates) at
// another DPI: Enter without a selection takes the monitor under the cursor.
TEST_F(SelectTest, EnterTakesTheMonitorUnderTheCursorOnAnyMonitor) {
    // Left, top, right and bottom edges. Together the monitors span -800,-100 to 640,500, and the
    // scripted cursor at (-300, 200) is on the second.
    fake.Monitors = {{0, 0, 640, 480}, {-800, -100, 0, 500}};
    fake.MonitorDetails[1].Dpi = 144;
    fake.MonitorDetails[0].Dpi = 96;
    fake.SelectionScript = {Mouse(TKind::Move, -300, 200), Key(TOverlayKey::Enter)};
    ASSERT_EQ(Run("-c -select -tf -fn left -json"), 0) << fake.StdErr;
    const json record = Record();
    EXPECT_EQ(record["xywh"], json({-800, -100, 800, 600}));
    // Monitors are numbered from 1, so the entry at index 1 is monitor 2.
    EXPECT_EQ(record["monitor"], 2);
    // The overlay's first four arguments are edges, not a size: the area is 1440 by 600. The last
    // is the prompt, empty here.
    EXPECT_NE(std::find(fake.Calls.begin(), fake.Calls.end(), "RunSelectionOverlay(-800,-100,640,500,)"),
              fake.Calls.end());
    ASSERT_FALSE(fake.SelectionViews.empty());
    EXPECT_EQ(fake.SelectionViews.front().Dpi, 144u) << "text at the scale of the monitor under the cursor";
}

// Where the system refuses the overlay the foreground (a menu is open, the
// program was not started by the foreground one), its keys go elsewhere;
// the mouse alone still selects.
TEST_F(SelectTest, ARefusedForegroundLeavesTheMouseToSelect) {
    fake.OverlayGetsForeground = false;
    // Escape comes before the drag on purpose: if the key got through, the run would end as
    // cancelled with exit code 1, so exit code 0 shows that it was dropped.
    fake.SelectionScript = {Key(TOverlayKey::Escape)};
    for (const TOverlayEvent& event : Drag(10, 10, 29, 19)) fake.SelectionScript.push_back(event);
    ASSERT_EQ(Run("-c -select -tf -fn mouse"), 0) << fake.StdErr;
    EXPECT_NE(fake.StdOut.find("the keys do not reach the selection"), std::string::npos) << fake.StdOut;
    EXPECT_NE(fake.StdOut.find("Selected rectangle 10,10,20,10"), std::string::npos) << fake.StdOut;
}

TEST_F(SelectTest, TheCursorIsWhereItWasAtTheMomentOfTheCopy) {
    fake.Cursor = TCursorInfo{true, fake::TFakePlatform::kStandardArrow, 160, 130};
    // Moves the cursor while the overlay is up. Had it been read at the end, its x in the picture
    // would be 500 - 150 = 350, far outside the 50 pixel wide selection.
    fake.AtClock[fake.Clock + 1] = [this] { fake.Cursor.X = 500; };
    fake.SelectionScript = Drag(150, 120, 199, 149);
    ASSERT_EQ(Run("-c -select -cursor -tf -fn cursor -json"), 0) << fake.StdErr;
    // Relative to the picture's corner: 160 - 150 and 130 - 120.
    EXPECT_EQ(Record()["cursor"], json({10, 10}));
}

// A series: the person selects once; the first picture is the frozen cut,
// the later ones fresh copies of that rectangle.
TEST_F(SelectTest, ASeriesSelectsOnceThenCopiesTheRectangleAfresh) {
    RecolourOnceTheOverlayIsUp();
    fake.SelectionScript = Drag(150, 120, 159, 129);
    ASSERT_EQ(Run("-c -select -every 100 -count 3 -tf -ff bmp -fn s"), 0) << fake.StdErr;
    EXPECT_EQ(CallCount("RunSelectionOverlay"), 1u);
    EXPECT_EQ(FirstPixel("s_000001.bmp"), kBefore);
    EXPECT_EQ(FirstPixel("s_000002.bmp"), kAfter);
    EXPECT_EQ(FirstPixel("s_000003.bmp"), kAfter);
    const std::vector<std::string> copies = support::CallsNamed(fake.Calls, {"BitBlt"}, support::TCallForm::WholeCall);
    // One copy of the whole screen for the selection and one each for pictures 2 and 3; picture 1
    // is cut from the first and needs none of its own.
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_NE(copies[1].find(",10,10," + std::to_string(fake.ScreenDC) + ",150,120,"), std::string::npos) << copies[1];
}

TEST_F(SelectTest, TheClipboardHoldsTheBitmapAndTheSamePixelsAsPng) {
    // Starts on the desktop and ends inside Front, whose corner is at (100, 80), so the 40 by 30
    // picture holds both colours and a shifted or flipped image would not match.
    fake.SelectionScript = Drag(90, 70, 129, 99);
    ASSERT_EQ(Run("-c -select"), 0) << fake.StdErr;
    ASSERT_EQ(fake.ClipboardContents.count(CF_BITMAP), 1u);
    const fake::TFakeDeviceBitmap& bitmap = fake.DeviceBitmaps.at(fake.ClipboardContents.at(CF_BITMAP));
    ASSERT_EQ(fake.ClipboardNamed.count("PNG"), 1u);
    const support::Decoded png = support::DecodeWithLibpng(fake.ClipboardNamed.at("PNG"));
    ASSERT_TRUE(png.Ok) << png.Error;
    ASSERT_EQ(png.Width, 40u);
    ASSERT_EQ(png.Height, 30u);
    ASSERT_EQ(bitmap.Width, 40);
    ASSERT_EQ(bitmap.BitsPerPixel, 32);
    // Counted and checked once, so a wrong picture gives one failure instead of up to 1200.
    size_t differing = 0;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            // Bitmap rows are Stride bytes apart with four bytes a pixel, blue first; the decoded
            // PNG is packed, three bytes a pixel, red first. Hence the two different offsets and
            // the crossed indices in the comparison.
            const uint8_t* b = bitmap.Bits.data() + static_cast<size_t>(y) * bitmap.Stride + 4 * x;
            const uint8_t* p = png.RGB.data() + (static_cast<size_t>(y) * 40 + x) * 3;
            differing += (b[2] != p[0] || b[1] != p[1] || b[0] != p[2]) ? 1 : 0;
        }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(png.RGB[0], Red(fake.DesktopColor));
    // The green byte of the last pixel, column 39 of row 29, which is screen point (129, 99) in
    // Front.
    EXPECT_EQ(png.RGB[(29 * 40 + 39) * 3 + 1], Green(kBefore));
    // Any capture to the clipboard carries the PNG.
    ASSERT_EQ(Run("-c -w Back"), 0);
    EXPECT_EQ(fake.ClipboardNamed.count("PNG"), 1u);
}

TEST_F(SelectTest, TheServersSelectWaitsForThePersonAndSaysHowItEnded) {
    const TToolRow* screenshot = FindMcpTool("screenshot");
    ASSERT_NE(screenshot, nullptr);
    const TJson defaults = DefaultMcpArguments();

    fake.SelectionScript = Click(200, 150);
    // Calls the tool's handler directly, so the outcome comes back in the answer and not as an
    // exit code or printed text.
    TToolAnswer answer = screenshot->Handler({{"select", true}, {"prompt", "Select the chart you mean"}}, defaults);
    ASSERT_FALSE(answer.IsError) << answer.Content.dump();
    EXPECT_EQ(answer.Structured["window"]["handle"], front);
    EXPECT_EQ(answer.Structured["xywh"], TJson({100, 80, 200, 150}));
    EXPECT_NE(std::find(fake.Calls.begin(), fake.Calls.end(), "RunSelectionOverlay(0,0,640,480,Select the chart you mean)"),
              fake.Calls.end());

    // Unanswered: the default 50 s, then a tool error that says so.
    fake.SelectionScript.clear();
    uint32_t start = fake.Clock;
    answer = screenshot->Handler({{"select", true}}, defaults);
    EXPECT_TRUE(answer.IsError);
    EXPECT_EQ(answer.Content[0]["text"], "No selection made");
    // Shorter than the two minutes the command line waits by default.
    EXPECT_GE(fake.Clock - start, 50000u);
    EXPECT_LT(fake.Clock - start, 50000u + 2 * kOverlayTickMs);
    start = fake.Clock;
    answer = screenshot->Handler({{"select", true}, {"timeout_ms", 3000}}, defaults);
    // Far below the 50000 ms default, so the bound holds only if timeout_ms was applied.
    EXPECT_LT(fake.Clock - start, 3000u + 2 * kOverlayTickMs);

    fake.SelectionScript = {Key(TOverlayKey::Escape)};
    answer = screenshot->Handler({{"select", true}}, defaults);
    EXPECT_TRUE(answer.IsError);
    EXPECT_EQ(answer.Content[0]["text"], "Selection cancelled");

    struct TRefused {
        TJson Arguments;
        const char* Says;
    };
    // The 201 characters are one over the limit. The last row shows that settle_ms meets the same
    // refusal as "-settle", worded with the command line's option name.
    const TRefused refused[] = {
        {{{"select", true}, {"window", "Front"}}, "Give at most one target: window and select"},
        {{{"prompt", "Pick"}}, "prompt and timeout_ms go with select: true"},
        {{{"select", true}, {"prompt", std::string(201, 'x')}}, "prompt takes at most 200 characters"},
        {{{"select", true}, {"settle_ms", 100}}, "-settle has no meaning with -select"},
    };
    for (const TRefused& r : refused) {
        SCOPED_TRACE(r.Arguments.dump());
        // Earlier calls in this test did open the overlay, so the log must start empty for the
        // count of 0 to speak of this call alone.
        fake.Calls.clear();
        answer = screenshot->Handler(r.Arguments, defaults);
        EXPECT_TRUE(answer.IsError);
        EXPECT_NE(answer.Content[0]["text"].get<std::string>().find(r.Says), std::string::npos) << answer.Content.dump();
        EXPECT_EQ(CallCount("RunSelectionOverlay"), 0u);
    }
}

// A client that cancels the call takes the overlay away on its next tick;
// the call ends as cancelled work does (ECancelled), with nothing delivered.
TEST_F(SelectTest, ACancelledCallTakesTheOverlayAway) {
    // Declared before the request, which keeps only a pointer to it, and so destroyed after it.
    // The queued callback also refers to it and has to run while this test does.
    TCancelToken token;
    fake.AtClock[fake.Clock + 1000] = [&token] { token.Cancel(); };
    TRequest request;
    request.Options().Cancel = &token;
    std::string refusal;
    ASSERT_TRUE(request.Apply("-select", "", refusal)) << refusal;
    const uint32_t start = fake.Clock;
    // Capture is called here without the program around it, so the cancellation arrives as an
    // exception and not as an exit code.
    EXPECT_THROW(request.Capture(), ECancelled);
    // Cancelled 1000 ms after the start and noticed within two ticks, not at the end of the
    // selection's own wait.
    EXPECT_LT(fake.Clock - start, 1000u + 2 * kOverlayTickMs);
    EXPECT_EQ(CallCount("RunSelectionOverlay"), 1u);
}

}  // namespace
}  // namespace pg
