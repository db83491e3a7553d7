// "-maxbytes": the picture is encoded in memory and, while too large, a
// lossy one at a lower quality and then every one smaller, by 0.75 at a
// time, down to 16 pixels on its longer side; the record says what was
// applied. On the fake desktop, with a window of noise that no encoder can
// shrink much.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "ProgramTest.h"
#include "support/Base64Decode.h"
#include "utils/Scale.h"

namespace pg {
namespace {

// Every pixel its own colour, from a hash of its place.
TColor Noise(int32_t x, int32_t y) {
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return RGB(h & 0xFF, (h >> 8) & 0xFF, (h >> 16) & 0xFF);
}

class MaxBytesTest : public ProgramTest {
protected:
    MaxBytesTest() : ProgramTest("pg_maxbytes") {}
    void SetUp() override {
        ProgramTest::SetUp();
        fake::TFakeWindow w;
        w.Title = "Noise";
        w.Rect = {20, 30, 220, 130};  // 200 x 100
        w.Paint = Noise;
        fake.AddWindow(w);
        w.Title = "Square";
        w.Rect = {300, 200, 400, 300};  // 100 x 100
        fake.AddWindow(w);
    }
    // The record of a capture of the window with these options, its picture
    // as "data" decoded into picture.
    nlohmann::json Take(const std::string& window, const std::string& options, std::string& picture) {
        EXPECT_EQ(Run("-c -w " + window + " -tf -base64 -json " + options), 0) << options << "\n" << fake.StdErr;
        const std::vector<nlohmann::json> records = JsonLines(fake.StdOut);
        if (records.size() != 1) {
            ADD_FAILURE() << options << ": " << fake.StdOut;
            return {};
        }
        picture = support::DecodeBase64(records[0]["data"].get<std::string>());
        EXPECT_EQ(records[0]["bytes"], picture.size());
        return records[0];
    }
};

// The largest picture that fits is delivered: 0.75 to the power k of the
// window, where the power before it (run with that "-scale") is too large.
// A picture that fits as it is comes out as without "-maxbytes", byte for
// byte.
TEST_F(MaxBytesTest, APictureIsMadeSmallerUntilItFits) {
    std::string plain;
    const nlohmann::json whole = Take("Noise", "", plain);
    const int64_t full = static_cast<int64_t>(plain.size());
    ASSERT_GT(full, 40000) << "noise stays large as PNG";
    EXPECT_TRUE(whole["quality"].is_null()) << "PNG is lossless";

    for (const int64_t limit : {full, full - 1, int64_t{20000}, int64_t{3000}, int64_t{1024}}) {
        SCOPED_TRACE(limit);
        std::string picture;
        const nlohmann::json record = Take("Noise", "-maxbytes " + std::to_string(limit), picture);
        EXPECT_LE(static_cast<int64_t>(picture.size()), limit);
        const double scale = record["scale"].get<double>();
        int k = 0;
        while (k < 40 && std::pow(0.75, k) > scale) ++k;
        const TScaledSize size = ScaledSize(200, 100, scale, 0);
        EXPECT_EQ(record["width"], size.Width);
        EXPECT_EQ(record["height"], size.Height);
        EXPECT_EQ(record["xywh"], nlohmann::json({20, 30, 200, 100})) << "the captured area stays";
        EXPECT_DOUBLE_EQ(record["scale_x"].get<double>(), size.Width / 200.0);
        if (limit == full) {
            EXPECT_EQ(picture, plain);
        }
        if (std::pow(0.75, k) != scale) {
            // Only the last step goes to the smallest side instead.
            EXPECT_EQ(record["width"], 16);
            continue;
        }
        EXPECT_EQ(k == 0, limit == full);
        if (k == 0) continue;
        std::string larger;
        char factor[32];
        std::snprintf(factor, sizeof factor, "%.12f", std::pow(0.75, k - 1));
        Take("Noise", std::string("-scale ") + factor, larger);
        EXPECT_GT(static_cast<int64_t>(larger.size()), limit) << "the step before did not fit";
    }
}

// JPEG lowers its quality first (85, 70, 55, 40) and only then the size;
// the record says both.
TEST_F(MaxBytesTest, ALossyPictureLowersItsQualityBeforeItsSize) {
    std::string plain;
    const nlohmann::json whole = Take("Noise", "-ff jpg", plain);
    EXPECT_EQ(whole["quality"], 85);
    EXPECT_EQ(plain.substr(0, 2), "\xFF\xD8");

    std::string picture;
    nlohmann::json record = Take("Noise", "-ff jpg -maxbytes " + std::to_string(plain.size() - 1), picture);
    EXPECT_EQ(record["quality"], 70);
    EXPECT_EQ(record["scale"], 1.0);
    EXPECT_EQ(record["width"], 200);
    EXPECT_LT(picture.size(), plain.size());

    record = Take("Noise", "-ff jpg -maxbytes 2500", picture);
    EXPECT_EQ(record["quality"], 40);
    EXPECT_LT(record["scale"].get<double>(), 1.0);
    EXPECT_LE(picture.size(), 2500u);
    EXPECT_EQ(picture.substr(0, 2), "\xFF\xD8");
}

// The steps start from the quality "-quality" asked for, for JPEG and for
// a lossy WebP alike; a quality already below the lowest step is kept.
TEST_F(MaxBytesTest, TheQualityStepsStartFromTheOneAsked) {
    for (const std::string format : {"jpg", "webp"}) {
        std::string plain;
        const nlohmann::json whole = Take("Noise", "-ff " + format + " -quality 95", plain);
        EXPECT_EQ(whole["quality"], 95) << format;
        std::string picture;
        const nlohmann::json record =
            Take("Noise", "-ff " + format + " -quality 95 -maxbytes " + std::to_string(plain.size() - 1), picture);
        EXPECT_EQ(record["quality"], 80) << format;
        EXPECT_EQ(record["scale"], 1.0) << format;
        EXPECT_LT(picture.size(), plain.size()) << format;
    }
    std::string low;
    EXPECT_EQ(Take("Noise", "-ff jpg -quality 20", low)["quality"], 20);
    std::string picture;
    const nlohmann::json record =
        Take("Noise", "-ff jpg -quality 20 -maxbytes " + std::to_string(low.size() - 1), picture);
    EXPECT_EQ(record["quality"], 20);
    EXPECT_LT(record["scale"].get<double>(), 1.0);
}

TEST_F(MaxBytesTest, APictureThatCannotFitFailsAndWritesNothing) {
    // 16 x 16 pixels of 32 bits in a BMP are 1078 bytes.
    EXPECT_EQ(Run("-c -w Square -tf -ff bmp -fn shot -maxbytes 1024"), 1);
    EXPECT_EQ(fake.StdErr, "The picture does not fit in 1024 bytes, not even at 16 pixels on its longer side\r\n");
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(Run("-c -w Square -tf -ff bmp -json -maxbytes 1024"), 1);
    EXPECT_EQ(fake.StdOut,
              "{\"error\":\"The picture does not fit in 1024 bytes, not even at 16 pixels on its longer side\"}\r\n");
    // 1078 bytes fit, at that size.
    std::string picture;
    const nlohmann::json record = Take("Square", "-ff bmp -maxbytes 1078", picture);
    EXPECT_EQ(record["width"], 16);
    EXPECT_EQ(record["height"], 16);
    EXPECT_DOUBLE_EQ(record["scale"].get<double>(), 0.16);
    EXPECT_EQ(picture.size(), 1078u);
}

// The bytes are encoded in memory first, which is the one buffer more; the
// screen is copied into the picture that is delivered as before.
TEST_F(MaxBytesTest, APictureThatFitsIsCopiedOnceAsWithoutTheLimit) {
    ASSERT_EQ(Run("-c -w Noise -tf -fn - -ff jpg"), 0);
    const std::string plain = fake.StdOut;
    const size_t stores = CallCount("CreatePixelStore");
    ASSERT_EQ(Run("-c -w Noise -tf -fn - -ff jpg -maxbytes 2147483647"), 0);
    EXPECT_EQ(fake.StdOut, plain);
    EXPECT_EQ(CallCount("CreatePixelStore"), stores);
    EXPECT_EQ(stores, 1u);
}

// "-ff auto" needs a budget: PNG when the picture fits it as it is, else
// JPEG at that size, and only then smaller. The file takes the extension of
// what it became, and the lines that say so come after the encoding;
// "-quality" shapes the JPEG, "-small" and "-fast" the PNG.
TEST_F(MaxBytesTest, AutoIsPngWhenItFitsElseJpeg) {
    EXPECT_EQ(Run("-c -w Noise -tf -fn shot -ff auto -delay 0"), 2);
    EXPECT_TRUE(fake.StdOut.ends_with(
        "-ff auto needs -maxbytes: it chooses PNG or JPEG by the bytes the picture may have\r\n"))
        << fake.StdOut;
    EXPECT_TRUE(Files().empty());
    // The first nine options alone write png for a format they do not know, as always.
    EXPECT_EQ(Run("-c -w Square -tf -fn legacy -ff auto"), 0);
    EXPECT_NE(fake.StdOut.find("Will use png file type.\r\nWill write to file legacy.png\r\n"), std::string::npos);
    EXPECT_TRUE(Files().count("legacy.png"));

    std::string picture;
    nlohmann::json record = Take("Square", "-ff auto -small -maxbytes 50000", picture);
    EXPECT_EQ(record["format"], "png");
    EXPECT_EQ(record["mime"], "image/png");
    EXPECT_TRUE(record["quality"].is_null());
    EXPECT_EQ(record["width"], 100);

    std::string plainPng;
    Take("Noise", "", plainPng);
    ASSERT_GT(plainPng.size(), 40000u);
    record = Take("Noise", "-ff auto -maxbytes 40000", picture);
    EXPECT_EQ(record["format"], "jpeg");
    EXPECT_EQ(record["mime"], "image/jpeg");
    EXPECT_EQ(record["width"], 200) << "JPEG at the size asked before anything smaller";
    EXPECT_EQ(record["quality"], 85);
    EXPECT_EQ(picture.substr(0, 2), "\xFF\xD8");
    record = Take("Noise", "-ff auto -quality 60 -fast -maxbytes 40000", picture);
    EXPECT_EQ(record["quality"], 60);
    // A budget JPEG cannot meet at 40 either: smaller, as JPEG.
    record = Take("Noise", "-ff auto -maxbytes 3000", picture);
    EXPECT_EQ(record["format"], "jpeg");
    EXPECT_EQ(record["quality"], 40);
    EXPECT_LT(record["width"].get<int32_t>(), 200);

    // To a file: its name after the encoding, then the lines.
    EXPECT_EQ(Run("-c -w Noise -tf -fn shot -ff auto -maxbytes 40000"), 0) << fake.StdErr;
    EXPECT_TRUE(Files().count("shot.jpg")) << fake.StdOut;
    EXPECT_NE(fake.StdOut.find("Will use jpeg file type.\r\nWill write to file shot.jpg\r\nSeems everything ok"),
              std::string::npos)
        << fake.StdOut;
    EXPECT_EQ(fake.StdOut.find("Will use png"), std::string::npos);
    EXPECT_EQ(Run("-c -w Square -tf -ff auto -maxbytes 40000 -json"), 0);
    const nlohmann::json square = nlohmann::json::parse(fake.StdOut);
    EXPECT_EQ(square["format"], "png");
    EXPECT_EQ(square["file"].get<std::string>().substr(square["file"].get<std::string>().size() - 4), ".png");
    // A series names each picture after its own format.
    EXPECT_EQ(Run("-c -w Noise -tf -fn run -ff auto -maxbytes 40000 -every 10 -count 2"), 0) << fake.StdErr;
    EXPECT_TRUE(Files().count("run_000001.jpg") && Files().count("run_000002.jpg")) << fake.StdOut;
}

// A WebP picture is at most 16383 pixels on a side: a budget fits the
// picture under that too; without one the refusal names the limit.
TEST_F(MaxBytesTest, WebpsLimitOnASideIsOneMoreBound) {
    fake.ScreenRect = {0, 0, 17000, 40};
    EXPECT_EQ(Run("-c -tf -fn wide -ff webp"), 1);
    EXPECT_EQ(fake.StdErr,
              "A webp picture is at most 16383 pixels on a side, and this one would be 17000x40: -maxsize, -scale or "
              "-maxbytes make it smaller\r\n");
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(Run("-c -tf -base64 -json -ff webp -maxbytes 2147483647"), 0) << fake.StdErr;
    const nlohmann::json record = JsonLines(fake.StdOut).at(0);
    EXPECT_EQ(record["width"], 16383);
    EXPECT_EQ(record["height"], 39);
    EXPECT_EQ(record["xywh"], nlohmann::json({0, 0, 17000, 40}));
    EXPECT_EQ(Run("-c -tf -base64 -json -ff webp -maxsize 16000"), 0) << fake.StdErr;
    EXPECT_EQ(JsonLines(fake.StdOut).at(0)["width"], 16000);
}

}  // namespace
}  // namespace pg
