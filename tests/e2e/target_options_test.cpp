// End to end under Wine: the capture targets beyond "-w". "-rect" across the
// screen's edges (exact pixels inside, black outside), "-monitor 1" and "-lm"
// (Wine has one monitor; several are tested on the fake desktop), "-active"
// after the host took the foreground, "-pid" and "-process" of the host and
// of a process without a window that can be captured, "-client" against the
// client area the host reports (a mirrored window too), and "-cursor"
// against a run without it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "E2eCapture.h"
#include "WineHarness.h"

namespace pg::e2e {
namespace {

constexpr uint32_t kFirst = 0x30A050;
constexpr uint32_t kSecond = 0xC06020;
constexpr uint32_t kBlack = 0x000000;
// The virtual display of the tests (scripts/wine-env.sh).
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

class TargetOptionsE2e : public ::testing::Test {
protected:
    void SetUp() override {
        PG_REQUIRE_WINE();
        dir = MakeTempDir("targets");
    }

    // Captures with the given arguments into dir/name.png and reads it back.
    TImage Capture(std::vector<std::string> args, const std::string& name, TRunResult* runOut = nullptr) {
        return CapturePng(std::move(args), dir, name, runOut);
    }

    // A run whose target is not there: one line on standard error, exit 1, no file.
    void ExpectMissing(const std::vector<std::string>& target, const std::string& line) {
        std::vector<std::string> args = target;
        args.insert(args.end(), {"-c", "-tf", "-fn", "never"});
        const TRunResult run = RunPixgrab(args, dir);
        EXPECT_EQ(run.ExitCode, 1) << run.Describe();
        EXPECT_EQ(run.StdErr, line + "\r\n") << run.Describe();
        EXPECT_EQ(run.StdOut, "") << run.Describe();
        EXPECT_FALSE(std::ifstream(dir + "/never.png").good());
    }

