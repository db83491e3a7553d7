// End to end under Wine: the options for scripts. "-hwnd" tells apart two
// windows of the same title, "-lj" is read back with a JSON parser and
// compared with what winhost opened (a Unicode title outside code page 1252
// included), "-printwindow" falls back to the screen (Wine does not deliver
// WM_PRINT to another process, so the window draws nothing), and "-delay"
// waits between the start of the capture sequence and the capture.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "E2eCapture.h"
#include "WineHarness.h"

namespace pg::e2e {
namespace {

constexpr uint32_t kLeft = 0x30A050;
constexpr uint32_t kRight = 0xC06020;
constexpr uint32_t kCover = 0x2040D0;

class ScriptOptionsE2e : public ::testing::Test {
protected:
    void SetUp() override {
        PG_REQUIRE_WINE();
        dir = MakeTempDir("scripts");
    }

    // Captures with the given arguments into dir/name.png and reads it back.
    TImage Capture(std::vector<std::string> args, const std::string& name, TRunResult* runOut = nullptr) {
        return CapturePng(std::move(args), dir, name, runOut);
    }

    std::string dir;
};

std::string HexHandle(intptr_t handle) {
    std::ostringstream text;
    text << "0x" << std::hex << static_cast<uintptr_t>(handle);
    return text.str();
}

TEST_F(ScriptOptionsE2e, HwndCapturesEachOfTwoWindowsWithTheSameTitle) {
    TWinHost host({Popup("pg twin", 100, 120, 160, 110, kLeft), Popup("pg twin", 420, 200, 140, 90, kRight)});
    ASSERT_TRUE(host.Ok()) << host.Error();

    TRunResult run;
    const TImage first = Capture({"-hwnd", std::to_string(host.Handle(0))}, "first", &run);
    const std::vector<std::string> lines = run.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Found window with name \"pg twin\"");
    EXPECT_EQ(lines[1], "Handle of this window is \"" + std::to_string(host.Handle(0)) + "\"");
    ASSERT_EQ(first.Width, 160);
    ASSERT_EQ(first.Height, 110);
    EXPECT_AREA(first, 0, 0, 160, 110, kLeft);

