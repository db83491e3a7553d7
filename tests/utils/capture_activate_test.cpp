// ActivateWindow on the fake desktop: the order of the calls, the thread
// attachment only across threads, and what the user sees afterwards.
#include <gtest/gtest.h>

#include <ostream>

#include "platform/fake/FakePlatform.h"
#include "support/CallLog.h"
#include "utils/Activate.h"

namespace pg {
namespace {

using support::CallsNamed;
using support::TCallForm;
using fake::TFakeDesktopScope;
using fake::TFakePlatform;
using fake::TFakeWindow;

class ActivateWindowTest : public ::testing::Test {
protected:
    WindowHandle Add(const std::string& title, uint32_t thread, bool minimized = false, bool maximized = false) {
        TFakeWindow w;
        w.Title = title;
        w.Rect = {10, 10, 110, 90};
        w.ThreadId = thread;
        w.Minimized = minimized;
        w.Maximized = maximized;
        return fake.AddWindow(w);
    }
    // Activates target while front has the foreground; the calls recorded are the activation's.
    void ActivateOver(WindowHandle front, WindowHandle target) {
        fake.Foreground = front;
        fake.Calls.clear();
        ActivateWindow(target);
    }
    std::vector<std::string> ActivationCalls() const {
        return CallsNamed(fake.Calls, {"GetForegroundWindow", "GetWindowThreadProcessId", "SetForegroundWindow",
                                       "AttachThreadInput", "BringWindowToTop", "ShowWindow"},
                          support::TCallForm::WholeCall);
    }

