// End to end under Wine: scripts/run.sh, the main command, while the tests'
// own Wine programs run in the same prefix on another display. It runs on a
// virtual display of its own with one demo window, lists only what is on that
// display, ends only what it started (the tests' window host goes on), gives
// pixgrab's exit code back, and writes its pictures into out/, which git
// ignores, not into the repository's top directory.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "E2eCapture.h"
#include "WineHarness.h"

namespace pg::e2e {
namespace {

class MainCommandE2e : public ::testing::Test {
protected:
    void SetUp() override {
        PG_REQUIRE_WINE();
        dir = MakeTempDir("maincommand");
    }
    // Runs scripts/run.sh with the arguments (written for bash) and no
    // DISPLAY, as a first run on a fresh machine has none; returns its exit
    // code, standard output in out, standard error in err.
    int Run(const std::string& args) {
        const std::string command = "cd '" + SourceDir() + "' && env -u DISPLAY scripts/run.sh " + args + " >'" + dir +
                                    "/out' 2>'" + dir + "/err'";
        const int status = std::system(command.c_str());
        const std::vector<uint8_t> outBytes = ReadFileBytes(dir + "/out"), errBytes = ReadFileBytes(dir + "/err");
        out.assign(outBytes.begin(), outBytes.end());
        err.assign(errBytes.begin(), errBytes.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // What the last run wrote, for a failure message.
    std::string Output() const { return "stdout: " + out + "\nstderr: " + err; }
    std::string dir, out, err;
};

TEST_F(MainCommandE2e, StaysOnItsOwnDisplayAndOutOfOtherProgramsWay) {
    // A window of the tests, on their display, in the prefix run.sh uses too.
    TWinHost host({TWindowRecipe::Titled("pg beside the main command")});
    ASSERT_TRUE(host.Ok()) << host.Error();
    const std::string pid = host.Command("pid");

    EXPECT_EQ(Run("-l"), 0) << Output();
    EXPECT_EQ(out, "pixgrab demo\r\n") << "its one demo window, nothing of another display\n" << Output();

    const std::string name = "pg-main-command-" + std::to_string(::getpid());
    EXPECT_EQ(Run("-c -w 'pixgrab demo' -tf -fn " + name), 0) << Output();
    const std::filesystem::path picture = std::filesystem::path(SourceDir()) / "out" / (name + ".png");
    EXPECT_TRUE(std::filesystem::exists(picture)) << Output();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(SourceDir()) / (name + ".png")));
    std::filesystem::remove(picture);

    EXPECT_EQ(Run("-c -pid 4242"), 1) << "pixgrab's exit code comes back\n" << Output();

    // The tests' Wine server and window host went on all the while.
    EXPECT_EQ(host.Command("pid"), pid);
}

}  // namespace
}  // namespace pg::e2e
