// The record of "-json" as a program uses it: the fields that map a picture
// pixel back to the screen, checked against the pixels themselves at a size
// where each axis is rounded differently; the cursor's place; the number
// and time of each picture of a series.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ProgramTest.h"
#include "platform/Graphics.h"

namespace pg {
namespace {

// The window of the mapping test: 360 x 220 at (50, 40). Each pixel tells
// where it is: red the column within the window modulo 256, green the row.
constexpr TRect kWindow{50, 40, 410, 260};

class RecordTest : public ProgramTest {
protected:
    RecordTest() : ProgramTest("pg_record") {}
    void SetUp() override {
        ProgramTest::SetUp();
        fake::TFakeWindow w;
        w.Title = "Map";
        w.Rect = kWindow;
        w.Paint = [](int32_t x, int32_t y) { return RGB(static_cast<uint8_t>(x % 256), static_cast<uint8_t>(y), 0); };
        fake.AddWindow(w);
    }
};

// "-maxsize 100" makes the 360 x 220 window 100 x 61: the width is divided by
// exactly 3.6, the height by 3.607 (61.1 rounded down). One factor for both
// axes puts the bottom row 0.4 pixels off; the record's xywh with the
// picture's width and height hits the pixel under each picture pixel's centre.
TEST_F(RecordTest, MappingFormulaHitsTheScreenPixelUnderEachPicturePixel) {
    ASSERT_EQ(Run("-c -w Map -tf -ff bmp -fn map -json -maxsize 100"), 0) << fake.StdErr;
    const nlohmann::json record = nlohmann::json::parse(fake.StdOut);
    EXPECT_EQ(record["format"], "bmp");
    EXPECT_EQ(record["mime"], "image/bmp");
    EXPECT_EQ(record["rect"], nlohmann::json({50, 40, 410, 260}));
    ASSERT_EQ(record["xywh"], nlohmann::json({50, 40, 360, 220}));
    ASSERT_EQ(record["width"], 100);
    ASSERT_EQ(record["height"], 61);
    EXPECT_DOUBLE_EQ(record["scale"].get<double>(), 100.0 / 360);
    EXPECT_DOUBLE_EQ(record["scale_x"].get<double>(), 100.0 / 360);
    EXPECT_DOUBLE_EQ(record["scale_y"].get<double>(), 61.0 / 220);

    TBitmap picture;
    picture.LoadFromFile(dir_.File("map.bmp"));
    ASSERT_EQ(picture.Width(), 100);
    ASSERT_EQ(picture.Height(), 61);
    ASSERT_EQ(picture.BitsPerPixel(), 32);

    const int64_t x0 = record["xywh"][0], y0 = record["xywh"][1], w = record["xywh"][2], h = record["xywh"][3];
    const int64_t width = record["width"], height = record["height"];
    // The formula README gives, in whole numbers.
    const auto screenX = [&](int64_t px) { return x0 + (2 * px + 1) * w / (2 * width); };
    const auto screenY = [&](int64_t py) { return y0 + (2 * py + 1) * h / (2 * height); };
    const struct {
        int32_t X, Y;
        int Tolerance;  // in whole screen pixels, of the colour's reading of the place
    } probes[] = {
        {0, 0, 0}, {99, 0, 0}, {0, 60, 0}, {99, 60, 0},
        // The centre of row 30 lies exactly on the edge between screen rows
        // 109 and 110 of the window: either is half a pixel from it.
        {50, 30, 1},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(testing::Message() << "picture pixel (" << p.X << ", " << p.Y << ")");
        const int64_t sx = screenX(p.X), sy = screenY(p.Y);
        // Within half a pixel of the true point under the centre.
        EXPECT_LE(std::abs(sx + 0.5 - (x0 + (p.X + 0.5) * w / double(width))), 0.5);
        EXPECT_LE(std::abs(sy + 0.5 - (y0 + (p.Y + 0.5) * h / double(height))), 0.5);
        // The picture pixel is the average of the screen pixels it covers:
        // its colour names the window pixel at its centre.
        const uint8_t* pixel = picture.ScanLine(p.Y) + 4 * p.X;
        const int red = pixel[2], green = pixel[1];
        EXPECT_LE(std::abs(red - int((sx - x0) % 256)), p.Tolerance) << "column " << sx - x0;
        EXPECT_LE(std::abs(green - int(sy - y0)), p.Tolerance) << "row " << sy - y0;
    }
    // The factor asked for, used for both axes, misses the bottom row.
    const double scale = record["scale"];
    EXPECT_EQ(int64_t(std::floor(60.5 / scale)), 217);
    EXPECT_EQ(screenY(60) - y0, 218);
    EXPECT_EQ(picture.ScanLine(60)[4 * 50 + 1], 218);
}

// The cursor's place is the picture pixel under its hotspot: at (7, 7) of
// the window, (7.5 x 100 / 360, 7.5 x 61 / 220) = (2.08, 2.08) is pixel
// (2, 2); the truncated product 7 x 0.2778 = 1.94 gave 1.
TEST_F(RecordTest, CursorIsThePicturePixelUnderTheHotspot) {
    fake.Cursors[0x1234] = fake::TFakeCursor{0, 0, 1, 1, RGB(1, 2, 3)};
    fake.Cursor = TCursorInfo{true, 0x1234, kWindow.Left + 7, kWindow.Top + 7};
    ASSERT_EQ(Run("-c -w Map -tf -fn cursor -json -maxsize 100 -cursor"), 0) << fake.StdErr;
    const nlohmann::json record = nlohmann::json::parse(fake.StdOut);
    EXPECT_EQ(record["cursor"], nlohmann::json({2, 2}));

    fake.Cursor = TCursorInfo{true, 0x1234, kWindow.Right - 1, kWindow.Bottom - 1};
    ASSERT_EQ(Run("-c -w Map -tf -fn cursor -json -maxsize 100 -cursor"), 0) << fake.StdErr;
    EXPECT_EQ(nlohmann::json::parse(fake.StdOut)["cursor"], nlohmann::json({99, 60}));

    ASSERT_EQ(Run("-c -w Map -tf -fn cursor -json -cursor"), 0) << fake.StdErr;
    EXPECT_EQ(nlohmann::json::parse(fake.StdOut)["cursor"], nlohmann::json({359, 219})) << "unscaled: the hotspot";
}

// Each picture of a series has its number and the UTC time of its copy; the
// series ends with a record of what it took. A single capture is number 1.
TEST_F(RecordTest, SeriesRecordsCarryTheirIndexAndTime) {
    ASSERT_EQ(Run("-c -w Map -tf -fn s -every 100 -count 3 -json"), 0) << fake.StdErr;
    const std::vector<nlohmann::json> records = JsonLines(fake.StdOut);
    ASSERT_EQ(records.size(), 4u) << fake.StdOut;
    // The fake's UTC clock starts at 2024-01-31T12:45:02.123Z and moves with
    // the waits between the pictures; each copy comes a frame of the display
    // (17 ms at 60 Hz) after the window's repaint.
    const char* const times[] = {"2024-01-31T12:45:02.140Z", "2024-01-31T12:45:02.240Z", "2024-01-31T12:45:02.340Z"};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(records[k]["index"], k + 1);
        EXPECT_EQ(records[k]["time"], times[k]);
        EXPECT_EQ(records[k]["file"], dir_.Str() + "/s_00000" + std::to_string(k + 1) + ".png");
    }
    EXPECT_EQ(records[3], nlohmann::json({{"taken", 3}, {"skipped", 0}, {"interrupted", false}}));

    // Across midnight of the last day of a year. The tick clock runs on (a
    // clock set back would leave the window's asked-for repaint in the future).
    fake.UtcMilliseconds = 1735689599950 - fake.Clock;  // 2024-12-31T23:59:59.950Z now
    ASSERT_EQ(Run("-c -w Map -tf -fn one -json"), 0);
    const nlohmann::json single = nlohmann::json::parse(fake.StdOut);
    EXPECT_EQ(single["index"], 1);
    EXPECT_EQ(single["time"], "2024-12-31T23:59:59.967Z");
    ASSERT_EQ(Run("-c -w Map -tf -fn two -json -every 100 -count 2"), 0);  // starts at .967
    EXPECT_EQ(JsonLines(fake.StdOut).at(1)["time"], "2025-01-01T00:00:00.084Z");
}

}  // namespace
}  // namespace pg
