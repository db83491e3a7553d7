// What the interrupt handler does on Windows, where it runs on a thread of
// its own while the program goes on: Ctrl+C (the process may go on when the
// run defers it) and a closed console window (the system ends the process
// after its hung-application time-out, SPI_GETHUNGAPPTIMEOUT, whatever the
// handler answers). The fake's clock stands for the other thread's progress:
// a deferred write or a replace ends when the clock reaches a reading. Each
// case is the handler's answer, how long it waited and which files it removed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/Interrupt.h"
#include "platform/PathLimits.h"
#include "platform/fake/FakePlatform.h"
#include "support/CallLog.h"

namespace pg {
namespace {

constexpr uint32_t kNever = UINT32_MAX;

struct THandlerCase {
    const char* Name;
    bool Final;                    // a closed console, not Ctrl+C
    uint32_t HungAppTimeout;       // the system's setting
    uint32_t DeferredUntil;        // a deferred write under way ends at this clock reading; 0: none
    uint32_t ReplaceUntil;         // a replace under way ends at this clock reading; 0: none
    bool GoesOn;                   // the handler's answer
    uint32_t Waited;               // milliseconds slept
    bool TemporaryRemoved;
};

void PrintTo(const THandlerCase& c, std::ostream* os) { *os << c.Name; }

// The interrupt service is process-wide: what a case raised is forgotten after it.
class InterruptTestBase {
protected:
    ~InterruptTestBase() { ForgetInterrupt(); }
};

class InterruptHandlerTest : public ::testing::TestWithParam<THandlerCase>, protected InterruptTestBase {
protected:
    fake::TFakeDesktopScope desktop;
    fake::TFakePlatform& fake = desktop.platform;
};

TEST_P(InterruptHandlerTest, WaitsForWhatMayNotBeCutShortWithinTheSystemsTimeOut) {
    const THandlerCase& c = GetParam();
    fake.HungAppTimeout = c.HungAppTimeout;
    WatchInterrupts();
    std::optional<TDeferInterrupts> deferred;
    std::optional<TReplaceUnderWay> replacing;
    if (c.DeferredUntil != 0) {
        deferred.emplace();
        if (c.DeferredUntil != kNever) fake.AtClock[c.DeferredUntil] = [&] { deferred.reset(); };
    }
    if (c.ReplaceUntil != 0) {
        replacing.emplace();
        if (c.ReplaceUntil != kNever) fake.AtClock[c.ReplaceUntil] = [&] { replacing.reset(); };
    }
    const TRemoveOnInterrupt temporary("C:\\shots\\~pg1234.tmp");
    fake.Calls.clear();

    EXPECT_EQ(fake.RaiseInterrupt(c.Final), c.GoesOn);
    EXPECT_EQ(fake.SleptMilliseconds, c.Waited);
    EXPECT_EQ(support::CallsNamed(fake.Calls, {"RemoveFile"}, support::TCallForm::WholeCall),
              c.TemporaryRemoved ? std::vector<std::string>{"RemoveFile(C:\\shots\\~pg1234.tmp)"}
                                 : std::vector<std::string>{});
    EXPECT_TRUE(InterruptRequested());
}

INSTANTIATE_TEST_SUITE_P(
    Events, InterruptHandlerTest,
    ::testing::Values(
        // Nothing to wait for: the file goes, and the process ends as the system ends it.
        THandlerCase{"CtrlC", false, 5000, 0, 0, false, 0, true},
        THandlerCase{"CtrlCDeferred", false, 5000, kNever, 0, true, 0, false},
        // A closed console: the deferred write gets the system's time-out but a second.
        THandlerCase{"CloseWithDeferredWriteThatFinishes", true, 5000, 300, 0, false, 300, true},
        THandlerCase{"CloseWithDeferredWriteThatDoesNotFinish", true, 5000, kNever, 0, false, 4000, true},
        THandlerCase{"CloseWithLongerTimeOut", true, 20000, kNever, 0, false, 19000, true},
        THandlerCase{"CloseWithShortTimeOut", true, 1500, kNever, 0, false, 750, true},
        // A replace under way is let finish first, Ctrl+C or not.
        THandlerCase{"CtrlCDuringAReplace", false, 5000, 0, 120, false, 120, true},
        THandlerCase{"CloseDuringAReplace", true, 5000, 0, 60, false, 60, true},
        THandlerCase{"CloseDuringADeferredWriteAndItsReplace", true, 5000, 500, 200, false, 500, true},
        THandlerCase{"CloseDuringAReplaceThatHangs", true, 3000, 0, kNever, false, 2000, true},
        // The two waits share the one time-out: the system ends the process
        // after it, whatever is still under way.
        THandlerCase{"CloseDuringASlowWriteAndAReplaceThatHangs", true, 5000, 3000, kNever, false, 4000, true}),
    [](const ::testing::TestParamInfo<THandlerCase>& info) { return std::string(info.param.Name); });

// Once the handler has decided to end the process, no replace may begin: the
// process could end in its middle, with the earlier file under the backup name.
class InterruptHandlerEndTest : public ::testing::Test, protected InterruptTestBase {};

TEST_F(InterruptHandlerEndTest, NoReplaceBeginsOnceTheProcessIsEnding) {
    fake::TFakeDesktopScope desktop;
    WatchInterrupts();
    {
        const TReplaceUnderWay before;
        EXPECT_TRUE(before.Allowed());
    }
    EXPECT_FALSE(desktop.platform.RaiseInterrupt(false));
    const TReplaceUnderWay after;
    EXPECT_FALSE(after.Allowed());
}

// The system's setting is read when the watch begins, not in the handler,
// which on POSIX systems runs inside a signal handler.
TEST_F(InterruptHandlerEndTest, TimeOutIsReadWhenTheWatchBegins) {
    fake::TFakeDesktopScope desktop;
    desktop.platform.HungAppTimeout = 8000;
    WatchInterrupts();
    EXPECT_EQ(InterruptWaitBudget(), 7000u);
    desktop.platform.Calls.clear();
    desktop.platform.RaiseInterrupt(false);
    EXPECT_TRUE(support::CallsNamed(desktop.platform.Calls, {"GetHungAppTimeout"}).empty());
}

// A temporary file beside a picture in a folder of the longest path
// Windows takes is removed too: every slot holds such a name, also in UTF-8
// at three bytes a character (a name beyond the longest path could not have
// been made).
TEST_F(InterruptHandlerEndTest, SlotsHoldTheLongestPath) {
    fake::TFakeDesktopScope desktop;
    WatchInterrupts();
    std::string longest = "C:";
    while (longest.size() + 4 <= kLongestPathBytes - 1) longest += "\\\xE6\x97\xA5";  // 日, a part of one character
    longest += std::string(kLongestPathBytes - 1 - longest.size(), 'x');
    const TRemoveOnInterrupt first(longest);
    const TRemoveOnInterrupt second(longest.substr(0, 5000) + "\\~pg1234.tmp");
    desktop.platform.Calls.clear();
    EXPECT_FALSE(desktop.platform.RaiseInterrupt(true));
    EXPECT_EQ(support::CallsNamed(desktop.platform.Calls, {"RemoveFile"}, support::TCallForm::WholeCall),
              (std::vector<std::string>{"RemoveFile(" + longest + ")",
                                        "RemoveFile(" + longest.substr(0, 5000) + "\\~pg1234.tmp)"}));
}

}  // namespace
}  // namespace pg