    TFakeDesktopScope desktop;
    TFakePlatform& fake = desktop.platform;
};

TEST_F(ActivateWindowTest, OtherThreadIsAttachedAroundTheRaiseAndDetachedAfter) {
    const WindowHandle front = Add("Front", 7);
    const WindowHandle target = Add("Target", 9);
    fake.Foreground = front;
    fake.Calls.clear();
    ActivateWindow(target);
    const std::string f = std::to_string(front), t = std::to_string(target);
    EXPECT_EQ(ActivationCalls(),
              (std::vector<std::string>{"GetForegroundWindow()", "GetWindowThreadProcessId(" + f + ")",
                                        "GetWindowThreadProcessId(" + t + ")", "SetForegroundWindow(" + t + ")",
                                        "AttachThreadInput(7,9,1)", "BringWindowToTop(" + t + ")",
                                        "ShowWindow(" + t + ",5)", "AttachThreadInput(7,9,0)"}));
    EXPECT_EQ(fake.Foreground, target);
    EXPECT_EQ(fake.ZOrder.back(), target);
}

TEST_F(ActivateWindowTest, SameThreadNeedsNoAttachment) {
    const WindowHandle front = Add("Front", 7);
    const WindowHandle target = Add("Target", 7);
    fake.Foreground = front;
    fake.Calls.clear();
    ActivateWindow(target);
    const std::string t = std::to_string(target);
    EXPECT_EQ(CallsNamed(fake.Calls, {"AttachThreadInput"}).size(), 0u);
    EXPECT_EQ(CallsNamed(fake.Calls, {"SetForegroundWindow", "BringWindowToTop", "ShowWindow"},
                         support::TCallForm::WholeCall),
              (std::vector<std::string>{"SetForegroundWindow(" + t + ")", "BringWindowToTop(" + t + ")",
                                        "ShowWindow(" + t + ",5)"}));
}

// A minimized window is restored (SW_RESTORE: to maximized if it was so
// before it was minimized); any other is shown as it is (SW_SHOW), so a
// maximized one stays maximized.
TEST_F(ActivateWindowTest, MinimizedIsRestoredAndOtherStatesAreKept) {
    struct Case {
        const char* title;
        bool minimized, maximized;
        int32_t command;
        bool maximizedAfter;
    };
    for (const Case c : {Case{"Minimized", true, false, SW_RESTORE, false},
                         Case{"Minimized from maximized", true, true, SW_RESTORE, true},
                         Case{"Maximized", false, true, SW_SHOW, true}, Case{"Normal", false, false, SW_SHOW, false}}) {
        SCOPED_TRACE(c.title);
        const WindowHandle front = Add("Front", 3);
        const WindowHandle target = Add(c.title, 4, c.minimized, c.maximized);
        fake.BringWindowToTop(front);
        fake.Foreground = front;
        fake.Calls.clear();
        ActivateWindow(target);
        EXPECT_EQ(CallsNamed(fake.Calls, {"ShowWindow"}, TCallForm::WholeCall),
                  (std::vector<std::string>{"ShowWindow(" + std::to_string(target) + "," + std::to_string(c.command) +
                                            ")"}));
        EXPECT_FALSE(fake.Window(target).Minimized);
        EXPECT_EQ(fake.Window(target).Maximized, c.maximizedAfter);
        EXPECT_EQ(fake.Foreground, target);
        EXPECT_EQ(fake.ZOrder.back(), target);
    }
}

TEST_F(ActivateWindowTest, NullOrClosedHandleGoesThroughTheSameSteps) {
    const WindowHandle front = Add("Front", 7);
    const WindowHandle gone = Add("Gone", 8);
    fake.DestroyWindow(gone);
    fake.Foreground = front;
    for (const WindowHandle h : {WindowHandle{0}, gone}) {
        fake.Calls.clear();
        EXPECT_NO_THROW(ActivateWindow(h));
        EXPECT_EQ(CallsNamed(fake.Calls, {"SetForegroundWindow", "BringWindowToTop", "ShowWindow"}).size(), 3u);
        EXPECT_EQ(fake.Foreground, front);
    }
}


// A program that does not answer (busy or hung) would hold BringWindowToTop
// and ShowWindow, which wait on its thread, for as long as it hangs. It is
// found by a message with a short timeout and only gets the show command
// posted; its input is not attached to anything.
TEST_F(ActivateWindowTest, HungWindowOnlyGetsThePostedShowCommand) {
    const WindowHandle front = Add("Front", 7);
    const WindowHandle target = Add("Hung", 9, true);
    fake.Window(target).HungFor = 10000;
    ActivateOver(front, target);
    const std::string t = std::to_string(target);
    EXPECT_EQ(CallsNamed(fake.Calls, {"SetForegroundWindow", "SendMessageTimeoutA", "AttachThreadInput",
                                      "BringWindowToTop", "ShowWindow", "ShowWindowAsync", "Sleep"},
                         TCallForm::WholeCall),
              (std::vector<std::string>{"SetForegroundWindow(" + t + ")", "SendMessageTimeoutA(" + t + ",0x0,0x2,250)",
                                        "ShowWindowAsync(" + t + ",9)"}));
    EXPECT_EQ(fake.Clock, 250u);
}

// A foreground window that hangs would share its hang with the target once
// their input is joined (Windows makes the activation wait for the input of
// every joined thread): it is probed first and then left alone. A target
// that refuses this program's messages (a window of a higher integrity
// level, ERROR_ACCESS_DENIED) does not hang: it is raised and shown the
// ordinary way.
TEST_F(ActivateWindowTest, HungForegroundIsNotJoinedAndARefusingTargetIsNotHung) {
    const WindowHandle front = Add("Front", 7);
    const WindowHandle target = Add("Target", 9);
    fake.Window(front).HungFor = 10000;
    fake.Window(target).RefusesMessages = true;
    ActivateOver(front, target);
    const std::string t = std::to_string(target), f = std::to_string(front);
    EXPECT_EQ(CallsNamed(fake.Calls, {"SendMessageTimeoutA", "AttachThreadInput", "BringWindowToTop", "ShowWindow",
                                      "ShowWindowAsync"},
                         TCallForm::WholeCall),
              (std::vector<std::string>{"SendMessageTimeoutA(" + t + ",0x0,0x2,250)",
                                        "SendMessageTimeoutA(" + f + ",0x0,0x2,250)", "BringWindowToTop(" + t + ")",
                                        "SendMessageTimeoutA(" + t + ",0x0,0x2,250)", "ShowWindow(" + t + ",5)"}));
    EXPECT_TRUE(fake.HungWaits.empty()) << fake.HungWaits.front();
    EXPECT_EQ(fake.Clock, 250u) << "one probe of the hung foreground window";
    EXPECT_EQ(fake.ZOrder.back(), target);

    // What the fake would have seen had the input been joined.
    fake.AttachThreadInput(7, 9, true);
    fake.BringWindowToTop(target);
    EXPECT_EQ(fake.HungWaits, (std::vector<std::string>{"BringWindowToTop(" + t + ") on " + f}));
}

// A window that answers goes the synchronous way, probed before each call
// that waits on its thread; the foreground window is probed before its
// input is attached.
TEST_F(ActivateWindowTest, AnsweringWindowIsProbedBeforeTheRaiseAndTheShow) {
    const WindowHandle front = Add("Front", 7);
    const WindowHandle target = Add("Target", 9);
    ActivateOver(front, target);
    const std::string t = std::to_string(target);
    const std::string f = std::to_string(front);
    EXPECT_EQ(CallsNamed(fake.Calls, {"SendMessageTimeoutA", "AttachThreadInput", "BringWindowToTop", "ShowWindow",
                                      "ShowWindowAsync"},
                         TCallForm::WholeCall),
              (std::vector<std::string>{"SendMessageTimeoutA(" + t + ",0x0,0x2,250)",
                                        "SendMessageTimeoutA(" + f + ",0x0,0x2,250)", "AttachThreadInput(7,9,1)",
                                        "BringWindowToTop(" + t + ")", "SendMessageTimeoutA(" + t + ",0x0,0x2,250)",
                                        "ShowWindow(" + t + ",5)", "AttachThreadInput(7,9,0)"}));
}

// On Windows 10 and 11 a window coming back from the minimized state is
// animated for about a quarter second before the compositor shows it in
// place. The fake models that as a restore that still reports the window
// minimized for a while and then moves its rectangle for a while.
class TSlowRestorePlatform : public TFakePlatform {
public:
    uint32_t IconicFor = 0;  // ms after ShowWindow(SW_RESTORE) the window still reports minimized
    uint32_t MovingFor = 0;  // ms after that its rectangle still changes
    bool ShowWindow(WindowHandle window, int32_t command) override {
        if (command == SW_RESTORE) restoredAt_ = Clock;
        return TFakePlatform::ShowWindow(window, command);
    }
    bool IsIconic(WindowHandle window) override {
        return TFakePlatform::IsIconic(window) || (restoredAt_ >= 0 && Since() < IconicFor);
    }
    bool GetWindowRect(WindowHandle window, TRect& rect) override {
        return TFakePlatform::GetWindowRect(window, rect) && Moving(rect);
    }
    bool GetExtendedFrameBounds(WindowHandle window, TRect& rect) override {
        return TFakePlatform::GetExtendedFrameBounds(window, rect) && Moving(rect);
    }

private:
    bool Moving(TRect& rect) const {
        if (restoredAt_ >= 0 && Since() < IconicFor + MovingFor)
            rect.Right -= static_cast<int32_t>(IconicFor + MovingFor - Since());
        return true;
    }
    uint32_t Since() const { return Clock - static_cast<uint32_t>(restoredAt_); }
    int64_t restoredAt_ = -1;
};

struct TRestoreCase {
    const char* name;
    uint32_t iconicFor, movingFor;
    bool compositor;
    uint32_t minClock, maxClock;  // when the wait has ended
    bool flushed;                 // DwmFlush asked at its end
};

void PrintTo(const TRestoreCase& c, std::ostream* os) {
    *os << c.name << ": minimized for " << c.iconicFor << " ms, moving for " << c.movingFor << " ms, compositor "
        << (c.compositor ? "on" : "off");
}

class RestoreWaitTest : public ::testing::TestWithParam<TRestoreCase> {};

TEST_P(RestoreWaitTest, WaitsUntilTheWindowHasSettledAndAFrameIsShownWithinASecond) {
    const TRestoreCase& c = GetParam();
    TSlowRestorePlatform fake;
    fake.IconicFor = c.iconicFor;
    fake.MovingFor = c.movingFor;
    fake.Compositor = c.compositor;
    SetPlatform(&fake);
    TFakeWindow w;
    w.Title = "Minimized";
    w.Rect = {10, 10, 300, 200};
    w.Minimized = true;
    const WindowHandle target = fake.AddWindow(w);
    ActivateWindow(target);
    SetPlatform(nullptr);

    EXPECT_GE(fake.Clock, c.minClock);
    EXPECT_LE(fake.Clock, c.maxClock);
    uint32_t slept = 0;
    for (const std::string& call : CallsNamed(fake.Calls, {"Sleep"}, TCallForm::WholeCall)) {
        const uint32_t ms = static_cast<uint32_t>(std::stoul(call.substr(6)));
        EXPECT_LE(ms, 16u) << call;
        slept += ms;
    }
    EXPECT_LE(slept, 1000u);
    EXPECT_EQ(CallsNamed(fake.Calls, {"DwmFlush"}).size(), c.flushed ? 1u : 0u);
    EXPECT_FALSE(fake.Window(target).Minimized);
}

INSTANTIATE_TEST_SUITE_P(
    Restores, RestoreWaitTest,
    ::testing::Values(
        // Restored at once: two equal polls one frame apart, then the frame.
        TRestoreCase{"AtOnce", 0, 0, true, 16 + 16, 16 + 16, true},
        // Still minimized for 120 ms, then moving for 100 ms: the wait ends
        // one poll after the rectangle stopped, and a frame later.
        TRestoreCase{"Animated", 120, 100, true, 220 + 16, 220 + 16 + 16 + 16, true},
        // Without a compositor (Windows 7 with composition off, Wine) there
        // is no frame to wait for.
        TRestoreCase{"NoCompositor", 120, 100, false, 220 + 16, 220 + 16 + 16, true},
        // Never settles: the wait gives up after a second, with no time left for the frame.
        TRestoreCase{"NeverSettles", 5000, 0, true, 1000, 1000, false}),
    [](const ::testing::TestParamInfo<TRestoreCase>& info) { return std::string(info.param.name); });

// When the system animates minimizing and restoring (SPI_GETANIMATION's
// iMinAnimate), Windows reports the restored rectangle at once while the
// screen still shows the window scaled down and half transparent for about
// 250 ms. The settle polls begin 300 ms after the restore, and the whole wait
// stays within its second.
TEST(RestoreAnimation, SettlePollsBeginOnlyOnceTheAnimationIsOver) {
    for (const bool animates : {false, true}) {
        SCOPED_TRACE(animates ? "animated" : "not animated");
        fake::TFakeDesktopScope desktop;
        TFakePlatform& fake = desktop.platform;
        fake.AnimatesWindows = animates;
        fake.Compositor = true;
        TFakeWindow w;
        w.Title = "Minimized";
        w.Rect = {10, 10, 300, 200};
        w.Minimized = true;
        ActivateWindow(fake.AddWindow(w));
        // The first IsIconic is the activation's own question, the second the first settle poll.
        uint32_t sleptBeforePoll = 0;
        int questions = 0;
        for (const std::string& call : CallsNamed(fake.Calls, {"Sleep", "IsIconic"}, TCallForm::WholeCall)) {
            if (call.rfind("IsIconic", 0) == 0 && ++questions == 2) break;
            if (call.rfind("Sleep(", 0) == 0) sleptBeforePoll += static_cast<uint32_t>(std::stoul(call.substr(6)));
        }
        EXPECT_EQ(sleptBeforePoll, animates ? 300u : 0u);
        // Settled at once: two polls a frame apart, then the frame.
        EXPECT_EQ(fake.Clock, (animates ? 300u : 0u) + 16u + 16u);
        EXPECT_EQ(CallsNamed(fake.Calls, {"DwmFlush"}).size(), 1u);
    }
}

// A window that was not minimized only waits for the compositor's next frame.
TEST_F(ActivateWindowTest, RaisedWindowWaitsForOneFrameOnly) {
    fake.Compositor = true;
    const WindowHandle front = Add("Front", 7);
    const WindowHandle target = Add("Target", 9);
    ActivateOver(front, target);
    EXPECT_TRUE(CallsNamed(fake.Calls, {"Sleep"}).empty());
    EXPECT_EQ(CallsNamed(fake.Calls, {"DwmFlush"}).size(), 1u);
}

}  // namespace
}  // namespace pg
