// End to end under Wine: the output file takes its name only once it is
// whole (an earlier file is replaced, a failed save leaves no temporary file,
// an earlier file another program holds stays whole), names of Windows
// devices are refused, and a console that cannot be written changes neither
// the capture nor the exit code.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "WineHarness.h"

namespace pg::e2e {
namespace {

class FileSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        PG_REQUIRE_WINE();
        dir = MakeTempDir("filesafety");
    }
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
        return names;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::string dir;
};

TEST_F(FileSafetyTest, EarlierFileIsReplacedWhole) {
    for (const char* format : {"png", "bmp"}) {
        SCOPED_TRACE(format);
        const std::string name = std::string("shot.") + format;
        std::ofstream(dir + "/" + name) << "earlier contents";
        const TRunResult run = RunPixgrab({"-c", "-tf", "-fn", "shot", "-ff", format}, dir);
        ASSERT_EQ(run.ExitCode, 0) << run.Describe();
        const std::string bytes = Read(name);
        EXPECT_EQ(bytes.compare(0, 2, format[0] == 'p' ? "\x89P" : "BM"), 0);
        EXPECT_GT(bytes.size(), 1000u);
    }
    EXPECT_EQ(Names(), (std::set<std::string>{"shot.bmp", "shot.png"})) << "no temporary file is left";
}

TEST_F(FileSafetyTest, FailedReplacementLeavesNoTemporaryFile) {
    // A directory of that name cannot be replaced by the picture.
    std::filesystem::create_directory(dir + "/taken.png");
    const TRunResult run = RunPixgrab({"-c", "-tf", "-fn", "taken"}, dir);
    EXPECT_EQ(run.ExitCode, 1) << run.Describe();
    EXPECT_NE(run.StdErr.find("Cannot create file"), std::string::npos) << run.Describe();
    EXPECT_EQ(Names(), std::set<std::string>{"taken.png"});
}

// Another program holds the earlier file open without sharing it (a viewer,
// an antivirus): the replace waits about a second for it, then fails with the
// earlier file whole. Wine's ReplaceFileW leaves a temporary file of its own
// ("rf" and hex digits) for each call that fails so; the hold is found
// before the call, so no file of anyone's making is left. Once the file is
// let go, it is replaced.
TEST_F(FileSafetyTest, EarlierFileHeldOpenIsKeptWholeAndNothingIsLeft) {
    std::ofstream(dir + "/shot.png") << "earlier";
    TWinHost host({TWindowRecipe::Titled("pg holder")});
    ASSERT_TRUE(host.Ok()) << host.Error();
    ASSERT_EQ(host.Command("hold " + WinPath(dir + "/shot.png")), "ok");
    TRunResult run = RunPixgrab({"-c", "-tf", "-fn", "shot"}, dir);
    EXPECT_EQ(run.ExitCode, 1) << run.Describe();
    EXPECT_NE(run.StdErr.find("Cannot create file \"shot.png\". "), std::string::npos) << run.Describe();
    EXPECT_EQ(Read("shot.png"), "earlier");
    EXPECT_EQ(Names(), std::set<std::string>{"shot.png"});

    ASSERT_EQ(host.Command("release"), "ok");
    run = RunPixgrab({"-c", "-tf", "-fn", "shot"}, dir);
    EXPECT_EQ(run.ExitCode, 0) << run.Describe();
    EXPECT_EQ(Read("shot.png").compare(0, 4, "\x89PNG"), 0);
    EXPECT_EQ(Names(), std::set<std::string>{"shot.png"}) << "the earlier file's backup is gone too";
}

TEST_F(FileSafetyTest, DeviceNamesAreRefused) {
    for (const char* name : {"NUL", "COM1", "AUX", "nul.txt"}) {
        SCOPED_TRACE(name);
        const TRunResult run = RunPixgrab({"-c", "-tf", "-fn", name}, dir);
        EXPECT_EQ(run.ExitCode, 1) << run.Describe();
        EXPECT_NE(run.StdErr.find("Cannot create file"), std::string::npos) << run.Describe();
        EXPECT_EQ(run.StdOut.find("Seems everything ok"), std::string::npos) << run.Describe();
    }
    EXPECT_TRUE(Names().empty());
}

// Runs pixgrab under Wine through the shell with its standard output sent
// where `redirect` says; returns pixgrab's own exit code.
int RunWithStdOut(const std::string& workDir, const std::string& args, const std::string& redirect) {
    const std::string command = "cd '" + workDir + "' && wine '" + PixgrabExe() + "' " + args + " " + redirect +
                                "; exit \\${PIPESTATUS[0]}";
    const int status = std::system(("bash -c \"" + command + "\" 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FileSafetyTest, ConsoleThatCannotBeWrittenChangesNothing) {
    EXPECT_EQ(RunWithStdOut(dir, "-c -tf -fn closed", ">&-"), 0);
    EXPECT_EQ(RunWithStdOut(dir, "-c -tf -fn piped", "| head -c 5 >/dev/null"), 0);
    EXPECT_EQ(Names(), (std::set<std::string>{"closed.png", "piped.png"}));
}

}  // namespace
}  // namespace pg::e2e
