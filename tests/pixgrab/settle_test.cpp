// "-settle MS" on the fake desktop, whose clock moves only by the program's
// own waits: the picture is taken once the target's pixels have stayed the
// same for MS, copies compared one with the next, at most 10 s in all; the
// record says how long it waited and whether the pixels settled. Only the
// target's own pixels count, whatever its kind; two pixel buffers serve
// every copy.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ProgramTest.h"
#include "pixgrab/Request.h"
#include "platform/Graphics.h"
#include "support/Print.h"

namespace pg {
namespace {

using fake::TFakeWindow;

constexpr TColor kSteps[] = {RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200), RGB(250, 250, 250)};

class SettleTest : public ProgramTest {
protected:
    SettleTest() : ProgramTest("pg_settle") {}
    void SetUp() override {
        ProgramTest::SetUp();
        // A small screen: the whole of it is copied many times over.
        fake.ScreenRect = {0, 0, 200, 160};
        TFakeWindow w;
        w.Title = "Busy";
        w.Rect = {100, 100, 160, 140};
        w.Paint = [this](int32_t, int32_t) { return busy(fake.Clock - start); };
        fake.AddWindow(w);
        TFakeWindow calm;
        calm.Title = "Calm";
        calm.Rect = {10, 110, 50, 150};
        fake.Foreground = fake.AddWindow(calm);
    }
    // A run of the program from now, the busy window's colour a function
    // of the time since.
    int RunFromNow(const std::string& arguments) {
        start = fake.Clock;
        return Run(arguments);
    }

    uint32_t start = 0;
    std::function<TColor(uint32_t)> busy = [](uint32_t) { return kSteps[0]; };
};

struct TSettleCase {
    const char* What;
    const char* Arguments;                // the target and the settle time
    std::function<TColor(uint32_t)> Busy;  // the busy window's colour by the time since the start
    uint32_t Waited;
    bool Settled;
    TColor Seen;    // at the picture's top-left pixel
    size_t Copies;  // of the screen
};

void PrintTo(const TSettleCase& c, std::ostream* os) { *os << c.What; }

TColor Still(uint32_t) { return kSteps[0]; }
// A new colour every 100 ms, then still from 300 ms on.
TColor Steps(uint32_t t) { return kSteps[std::min<uint32_t>(t / 100, 3)]; }
// A new colour every 15 ms, then still from 300 ms on.
TColor Quick(uint32_t t) { return t < 300 ? kSteps[t / 15 % 3] : kSteps[3]; }
// A new colour at every millisecond, never still (a video).
TColor Playing(uint32_t t) { return RGB(static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8), 7); }

// The repaint's wait for one frame of the display: 60 Hz's where the system
// gives no refresh period, as the fake does not.
constexpr uint32_t kFrame = 17;

class SettleCaseTest : public SettleTest, public ::testing::WithParamInterface<TSettleCase> {};

TEST_P(SettleCaseTest, TakesThePictureOnceThePixelsStayTheSame) {
    const TSettleCase& c = GetParam();
    busy = c.Busy;
    ASSERT_EQ(RunFromNow(std::string("-c -tf -ff bmp -fn pic -json ") + c.Arguments), 0) << fake.StdErr;
    const nlohmann::json record = nlohmann::json::parse(fake.StdOut);
    EXPECT_EQ(record.at("settle"), nlohmann::json({{"waited_ms", c.Waited}, {"settled", c.Settled}}));
    EXPECT_EQ(CallCount("BitBlt"), c.Copies);
    // The picture and the copy before it, whatever the number of copies.
    EXPECT_EQ(CallCount("CreatePixelStore"), 2u);
    EXPECT_EQ(FirstPixel("pic.bmp"), c.Seen);
}

// With a settle time of 200 ms the copies are 50 ms apart. A window's first
// copy comes a frame after its repaint (kFrame).
INSTANTIATE_TEST_SUITE_P(
    Targets, SettleCaseTest,
    ::testing::Values(
        TSettleCase{"still window: one settle time", "-w Busy -settle 200", Still, 200, true, kSteps[0], 5},
        TSettleCase{"window that stops at 300 ms", "-w Busy -settle 200", Steps, 500, true, kSteps[3], 11},
        TSettleCase{"window that never stops: the limit", "-w Busy -settle 200", Playing, 10000, false,
                    Playing(kFrame + 10000), 201},
        TSettleCase{"the longest settle time", "-w Busy -settle 10000", Still, 10000, true, kSteps[0], 101},
        TSettleCase{"a short one: copies 10 ms apart", "-w Busy -settle 20", Quick, 310, true, kSteps[3], 32},
        TSettleCase{"rectangle over the window", "-rect 110,110,10,10 -settle 200", Steps, 500, true, kSteps[3],
                    11},
        TSettleCase{"rectangle beside it: its changes do not count", "-rect 0,0,50,50 -settle 200", Playing, 200,
                    true, RGB(0, 0, 128), 5},
        TSettleCase{"the whole screen", "-settle 200", Steps, 500, true, RGB(0, 0, 128), 11},
        TSettleCase{"the window in front", "-active -settle 200", Playing, 200, true, RGB(255, 255, 255), 5}),
    [](const auto& info) { return support::CaseName(info.param.What); });