    std::string dir;
};

std::string Found(const std::string& name, intptr_t handle) {
    return "Found window with name \"" + name + "\"\r\nHandle of this window is \"" + std::to_string(handle) + "\"\r\n";
}

// A rectangle over the screen's edges is cut to the screen, and says so.
TEST_F(TargetOptionsE2e, RectAcrossTheScreenEdgesIsCutToTheScreen) {
    // One window in the bottom-right corner of the screen, one in the top-left.
    TWinHost host({Popup("pg rect corner", kScreenWidth - 64, kScreenHeight - 68, 64, 68, kFirst),
                   Popup("pg rect origin", 0, 0, 30, 20, kSecond)});
    ASSERT_TRUE(host.Ok()) << host.Error();

    TRunResult run;
    const TImage corner = Capture({"-rect", "950,690,100,100"}, "corner", &run);
    EXPECT_EQ(run.Lines().at(0), "Will capture rectangle 950,690,100,100") << run.Describe();
    EXPECT_EQ(run.Lines().at(1), "Rectangle cut to the screen: 950,690,74,78") << run.Describe();
    ASSERT_EQ(corner.Width, 74);
    ASSERT_EQ(corner.Height, 78);
    EXPECT_AREA(corner, 10, 10, 74, 78, kFirst);

    // Above and left of the screen, with negative coordinates.
    const TImage origin = Capture({"-rect", "-50,-40,100,70"}, "origin");
    ASSERT_EQ(origin.Width, 50);
    ASSERT_EQ(origin.Height, 30);
    EXPECT_AREA(origin, 0, 0, 30, 20, kSecond);

    ExpectMissing({"-rect", "1024,0,10,10"}, "Rectangle 1024,0,10,10 lies outside the screen");
    ExpectMissing({"-rect", "10,10,0,10"}, "Rectangle 10,10,0,10 is empty");
    const TRunResult malformed = RunPixgrab({"-c", "-tf", "-fn", "never", "-rect", "1,2,3"}, dir);
    EXPECT_EQ(malformed.ExitCode, 2) << malformed.Describe();
    EXPECT_EQ(malformed.StdOut, "Invalid value for -rect\r\nTerminating...\r\n");
    EXPECT_FALSE(std::ifstream(dir + "/never.png").good());
}

TEST_F(TargetOptionsE2e, MonitorOneIsTheWholeScreenAndListMonitorsParses) {
    TWinHost host({Popup("pg monitor", 200, 150, 80, 60, kFirst)});
    ASSERT_TRUE(host.Ok()) << host.Error();

    const TRunResult list = RunPixgrab({"-lm"});
    ASSERT_EQ(list.ExitCode, 0) << list.Describe();
    const std::vector<std::string> lines = list.Lines();
    ASSERT_EQ(lines.size(), 1u) << list.Describe();
    nlohmann::json monitor;
    ASSERT_NO_THROW(monitor = nlohmann::json::parse(lines[0])) << lines[0];
    EXPECT_EQ(monitor.at("number"), 1);
    EXPECT_EQ(monitor.at("display"), "\\\\.\\DISPLAY1");
    EXPECT_EQ(monitor.at("rect"), nlohmann::json({0, 0, kScreenWidth, kScreenHeight}));
    EXPECT_TRUE(monitor.at("work").is_array());
    EXPECT_EQ(monitor.at("primary"), true);
    const int dpi = monitor.at("dpi").get<int>();
    EXPECT_GT(dpi, 0);
    EXPECT_DOUBLE_EQ(monitor.at("scale").get<double>(), dpi / 96.0);

    TRunResult run;
    const TImage image = Capture({"-monitor", "1"}, "monitor", &run);
    EXPECT_EQ(run.Lines().at(0), "Will capture monitor 1 (\\\\.\\DISPLAY1)") << run.Describe();
    ASSERT_EQ(image.Width, kScreenWidth);
    ASSERT_EQ(image.Height, kScreenHeight);
    EXPECT_AREA(image, 200, 150, 280, 210, kFirst);

    ExpectMissing({"-monitor", "2"}, "There is no monitor 2; -lm lists the monitors");
}

TEST_F(TargetOptionsE2e, ActiveTakesTheWindowTheHostBroughtToTheFront) {
    TWinHost host(
        {Popup("pg active one", 100, 100, 120, 90, kFirst), Popup("pg active two", 400, 200, 110, 80, kSecond)});
    ASSERT_TRUE(host.Ok()) << host.Error();
    for (const int k : {0, 1}) {
        ASSERT_EQ(host.Command("activate " + std::to_string(k)), "ok");
        TRunResult run;
        const std::string file = "active" + std::to_string(k);
        const TImage image = Capture({"-active"}, file, &run);
        const std::string name = k == 0 ? "pg active one" : "pg active two";
        // The window in front is looked up when the picture is taken: its
        // lines come after the file's.
        const std::string lines = "Will capture the foreground window\r\nWill use png file type.\r\n"
                                  "Will write to file " + file + ".png\r\n" + Found(name, host.Handle(k));
        EXPECT_EQ(run.StdOut.rfind(lines, 0), 0u) << run.Describe();
        ASSERT_EQ(image.Width, k == 0 ? 120 : 110);
        EXPECT_AREA(image, 0, 0, image.Width, image.Height, k == 0 ? kFirst : kSecond);
    }
}

// A user starts "-active -delay" from a terminal and brings the window meant
// to the front meanwhile: that window is captured, not the one in front when
// the run began.
TEST_F(TargetOptionsE2e, ActiveTakesTheWindowBroughtToTheFrontDuringTheDelay) {
    TWinHost host(
        {Popup("pg front before", 100, 100, 120, 90, kFirst), Popup("pg front after", 400, 200, 110, 80, kSecond)});
    ASSERT_TRUE(host.Ok()) << host.Error();
    ASSERT_EQ(host.Command("activate 0"), "ok");
    std::string answer;
    const TRunResult run =
        RunPixgrabActingAfter({"-c", "-active", "-delay", "3000", "-tf", "-fn", "later"}, dir, "Will write to file",
                              [&] { answer = host.Command("activate 1"); });
    EXPECT_EQ(answer, "ok");
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    EXPECT_NE(run.StdOut.find("Will write to file later.png\r\n" + Found("pg front after", host.Handle(1))),
              std::string::npos)
        << run.Describe();
    TImage image;
    ASSERT_TRUE(ReadsAsPng(dir + "/later.png", image));
    ASSERT_EQ(image.Width, 110);
    ASSERT_EQ(image.Height, 80);
    EXPECT_AREA(image, 0, 0, image.Width, image.Height, kSecond);
}

TEST_F(TargetOptionsE2e, PidAndProcessTakeTheHostsTopmostWindow) {
    TWinHost host(
        {Popup("pg pid one", 100, 100, 120, 90, kFirst), Popup("pg pid two", 400, 200, 110, 80, kSecond)});
    ASSERT_TRUE(host.Ok()) << host.Error();
    const std::string pid = host.Command("pid");

    ASSERT_EQ(host.Command("activate 0"), "ok");
    TRunResult run;
    TImage image = Capture({"-pid", pid}, "pid", &run);
    EXPECT_EQ(run.StdOut.rfind(Found("pg pid one", host.Handle(0)), 0), 0u) << run.Describe();
    EXPECT_EQ(image.Width, 120);
    EXPECT_AREA(image, 0, 0, image.Width, image.Height, kFirst);

    ASSERT_EQ(host.Command("activate 1"), "ok");
    for (const char* name : {"winhost", "WinHost.EXE"}) {
        image = Capture({"-process", name}, "process", &run);
        EXPECT_EQ(run.StdOut.rfind(Found("pg pid two", host.Handle(1)), 0), 0u) << run.Describe();
        EXPECT_EQ(image.Width, 110);
        EXPECT_AREA(image, 0, 0, image.Width, image.Height, kSecond);
    }
}

TEST_F(TargetOptionsE2e, PidAndProcessWithoutAWindowToCaptureWriteNothing) {
    TWindowRecipe hidden = Popup("pg pid hidden", 100, 100, 50, 50, kFirst);
    hidden.Hidden = true;
    TWinHost host({hidden});
    ASSERT_TRUE(host.Ok()) << host.Error();
    const std::string pid = host.Command("pid");
    ExpectMissing({"-pid", pid}, "No window of process " + pid + " can be captured");
    ExpectMissing({"-process", "winhost"}, "No window of process winhost can be captured");
    ExpectMissing({"-process", "no-such-program.exe"}, "No window of process no-such-program.exe can be captured");
}

// Also for a window with a right-to-left layout (WS_EX_LAYOUTRTL), whose
// client x runs from its right edge: its client area once came out as a
// strip a few pixels wide at that edge.
TEST_F(TargetOptionsE2e, ClientIsTheClientAreaTheHostReports) {
    for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "mirrored" : "left to right");
        TWindowRecipe framed = TWindowRecipe::Titled("pg client");
        framed.X = 150;
        framed.Y = 120;
        framed.Width = 300;
        framed.Height = 200;
        framed.Color = kSecond;
        framed.RightToLeft = mirrored;
        TWinHost host({framed});
        ASSERT_TRUE(host.Ok()) << host.Error();
        TRect client;
        ASSERT_EQ(std::sscanf(host.Command("client 0").c_str(), "%d,%d,%d,%d", &client.Left, &client.Top,
                              &client.Right, &client.Bottom),
                  4);
        TRect outer;
        ASSERT_TRUE(WindowRect(host, 0, outer));
        ASSERT_GT(client.Top, outer.Top) << "a framed window's client area lies below its title bar";
        ASSERT_GT(client.Left, outer.Left) << "and inside its frame";
        ASSERT_LT(client.Right, outer.Right);

