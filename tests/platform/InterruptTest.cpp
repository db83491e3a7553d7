// Interrupts on a POSIX system (what the companion tool pngconv gets): a
// signal during a write removes the temporary file and ends the process as the
// signal would, the earlier file whole; a deferred one lets the write finish.
// Each case runs in a child process of its own, since the signal ends it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/Interrupt.h"
#include "platform/SafeFile.h"
#include "support/TempDir.h"

namespace pg {
namespace {

class InterruptTest : public ::testing::TestWithParam<int> {
protected:
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) names.insert(entry.path().filename());
        return names;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(dir_.File(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Runs body in a child process and returns its wait status.
    template <typename TBody>
    static int InChild(TBody body) {
        const pid_t child = fork();
        if (child == 0) {
            body();
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    }
    // Writes half a file, has the signal come, and writes the rest.
    void WriteWithSignalHalfWay(int signal) const {
        WatchInterrupts();
        WriteFileReplacing(dir_.File("shot.png"), [signal](TStream& stream) {
            const std::vector<uint8_t> half(50000, 0x42);
            stream.WriteBuffer(half.data(), static_cast<int32_t>(half.size()));
            std::raise(signal);
            stream.WriteBuffer(half.data(), static_cast<int32_t>(half.size()));
        });
    }

    support::TTempDir dir_{"pg_interrupt"};
};

TEST_P(InterruptTest, SignalDuringTheWriteLeavesTheEarlierFileAndNoTemporaryFile) {
    std::ofstream(dir_.File("shot.png")) << "earlier";
    const int status = InChild([&] { WriteWithSignalHalfWay(GetParam()); });
    ASSERT_TRUE(WIFSIGNALED(status)) << "ended by the signal, as without a handler";
    EXPECT_EQ(WTERMSIG(status), GetParam());
    EXPECT_EQ(Read("shot.png"), "earlier");
    EXPECT_EQ(Names(), std::set<std::string>{"shot.png"});
}

TEST_P(InterruptTest, DeferredSignalLetsTheWriteFinishAndIsSeenAtTheNextBoundary) {
    const int status = InChild([&] {
        const TDeferInterrupts deferred;
        WriteWithSignalHalfWay(GetParam());
        _exit(InterruptRequested() ? 7 : 1);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(Read("shot.png"), std::string(100000, 0x42));
    EXPECT_EQ(Names(), std::set<std::string>{"shot.png"});
}

// A signal handler runs on the thread the signal interrupted, so waiting in it
// for a replace under way would only hold the end back: it waits for nothing,
// and the temporary file is gone as the signal ends the process.
TEST_P(InterruptTest, SignalDuringAReplaceEndsTheProcessAtOnce) {
    std::ofstream(dir_.File("shot.png.tmp")) << "half";
    const int status = InChild([&] {
        WatchInterrupts();
        if (InterruptWaitBudget() != 0) _exit(1);
        const TRemoveOnInterrupt temporary(dir_.File("shot.png.tmp"));
        const TReplaceUnderWay underWay;
        std::raise(GetParam());
        _exit(2);
    });
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "the handler was given time to wait";
    ASSERT_TRUE(WIFSIGNALED(status)) << "ended by the signal while the replace was under way";
    EXPECT_EQ(WTERMSIG(status), GetParam());
    EXPECT_EQ(Names(), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : info.param == SIGTERM ? "SIGTERM" : "SIGHUP");
                         });

}  // namespace
}  // namespace pg
