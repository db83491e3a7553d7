// ActivateWindow on the fake desktop: the order of the calls, the thread
// attachment only across threads, and what the user sees afterwards.
#include <gtest/gtest.h>

#include "platform/fake/FakePlatform.h"
#include "support/CallLog.h"
#include "utils/Activate.h"

namespace pg {
namespace {

using support::CallsNamed;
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
                                        "ShowWindow(" + t + ",1)", "AttachThreadInput(7,9,0)"}));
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
                                        "ShowWindow(" + t + ",1)"}));
}

TEST_F(ActivateWindowTest, MinimizedAndMaximizedWindowsComeBackInNormalState) {
    struct Case {
        const char* title;
        bool minimized, maximized;
    };
    for (const Case c : {Case{"Minimized", true, false}, Case{"Maximized", false, true}}) {
        SCOPED_TRACE(c.title);
        const WindowHandle front = Add("Front", 3);
        const WindowHandle target = Add(c.title, 4, c.minimized, c.maximized);
        fake.BringWindowToTop(front);
        fake.Foreground = front;
        ActivateWindow(target);
        EXPECT_FALSE(fake.Window(target).Minimized);
        EXPECT_FALSE(fake.Window(target).Maximized);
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

}  // namespace
}  // namespace pg