// Without "-settle" (or with 0) the screen is copied once and the record's
// settle is null; the line for a person says how it went.
TEST_F(SettleTest, OneCopyWithoutASettleTimeAndALineWithOne) {
    for (const char* arguments : {"-c -w Busy -tf -fn one -json", "-c -w Busy -tf -fn one -json -settle 0"}) {
        SCOPED_TRACE(arguments);
        ASSERT_EQ(RunFromNow(arguments), 0);
        EXPECT_TRUE(nlohmann::json::parse(fake.StdOut).at("settle").is_null());
        EXPECT_EQ(CallCount("BitBlt"), 1u);
    }
    busy = Steps;
    ASSERT_EQ(RunFromNow("-c -w Busy -tf -fn lines -settle 200"), 0);
    EXPECT_NE(fake.StdOut.find("Will write to file lines.png\r\nPixels settled after 500 ms.\r\n"), std::string::npos)
        << fake.StdOut;
    busy = Playing;
    ASSERT_EQ(RunFromNow("-c -w Busy -tf -fn lines -settle 200"), 0);
    EXPECT_NE(fake.StdOut.find("Pixels still changing after 10000 ms, captured as they were.\r\n"), std::string::npos)
        << fake.StdOut;
    EXPECT_EQ(RunFromNow("-c -settle 10001"), 2);
    EXPECT_EQ(fake.StdOut, "Settle must be 0 to 10000 milliseconds\r\nTerminating...\r\n");
}

// In a series each picture settles on its own; Ctrl+C while one settles ends
// the wait, and that picture is delivered as it stands before the series
// stops (on Windows the console control handler raises the flag).
TEST_F(SettleTest, EachPictureOfASeriesSettlesAndAnInterruptEndsTheWait) {
    busy = Steps;
    ASSERT_EQ(RunFromNow("-c -w Busy -tf -fn s -json -every 1000 -count 2 -settle 200"), 0);
    std::vector<nlohmann::json> records = JsonLines(fake.StdOut);
    ASSERT_EQ(records.size(), 3u) << fake.StdOut;
    EXPECT_EQ(records[0].at("settle"), nlohmann::json({{"waited_ms", 500}, {"settled", true}}));
    // The second picture starts at 1000 ms, long after the window stopped.
    EXPECT_EQ(records[1].at("settle"), nlohmann::json({{"waited_ms", 200}, {"settled", true}}));

    busy = Playing;
    fake.InterruptAt = fake.Clock + 120;
    ASSERT_EQ(RunFromNow("-c -w Busy -tf -fn i -json -every 1000 -count 3 -settle 200"), 0);
    records = JsonLines(fake.StdOut);
    ASSERT_EQ(records.size(), 2u) << fake.StdOut;
    EXPECT_EQ(records[0].at("settle"), nlohmann::json({{"waited_ms", 100}, {"settled", false}}));
    EXPECT_EQ(records[1], nlohmann::json({{"taken", 1}, {"skipped", 0}, {"interrupted", true}}));
    EXPECT_TRUE(Files().count("i_000001.png"));
}

// The limit counts from the first copy, as the settle time does: a still
// window settles at the longest settle time also when copying the screen
// takes time, the first copy longest (50 ms, the next ones 5 ms, as a first
// copy that touches its memory for the first time is).
TEST_F(SettleTest, TheLongestSettleTimeSettlesWhenCopiesTakeTime) {
    TFakeWindow slow;
    slow.Title = "Slow";
    slow.Rect = {60, 10, 90, 40};
    int copies = 0;
    slow.Paint = [this, &copies](int32_t x, int32_t y) {
        if (x == 0 && y == 0) fake.Clock += ++copies == 1 ? 50 : 5;  // once a copy
        return kSteps[1];
    };
    fake.AddWindow(slow);
    ASSERT_EQ(RunFromNow("-c -w Slow -tf -ff bmp -fn slow -json -settle 10000"), 0) << fake.StdErr;
    const nlohmann::json record = nlohmann::json::parse(fake.StdOut);
    EXPECT_EQ(record.at("settle").at("settled"), true) << record.dump();
    EXPECT_GE(record.at("settle").at("waited_ms").get<uint32_t>(), 10050u);
}

// A request (what a server takes one call after another) settles as the
// command line does, and its record says so.
TEST_F(SettleTest, ARequestSettlesAsTheCommandLineDoes) {
    busy = Steps;
    start = fake.Clock;
    TRequest request;
    std::string refusal;
    ASSERT_TRUE(request.Apply("-w", "Busy", refusal)) << refusal;
    ASSERT_TRUE(request.Apply("-settle", "200", refusal)) << refusal;
    const TRequestResult result = request.Capture();
    ASSERT_TRUE(result.Delivered()) << result.Error;
    EXPECT_EQ(result.Record.at("settle").dump(), R"({"waited_ms":500,"settled":true})");
}

}  // namespace
}  // namespace pg
