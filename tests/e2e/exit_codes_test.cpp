// End to end under Wine: the exit codes a script sees from the real
// pixgrab.exe. A refused line (2), a failure (1), 0 for a line of
// the first nine options alone, the usage for --help, and Ctrl+C: during the "-delay" of
// a single capture it ends the run with STATUS_CONTROL_C_EXIT (0xC000013A;
// Wine hands a Linux parent its low byte, 58) and leaves no file; during a
// series it ends the series, which exits 0 and says what it took.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "E2eCapture.h"
#include "WineHarness.h"

namespace pg::e2e {
namespace {

// What a Linux parent sees of STATUS_CONTROL_C_EXIT under Wine.
constexpr int kInterruptedUnderWine = 0xC000013A & 0xFF;

class ExitCodesE2e : public ::testing::Test {
protected:
    void SetUp() override {
        PG_REQUIRE_WINE();
        dir = MakeTempDir("exitcodes");
    }
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
        return names;
    }
    std::string dir;
};

TEST_F(ExitCodesE2e, RefusedFailedAndFirstNineOptionLinesEndWithTheirCodes) {
    const struct {
        std::vector<std::string> Args;
        int ExitCode;
        std::string StdOut;  // exactly; "*" for anything
    } cases[] = {
        // The error of -scale is reported although -json stands after it.
        {{"-c", "-tf", "-scale", "2", "-json", "-base64"},
         2,
         "{\"error\":\"Scale must be a decimal number above 0 and at most 1\"}\r\n"},
        {{"-c", "-tf", "-tff", "-lj"}, 2, "Unknown argument -tff\r\nTerminating...\r\n"},
        // A window a program asked for is never replaced by the screen.
        {{"-json", "-base64", "-w", "no such window", "-c", "-tf"},
         1,
         "{\"error\":\"Sorry, window not found \\\"no such window\\\" (check name spelling?)\"}\r\n"},
        // The first nine options alone: 0, as it always was.
        {{"-c", "-tf", "-tff"}, 0, "Unknown argument -tff\r\nTerminating...\r\n"},
        {{"--help"}, 0, "*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.front() + " " + c.Args.back());
        const TRunResult run = RunPixgrab(c.Args, dir);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Describe();
        if (c.StdOut != "*") {
            EXPECT_EQ(run.StdOut, c.StdOut) << run.Describe();
        }
    }
    EXPECT_TRUE(Files().empty());
    const TRunResult help = RunPixgrab({"/?"}, dir);
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_NE(help.StdOut.find("More options:\r\n"), std::string::npos) << help.Describe();
}

// Ctrl+C while the single capture waits: nothing is written, and the run
// does not end as if it had delivered the picture.
TEST_F(ExitCodesE2e, CtrlCDuringTheDelayOfASingleCaptureEndsItAsInterrupted) {
    const TRunResult run =
        RunPixgrabInterruptedAfter({"-c", "-tf", "-fn", "never", "-delay", "600000"}, dir, "Will write to file");
    ASSERT_TRUE(run.Interrupted) << run.Describe();
    EXPECT_EQ(run.ExitCode, kInterruptedUnderWine) << run.Describe();
    EXPECT_EQ(run.StdOut.find("Seems everything ok"), std::string::npos) << run.Describe();
    EXPECT_TRUE(Files().empty()) << "no picture and no temporary file";
}

// Ctrl+C during a series under -json: every picture taken has its record and
// its whole file, the last record says how many were taken, exit code 0.
TEST_F(ExitCodesE2e, CtrlCDuringASeriesEndsItWithItsCount) {
    TWinHost host({Popup("pg series", 60, 50, 120, 80, 0x3060C0)});
    ASSERT_TRUE(host.Ok()) << host.Error();
    const std::string second = dir + "/shot_000002.png";
    const TRunResult run = RunPixgrabInterrupted(
        {"-c", "-w", "pg series", "-tf", "-fn", "shot", "-every", "100", "-count", "1000", "-json"}, dir,
        [&] { return std::filesystem::exists(second); });
    ASSERT_TRUE(run.Interrupted) << run.Describe();
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    const std::vector<std::string> lines = run.Lines();
    ASSERT_GE(lines.size(), 3u) << run.Describe();
    const nlohmann::json last = nlohmann::json::parse(lines.back());
    const size_t taken = lines.size() - 1;
    EXPECT_EQ(last, nlohmann::json({{"taken", taken}, {"skipped", 0}, {"interrupted", true}})) << run.Describe();
    EXPECT_EQ(Files().size(), taken) << "only whole pictures, no temporary file";
    for (size_t k = 0; k < taken; ++k) {
        const nlohmann::json record = nlohmann::json::parse(lines[k]);
        EXPECT_EQ(record["index"], k + 1);
        EXPECT_EQ(record["xywh"], nlohmann::json({60, 50, 120, 80}));
        EXPECT_EQ(record["time"].get<std::string>().size(), std::string("2026-12-17T21:30:05.123Z").size());
        TImage image;
        char name[32];
        std::snprintf(name, sizeof name, "shot_%06zu.png", k + 1);
        EXPECT_TRUE(ReadsAsPng(dir + "/" + name, image));
    }

    // Without -json the last line says it.
    const TRunResult plain = RunPixgrabInterruptedAfter(
        {"-c", "-w", "pg series", "-tf", "-fn", "plain", "-every", "100", "-count", "1000"}, dir,
        "Will write to file plain_000003.png");
    ASSERT_TRUE(plain.Interrupted) << plain.Describe();
    ASSERT_EQ(plain.ExitCode, 0) << plain.Describe();
    const std::vector<std::string> plainLines = plain.Lines();
    ASSERT_GE(plainLines.size(), 2u);
    EXPECT_EQ(plainLines[plainLines.size() - 2].rfind("Took ", 0), 0u) << plain.Describe();
    EXPECT_NE(plainLines[plainLines.size() - 2].find(" pictures, skipped 0."), std::string::npos) << plain.Describe();
}

}  // namespace
}  // namespace pg::e2e
