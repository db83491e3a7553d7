// End to end under Wine: "-settle" on real screen copies (a still window
// settles after the time asked for; one that flickers never does and is
// taken at the limit, as one solid colour), and "-changed" in a series over
// a window the host repaints once the series has left a picture out.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "E2eCapture.h"
#include "WineHarness.h"

namespace pg::e2e {
namespace {

constexpr uint32_t kFirst = 0x2050C0;
constexpr uint32_t kSecond = 0xD0A030;

class SettleChangedE2e : public ::testing::Test {
protected:
    void SetUp() override {
        PG_REQUIRE_WINE();
        dir = MakeTempDir("settle");
    }
    // The one record of a "-json" run, and its picture read back.
    nlohmann::json Record(const TRunResult& run, const std::string& name, TImage& image) {
        nlohmann::json record;
        EXPECT_NO_THROW(record = nlohmann::json::parse(run.StdOut)) << run.Describe();
        EXPECT_TRUE(ReadsAsPng(dir + "/" + name + ".png", image));
        return record;
    }

    std::string dir;
};

TEST_F(SettleChangedE2e, AStillWindowSettlesAndAFlickeringOneIsTakenAtTheLimit) {
    TWindowRecipe flicker = Popup("pg settle flicker", 400, 100, 80, 60, kSecond);
    flicker.Flicker = true;
    TWinHost host({Popup("pg settle still", 100, 100, 120, 90, kFirst), flicker});
    ASSERT_TRUE(host.Ok()) << host.Error();

    TRunResult run = RunPixgrab({"-c", "-w", "pg settle still", "-tf", "-fn", "still", "-json", "-settle", "300"}, dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    TImage image;
    nlohmann::json record = Record(run, "still", image);
    EXPECT_EQ(record["settle"]["settled"], true) << run.StdOut;
    EXPECT_GE(record["settle"]["waited_ms"].get<int>(), 300) << run.StdOut;
    ASSERT_EQ(image.Width, 120);
    EXPECT_AREA(image, 0, 0, image.Width, image.Height, kFirst);

    // Never the same twice: the picture comes at the limit, unsettled, still
    // one copy (one solid colour) and delivered with exit code 0.
    run = RunPixgrab({"-c", "-w", "pg settle flicker", "-tf", "-fn", "moving", "-json", "-settle", "300"}, dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    record = Record(run, "moving", image);
    EXPECT_EQ(record["settle"]["settled"], false) << run.StdOut;
    EXPECT_GE(record["settle"]["waited_ms"].get<int>(), 10000) << run.StdOut;
    ASSERT_EQ(image.Width, 80);
    EXPECT_AREA(image, 0, 0, image.Width, image.Height, image.At(0, 0));
}

TEST_F(SettleChangedE2e, ChangedKeepsTheNextPictureOnlyOnceTheWindowChanged) {
    TWinHost host({Popup("pg changed", 100, 100, 120, 90, kFirst)});
    ASSERT_TRUE(host.Ok()) << host.Error();
    std::string answer;
    const TRunResult run = RunPixgrabActingAfter(
        {"-c", "-w", "pg changed", "-tf", "-fn", "ch", "-every", "200", "-count", "2", "-changed"}, dir,
        "Picture unchanged since the last one kept", [&] { answer = host.Command("color 0 " + Hex(kSecond)); }, 30000);
    EXPECT_EQ(answer, "ok");
    ASSERT_EQ(run.ExitCode, 0) << run.Describe();
    EXPECT_NE(run.StdOut.find("Took 2 pictures, skipped 0, unchanged "), std::string::npos) << run.Describe();
    for (const auto& [name, color] : {std::pair{"ch_000001", kFirst}, std::pair{"ch_000002", kSecond}}) {
        TImage image;
        ASSERT_TRUE(ReadsAsPng(dir + "/" + name + ".png", image));
        EXPECT_AREA(image, 0, 0, image.Width, image.Height, color);
    }
    EXPECT_FALSE(std::ifstream(dir + "/ch_000003.png").good());
}

}  // namespace
}  // namespace pg::e2e
