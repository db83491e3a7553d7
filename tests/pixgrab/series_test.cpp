// A series ("-every" with "-count") over a desktop that changes while it
// runs, on the fake desktop: a moment the screen gives no picture (Windows
// refuses screen copies while the session is locked or a UAC prompt shows the
// secure desktop; Wine has neither), "-active" taking the window in front at
// each picture, a window target that is protected from screen capture.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ProgramTest.h"
#include "pixgrab/Request.h"
#include "platform/Graphics.h"
#include "support/Print.h"

namespace pg {
namespace {

constexpr TColor kFirst = RGB(0xE0, 0x30, 0x30);
constexpr TColor kSecond = RGB(0x30, 0x30, 0xE0);
constexpr TColor kProtectedColor = RGB(0x30, 0xE0, 0x30);
const std::string kLocked = "Cannot copy the screen; is the session locked or a UAC prompt shown?";
const std::string kNoForeground = "The foreground window is not one that can be captured";
const std::string kProtected = "Window is protected from screen capture, nothing of it was captured";

class SeriesTest : public ProgramTest {
protected:
    SeriesTest() : ProgramTest("pg_series") {}
    void SetUp() override {
        ProgramTest::SetUp();
        first = AddWindow("First", {10, 10, 50, 40}, kFirst);
        second = AddWindow("Second", {100, 100, 130, 120}, kSecond);
        locked = AddWindow("Locked", {200, 10, 240, 40}, kProtectedColor);
        fake.Windows.at(locked).DisplayAffinity = 0x11;  // WDA_EXCLUDEFROMCAPTURE
    }

