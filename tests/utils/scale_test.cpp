// The size a scaled picture gets, and the resampling: each pixel the average
// of the area it covers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/Graphics.h"
#include "utils/Scale.h"

using namespace pg;

TEST(ScaledSize, FactorMaximumAndRounding) {
    struct Case {
        int32_t Width, Height;
        double Factor;
        int32_t MaxSize;
        int32_t ExpectedWidth, ExpectedHeight;
        double ExpectedFactor;
    };
    const Case cases[] = {
        {320, 200, 1.0, 0, 320, 200, 1.0},          // nothing asked
        {320, 200, 1.0, 100, 100, 63, 0.3125},      // 62.5 rounds up
        {200, 320, 1.0, 100, 63, 100, 0.3125},      // the longer side may be the height
        {1920, 1080, 1.0, 1280, 1280, 720, 1280.0 / 1920},
        {320, 200, 1.0, 320, 320, 200, 1.0},        // never up, and not at the limit
        {320, 200, 1.0, 5000, 320, 200, 1.0},
        {320, 200, 0.5, 0, 160, 100, 0.5},
        {333, 101, 0.5, 0, 167, 51, 0.5},           // 166.5 and 50.5 go up
        {320, 200, 0.5, 100, 100, 63, 0.3125},      // the smaller result wins
        {320, 200, 0.25, 100, 80, 50, 0.25},
        {3, 1000, 1.0, 16, 1, 16, 0.016},           // a side never goes below 1
        {320, 200, 0.0001, 0, 1, 1, 0.0001},
    };
    for (const Case& c : cases) {
        const TScaledSize size = ScaledSize(c.Width, c.Height, c.Factor, c.MaxSize);
        EXPECT_EQ(size.Width, c.ExpectedWidth) << c.Width << "x" << c.Height << " " << c.Factor << " " << c.MaxSize;
        EXPECT_EQ(size.Height, c.ExpectedHeight) << c.Width << "x" << c.Height << " " << c.Factor << " " << c.MaxSize;
        EXPECT_DOUBLE_EQ(size.Factor, c.ExpectedFactor);
    }
}

namespace {

void Make24(TBitmap& bitmap, int32_t width, int32_t height) {
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(width, height);
}

}  // namespace

TEST(ResizePicture, HalvingAveragesEachTwoByTwoBlock) {
    TBitmap source;
    Make24(source, 4, 2);
    // Left block: samples 0, 40, 80, 120 -> 60; right block all 200.
    const uint8_t left[4] = {0, 40, 80, 120};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            for (int s = 0; s < 3; ++s) source.ScanLine(y)[3 * x + s] = x < 2 ? left[2 * y + x] : 200;
    TBitmap target;
    ResizePicture(source, target, 2, 1);
    ASSERT_EQ(target.Width(), 2);
    ASSERT_EQ(target.Height(), 1);
    EXPECT_EQ(target.PixelFormat(), TPixelFormat::pf24bit);
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(target.ScanLine(0)[s], 60);
        EXPECT_EQ(target.ScanLine(0)[3 + s], 200);
    }
}

// Against an average over the exact covered areas (written here, independent
// of the library), on a picture of bars and a checkerboard such as the e2e
// window host paints, shrunk as "-maxsize 100" shrinks 320 x 200.
TEST(ResizePicture, CloseToTheExactAreaAverage) {
    const int32_t w = 320, h = 200, ow = 100, oh = 63;
    TBitmap source;
    Make24(source, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = source.ScanLine(y) + 3 * x;
            p[0] = uint8_t(y < 100 ? (x / 40) * 36 : ((x / 8 + y / 8) % 2) * 255);
            p[1] = uint8_t(y < 100 ? 255 - (x / 40) * 30 : p[0]);
            p[2] = uint8_t(x * 255 / (w - 1));
        }
    TBitmap target;
    ResizePicture(source, target, ow, oh);
    const double sx = double(w) / ow, sy = double(h) / oh;
    int worst = 0;
    for (int Y = 0; Y < oh; ++Y)
        for (int X = 0; X < ow; ++X)
            for (int s = 0; s < 3; ++s) {
                double sum = 0, area = 0;
                for (int y = int(Y * sy); y < std::min(h, int(std::ceil((Y + 1) * sy))); ++y)
                    for (int x = int(X * sx); x < std::min(w, int(std::ceil((X + 1) * sx))); ++x) {
                        const double cover = (std::min(x + 1.0, (X + 1) * sx) - std::max(double(x), X * sx)) *
                                             (std::min(y + 1.0, (Y + 1) * sy) - std::max(double(y), Y * sy));
                        sum += cover * source.ScanLine(y)[3 * x + s];
                        area += cover;
                    }
                worst = std::max(worst, std::abs(int(std::lround(sum / area)) - target.ScanLine(Y)[3 * X + s]));
            }
    // The library's box is a trapezoid with one-pixel ramps, so edges blur a
    // little more than the exact areas do.
    EXPECT_LE(worst, 40);
}
