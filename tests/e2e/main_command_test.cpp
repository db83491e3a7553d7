// End to end under Wine: scripts/run.sh, the main command, while the tests'
// own Wine programs run in the same prefix on another display. It runs on a
// virtual display of its own with one demo window, lists only what is on that
// display, ends only what it started (the tests' window host goes on), gives
// pixgrab's exit code back, and writes its pictures into out/, which git
// ignores, not into the repository's top directory.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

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
    // code, standard output in out.
    int Run(const std::string& args) {
        const std::string command = "cd '" + SourceDir() + "' && env -u DISPLAY scripts/run.sh " + args + " >'" + dir +
                                    "/out' 2>'" + dir + "/err'";
        const int status = std::system(command.c_str());
        std::ifstream in(dir + "/out", std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string dir, out;
};

TEST_F(MainCommandE2e, StaysOnItsOwnDisplayAndOutOfOtherProgramsWay) {
    // A window of the tests, on their display, in the prefix run.sh uses too.
    TWinHost host({TWindowRecipe::Titled("pg beside the main command")});
    ASSERT_TRUE(host.Ok()) << host.Error();
    const std::string pid = host.Command("pid");

    EXPECT_EQ(Run("-l"), 0) << out;
    EXPECT_EQ(out, "pixgrab demo\r\n") << "its one demo window, nothing of another display";

    const std::string name = "pg-main-command-" + std::to_string(::getpid());
    EXPECT_EQ(Run("-c -w 'pixgrab demo' -tf -fn " + name), 0) << out;
    const std::filesystem::path picture = std::filesystem::path(SourceDir()) / "out" / (name + ".png");
    EXPECT_TRUE(std::filesystem::exists(picture)) << out;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(SourceDir()) / (name + ".png")));
    std::filesystem::remove(picture);

    EXPECT_EQ(Run("-c -pid 4242"), 1) << "pixgrab's exit code comes back";

    // The tests' Wine server and window host went on all the while.
    EXPECT_EQ(host.Command("pid"), pid);
}

}  // namespace
}  // namespace pg::e2e