    const TImage second = Capture({"-hwnd", HexHandle(host.Handle(1))}, "second");
    ASSERT_EQ(second.Width, 140);
    ASSERT_EQ(second.Height, 90);
    EXPECT_AREA(second, 0, 0, 140, 90, kRight);
}

TEST_F(ScriptOptionsE2e, HwndOfAHiddenOrChildWindowFallsBackToTheScreen) {
    TWindowRecipe hidden = Popup("pg hidden", 100, 100, 80, 60, kLeft);
    hidden.Hidden = true;
    TWindowRecipe child = Popup("pg child", 10, 10, 40, 30, kCover);
    child.Popup = false;
    child.Parent = 1;
    TWinHost host({hidden, Popup("pg parent", 300, 200, 120, 90, kRight), child});
    ASSERT_TRUE(host.Ok()) << host.Error();
    for (const size_t k : {size_t{0}, size_t{2}}) {
        const std::string value = std::to_string(host.Handle(k));
        TRunResult run;
        const TImage image = Capture({"-hwnd", value}, "fallback" + std::to_string(k), &run);
        const std::vector<std::string> lines = run.Lines();
        ASSERT_GE(lines.size(), 2u) << run.Describe();
        // Named as a handle, in both the forms -lj prints.
        std::string hex = HexHandle(host.Handle(k));
        std::transform(hex.begin() + 2, hex.end(), hex.begin() + 2, [](unsigned char c) { return std::toupper(c); });
        EXPECT_EQ(lines[0], "No window has handle " + value + " (" + hex + ")");
        EXPECT_EQ(lines[1], "Will capture all screen.");
        EXPECT_GE(image.Width, 640);
    }
}

// The JSON object of -lj for the handle, or null.
nlohmann::json EntryFor(const std::vector<nlohmann::json>& entries, intptr_t handle) {
    for (const nlohmann::json& entry : entries)
        if (entry.at("handle").get<int64_t>() == handle) return entry;
    return nullptr;
}

TEST_F(ScriptOptionsE2e, ListJsonMatchesWhatTheHostOpened) {
    // Greek, a check mark and Japanese: none of them is in code page 1252.
    const std::string unicodeTitle = "pg lj \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC";
    TWindowRecipe plain = Popup("pg lj plain", 120, 90, 200, 100, kLeft);
    plain.ClassName = "PgLjClass";
    TWindowRecipe unicode = Popup("", 200, 300, 180, 120, kRight);
    unicode.WideTitle = unicodeTitle;
    TWindowRecipe minimized = TWindowRecipe::Titled("pg lj minimized");
    minimized.Minimized = true;
    TWindowRecipe maximized = TWindowRecipe::Titled("pg lj maximized");
    maximized.Maximized = true;
    TWindowRecipe hidden = TWindowRecipe::Titled("pg lj hidden");
    hidden.Hidden = true;
    TWindowRecipe child = Popup("pg lj child", 5, 5, 30, 30, kCover);
    child.Popup = false;
    child.Parent = 0;
    // Maximized as Windows 10 and 11 place it: 8 px past its work area.
    TWindowRecipe overhanging = TWindowRecipe::Titled("pg lj maximized past its monitor");
    overhanging.Maximized = true;
    overhanging.Overhang = 8;
    TWinHost host({plain, unicode, minimized, maximized, hidden, child, overhanging});
    ASSERT_TRUE(host.Ok()) << host.Error();
    const int64_t pid = std::stoll(host.Command("pid"));

    const TRunResult run = RunPixgrab({"-lj"});
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    std::vector<nlohmann::json> entries;
    for (const std::string& line : run.Lines()) {
        try {
            entries.push_back(nlohmann::json::parse(line));
        } catch (const nlohmann::json::exception& e) {
            FAIL() << e.what() << " in line: " << line;
        }
    }

    const struct {
        size_t Index;
        std::string Class, Title, State;
    } expected[] = {
        {0, "PgLjClass", "pg lj plain", "normal"},
        {1, "PgWinHostW", unicodeTitle, "normal"},
        {2, "PgWinHost", "pg lj minimized", "minimized"},
        {3, "PgWinHost", "pg lj maximized", "maximized"},
        {6, "PgWinHost", "pg lj maximized past its monitor", "maximized"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.Title);
        const nlohmann::json entry = EntryFor(entries, host.Handle(e.Index));
        ASSERT_TRUE(entry.is_object()) << run.StdOut;
        // The capture rectangle: a maximized window's visible bounds stay on
        // its monitor's work area, wherever its window rectangle lies.
        TRect rect;
        if (e.State == "maximized")
            ASSERT_TRUE(MaximizedCaptureRect(host, static_cast<int>(e.Index), rect));
        else
            ASSERT_TRUE(WindowRect(host, static_cast<int>(e.Index), rect));
        const nlohmann::json want = {
            {"handle", static_cast<int64_t>(host.Handle(e.Index))},
            {"pid", pid},
            {"process", "winhost.exe"},
            {"class", e.Class},
            {"title", e.Title},
            {"rect", {rect.Left, rect.Top, rect.Right, rect.Bottom}},
            {"state", e.State},
            {"monitor", 1},
            {"display", "\\\\.\\DISPLAY1"},
        };
        EXPECT_EQ(entry, want);
        // The keys keep their order on every line.
        EXPECT_NE(run.StdOut.find("{\"handle\":" + std::to_string(host.Handle(e.Index)) + ",\"pid\":" +
                                  std::to_string(pid) + ",\"process\":\"winhost.exe\",\"class\":"),
                  std::string::npos);
    }
    EXPECT_TRUE(EntryFor(entries, host.Handle(4)).is_null()) << "hidden windows are not listed";
    EXPECT_TRUE(EntryFor(entries, host.Handle(5)).is_null()) << "child windows are not listed";

    // Enumeration order: our windows stand in -lj as they do in the host's enumeration.
    std::vector<intptr_t> listed, enumerated;
    for (const nlohmann::json& entry : entries) listed.push_back(static_cast<intptr_t>(entry.at("handle").get<int64_t>()));
    for (const intptr_t handle : host.TopLevelOrder())
        if (std::find(listed.begin(), listed.end(), handle) != listed.end()) enumerated.push_back(handle);
    EXPECT_EQ(listed, enumerated);
}

TEST_F(ScriptOptionsE2e, PrintwindowFallsBackToTheScreenUnderWine) {
    // The cover lies over the target's bottom-right part: (250,180) is (150,80) inside it.
    TWinHost host({Popup("pg pw under", 100, 100, 200, 150, kLeft), Popup("pg pw over", 250, 180, 150, 120, kCover)});
    ASSERT_TRUE(host.Ok()) << host.Error();
    host.Command("activate 1");

    TRunResult run;
    const TImage image = Capture({"-w", "pg pw under", "-printwindow"}, "printwindow", &run);
    const std::vector<std::string> lines = run.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Window could not draw itself, captured from the screen."), 1)
        << run.Describe();
    ASSERT_EQ(image.Width, 200);
    ASSERT_EQ(image.Height, 150);
    EXPECT_AREA(image, 150, 80, 200, 150, kCover);
    EXPECT_AREA(image, 0, 0, 150, 150, kLeft);
}

// Milliseconds from the time in a generated file name (local time at the
// start of the capture sequence, before the wait) to the file's modification
// time (written after the capture); -1 when the name does not parse.
long long NameToWriteMilliseconds(const std::string& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename();
        std::tm local{};
        int ms = 0;
        if (std::sscanf(name.c_str(), "%4d%2d%2d_%2d%2d%2d%3d.png", &local.tm_year, &local.tm_mon, &local.tm_mday,
                        &local.tm_hour, &local.tm_min, &local.tm_sec, &ms) != 7)
            continue;
        local.tm_year -= 1900;
        local.tm_mon -= 1;
        local.tm_isdst = -1;
        const long long started = static_cast<long long>(std::mktime(&local)) * 1000 + ms;
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) != 0) return -1;
        return static_cast<long long>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000 - started;
    }
    return -1;
}