    WindowHandle first = 0, second = 0, locked = 0;
};

// The desktop of a case: the fake and its three windows.
struct TDesk {
    fake::TFakePlatform& Fake;
    WindowHandle First, Second, Locked;
};
using TChange = std::function<void(TDesk&)>;

// What changes on the desktop before the second and before the third picture
// of a series of three taken 100 ms apart.
struct TSeriesCase {
    const char* What;
    const char* Target;
    TChange AtStart, BeforeSecond, BeforeThird;
    int ExitCode;
    std::vector<std::pair<std::string, TColor>> Files;  // written, with their colour
    std::vector<std::string> Skipped;                   // the lines of the pictures skipped, in order
    std::string Stop;                                   // the failure that ended the series; empty: none
};

void PrintTo(const TSeriesCase& c, std::ostream* os) { *os << c.What; }

const TChange kNothing = [](TDesk&) {};
const TChange kLock = [](TDesk& d) { d.Fake.ScreenUnavailable = true; };
const TChange kUnlock = [](TDesk& d) { d.Fake.ScreenUnavailable = false; };
TChange Front(WindowHandle TDesk::*window) {
    return [window](TDesk& d) { d.Fake.Foreground = d.*window; };
}

class SeriesCaseTest : public SeriesTest, public ::testing::WithParamInterface<TSeriesCase> {};

TEST_P(SeriesCaseTest, SkipsWhatAMomentCannotGiveAndStopsWhereItLasts) {
    const TSeriesCase& c = GetParam();
    TDesk desk{fake, first, second, locked};
    c.AtStart(desk);
    fake.AtClock[fake.Clock + 50] = [&] { c.BeforeSecond(desk); };
    fake.AtClock[fake.Clock + 150] = [&] { c.BeforeThird(desk); };
    EXPECT_EQ(Run(std::string("-c -tf -ff bmp -fn s -every 100 -count 3 ") + c.Target), c.ExitCode) << fake.StdErr;

    std::set<std::string> names;
    for (const auto& [name, color] : c.Files) {
        names.insert(name);
        if (Files().count(name)) {
            EXPECT_EQ(FirstPixel(name), color) << name;
        }
    }
    EXPECT_EQ(Files(), names);
    std::vector<std::string> skipped;
    for (size_t at = 0; (at = fake.StdOut.find("Picture skipped: ", at)) != std::string::npos; ++at)
        skipped.push_back(fake.StdOut.substr(at + 17, fake.StdOut.find("\r\n", at) - at - 17));
    EXPECT_EQ(skipped, c.Skipped);
    const size_t taken = c.Files.size();
    const std::string last = "Took " + std::to_string(taken) + (taken == 1 ? " picture" : " pictures") +
                             ", skipped " + std::to_string(c.Skipped.size()) + ".\r\n";
    EXPECT_NE(fake.StdOut.find(last), std::string::npos) << fake.StdOut;
    EXPECT_EQ(fake.StdErr, c.Stop.empty() ? std::string() : c.Stop + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Moments, SeriesCaseTest,
    ::testing::Values(
        TSeriesCase{"a locked moment is skipped", "-w First", kNothing, kLock, kUnlock, 0,
                    {{"s_000001.bmp", kFirst}, {"s_000002.bmp", kFirst}}, {kLocked}, ""},
        TSeriesCase{"the whole screen too", "", kNothing, kLock, kUnlock, 0,
                    {{"s_000001.bmp", RGB(0, 0, 128)}, {"s_000002.bmp", RGB(0, 0, 128)}}, {kLocked}, ""},
        TSeriesCase{"locked throughout: nothing taken", "-rect 0,0,20,20", kLock, kNothing, kNothing, 1, {},
                    {kLocked, kLocked, kLocked}, ""},
        TSeriesCase{"-active takes each picture's window", "-active", Front(&TDesk::First),
                    Front(&TDesk::Second), Front(&TDesk::First), 0,
                    {{"s_000001.bmp", kFirst}, {"s_000002.bmp", kSecond}, {"s_000003.bmp", kFirst}}, {}, ""},
        TSeriesCase{"-active skips the desktop in front", "-active", Front(&TDesk::First),
                    [](TDesk& d) { d.Fake.Foreground = d.Fake.Desktop; }, Front(&TDesk::Second), 0,
                    {{"s_000001.bmp", kFirst}, {"s_000002.bmp", kSecond}}, {kNoForeground}, ""},
        TSeriesCase{"-active skips a protected window in front", "-active", Front(&TDesk::First),
                    Front(&TDesk::Locked), Front(&TDesk::Second), 0,
                    {{"s_000001.bmp", kFirst}, {"s_000002.bmp", kSecond}}, {kProtected}, ""},
        // The window stays protected: every further picture would fail alike.
        TSeriesCase{"a window target that becomes protected ends it", "-w First", kNothing,
                    [](TDesk& d) { d.Fake.Windows.at(d.First).DisplayAffinity = 1; }, kNothing, 1,
                    {{"s_000001.bmp", kFirst}}, {}, kProtected},
        TSeriesCase{"a protected window target takes nothing", "-w Locked", kNothing, kNothing, kNothing, 1, {}, {},
                    kProtected}),
    [](const auto& info) { return support::CaseName(info.param.What); });

// "-changed": a series keeps only the pictures whose pixels differ from the
// last one it kept (one pixel is enough), numbered on without gaps, and
// "-count" counts those; one left out has a line but no record.
TEST_F(SeriesTest, ChangedKeepsOnlyThePicturesUnlikeTheLastOneKept) {
    // One pixel changes at 250 ms, the whole window at 450 ms.
    const auto paintFrom = [this](uint32_t start) {
        fake.Windows.at(first).Paint = [this, start](int32_t x, int32_t y) {
            const uint32_t t = fake.Clock - start;
            if (t >= 450) return kSecond;
            return t >= 250 && x == 5 && y == 5 ? RGB(0xE0, 0x30, 0x31) : kFirst;
        };
    };
    paintFrom(fake.Clock);
    ASSERT_EQ(Run("-c -w First -tf -ff bmp -fn c -every 100 -count 3 -changed"), 0) << fake.StdErr;
    EXPECT_EQ(Files(), (std::set<std::string>{"c_000001.bmp", "c_000002.bmp", "c_000003.bmp"}));
    EXPECT_EQ(FirstPixel("c_000002.bmp"), kFirst);
    EXPECT_EQ(FirstPixel("c_000003.bmp"), kSecond);
    const std::string leftOut = "Picture unchanged since the last one kept, left out.\r\n";
    size_t lines = 0;
    for (size_t at = 0; (at = fake.StdOut.find(leftOut, at)) != std::string::npos; at += leftOut.size()) ++lines;
    EXPECT_EQ(lines, 3u) << fake.StdOut;
    EXPECT_NE(fake.StdOut.find("Took 3 pictures, skipped 0, unchanged 3.\r\n"), std::string::npos) << fake.StdOut;

    paintFrom(fake.Clock);
    ASSERT_EQ(Run("-c -w First -tf -fn j -every 100 -count 3 -changed -json"), 0) << fake.StdErr;
    const std::vector<nlohmann::json> records = JsonLines(fake.StdOut);
    ASSERT_EQ(records.size(), 4u) << fake.StdOut;
    // The first run took 517 ms of the fake's clock; the pictures kept are
    // those of 0, 300 and 500 ms after the start of this one, each copied a
    // frame (17 ms) after the window's repaint.
    const char* const times[] = {"2024-01-31T12:45:02.657Z", "2024-01-31T12:45:02.957Z", "2024-01-31T12:45:03.157Z"};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(records[k]["index"], k + 1);
        EXPECT_EQ(records[k]["file"], dir_.Str() + "/j_00000" + std::to_string(k + 1) + ".png");
        EXPECT_EQ(records[k]["time"], times[k]);
    }
    EXPECT_EQ(records[3], nlohmann::json({{"taken", 3}, {"skipped", 0}, {"unchanged", 3}, {"interrupted", false}}));
}

// Under -json each picture skipped has a record of its own between those of
// the pictures taken, and the series' record counts both.
TEST_F(SeriesTest, JsonRecordsTheSkippedPictureWithItsError) {
    fake.AtClock[fake.Clock + 50] = [this] { fake.ScreenUnavailable = true; };
    fake.AtClock[fake.Clock + 150] = [this] { fake.ScreenUnavailable = false; };
    ASSERT_EQ(Run("-c -w First -tf -fn s -every 100 -count 3 -json"), 0) << fake.StdErr;
    const std::vector<nlohmann::json> records = JsonLines(fake.StdOut);
    ASSERT_EQ(records.size(), 4u) << fake.StdOut;
    EXPECT_EQ(records[0]["index"], 1);
    EXPECT_EQ(records[1],
              nlohmann::json({{"error", kLocked}, {"skipped", true}, {"time", "2024-01-31T12:45:02.240Z"}}));
    EXPECT_EQ(records[2]["index"], 2);
    EXPECT_EQ(records[2]["file"], dir_.Str() + "/s_000002.png");
    EXPECT_EQ(records[3], nlohmann::json({{"taken", 2}, {"skipped", 1}, {"interrupted", false}}));
    EXPECT_EQ(fake.StdErr, "");
}

// A protected window (display affinity other than WDA_NONE; Wine has none)
// is said on every path that can take it, never passed off as its picture:
// a single capture, "-active" in front of it, a series (which it ends: the
// window stays protected) and a request. Nothing is copied from the screen.
TEST_F(SeriesTest, AProtectedWindowIsSaidOnEveryPath) {
    fake.Foreground = locked;
    const std::string error = "{\"error\":\"" + kProtected + "\"}\r\n";
    const struct {
        std::string Arguments;
        std::string StdOut;
    } cases[] = {
        {"-c -tf -fn p -json -w Locked", error},
        {"-c -tf -fn p -json -active", error},
        {"-c -tf -fn p -json -hwnd " + std::to_string(locked), error},
        {"-c -tf -fn p -json -w Locked -every 100 -count 3",
         error + "{\"taken\":0,\"skipped\":0,\"interrupted\":false}\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments);
        EXPECT_EQ(Run(c.Arguments), 1);
        EXPECT_EQ(fake.StdOut, c.StdOut);
        EXPECT_EQ(fake.StdErr, kProtected + "\r\n");
        EXPECT_FALSE(Copied());
        EXPECT_TRUE(Files().empty());
    }

    TRequest request;
    std::string refusal;
    ASSERT_TRUE(request.Apply("-active", "", refusal)) << refusal;
    const TRequestResult result = request.Capture();
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Error, kProtected);
    EXPECT_TRUE(result.Record.is_null());
    EXPECT_FALSE(Copied());
}

}  // namespace
}  // namespace pg