        TRunResult run;
        const TImage image = Capture({"-w", "pg client", "-client"}, mirrored ? "mirrored" : "client", &run);
        const std::vector<std::string> lines = run.Lines();
        ASSERT_GE(lines.size(), 5u) << run.Describe();
        EXPECT_EQ(lines[3], "Will capture window \"pg client\"");
        EXPECT_EQ(lines[4], "Will capture the client area");
        ASSERT_EQ(image.Width, client.Right - client.Left);
        ASSERT_EQ(image.Height, client.Bottom - client.Top);
        EXPECT_AREA(image, 0, 0, image.Width, image.Height, kSecond);
    }
}

TEST_F(TargetOptionsE2e, CursorChangesPixelsAtItsPlaceOnly) {
    TWinHost host({Popup("pg cursor", 100, 100, 200, 150, kFirst)});
    ASSERT_TRUE(host.Ok()) << host.Error();
    // The host's window class has the standard arrow; the cursor's hotspot
    // goes to (60, 50) of the window.
    ASSERT_EQ(host.Command("cursor 160 150"), "ok");

    const TImage plain = Capture({"-w", "pg cursor"}, "plain");
    const TImage drawn = Capture({"-w", "pg cursor", "-cursor"}, "cursor");
    ASSERT_EQ(plain.Width, 200);
    ASSERT_EQ(drawn.Width, 200);
    ASSERT_EQ(drawn.Height, 150);
    EXPECT_AREA(plain, 0, 0, 200, 150, kFirst);
    int changed = 0;
    for (int y = 0; y < drawn.Height; ++y)
        for (int x = 0; x < drawn.Width; ++x) {
            if (drawn.At(x, y) == plain.At(x, y)) continue;
            ++changed;
            // An arrow of at most 32x32 pixels around its hotspot.
            EXPECT_TRUE(x >= 60 - 32 && x < 60 + 32 && y >= 50 - 32 && y < 50 + 32) << x << "," << y;
        }
    EXPECT_GT(changed, 20) << "the cursor is in the picture";
    EXPECT_NE(drawn.At(61, 52), kFirst) << "the arrow lies just below and right of its hotspot";
}

}  // namespace
}  // namespace pg::e2e