TEST_F(ScriptOptionsE2e, DelayWaitsBetweenTheStartOfTheSequenceAndTheCapture) {
    // Wine's start-up alone varies by hundreds of milliseconds under load, so
    // the wait is measured inside the run: from the time in the generated
    // name to the time the file was written. A small window keeps the capture
    // itself short.
    TWinHost host({Popup("pg delay", 100, 100, 40, 30, kLeft)});
    ASSERT_TRUE(host.Ok()) << host.Error();
    long long interval[2] = {-1, -1};
    for (const int delayed : {0, 1}) {
        const std::string sub = MakeTempDir(delayed ? "delayed" : "plain");
        std::vector<std::string> args = {"-c", "-w", "pg delay", "-tf"};
        if (delayed) args.insert(args.end(), {"-delay", "300"});
        const TRunResult run = RunPixgrab(args, sub);
        ASSERT_EQ(run.ExitCode, 0) << run.Describe();
        interval[delayed] = NameToWriteMilliseconds(sub);
        ASSERT_GE(interval[delayed], 0) << run.Describe();
    }
    // File times come from the kernel's coarse clock, up to a tick (a few
    // milliseconds) behind the time of day: that much is allowed for.
    EXPECT_GE(interval[1], 300 - 10) << "plain run: " << interval[0] << " ms";
    EXPECT_GT(interval[1], interval[0]);
}

TEST_F(ScriptOptionsE2e, BadDelayEndsTheRunWithoutACapture) {
    const TRunResult run = RunPixgrab({"-c", "-tf", "-fn", "never", "-delay", "600001"}, dir);
    EXPECT_EQ(run.ExitCode, 2) << run.Describe();
    EXPECT_EQ(run.StdOut, "Delay must be 0 to 600000 milliseconds\r\nTerminating...\r\n");
    EXPECT_FALSE(std::ifstream(dir + "/never.png").good());
}

}  // namespace
}  // namespace pg::e2e
