// Telling two pictures apart by their pixels, as "-settle" compares one copy
// with the next and "-changed" a picture with the last one kept: every colour
// byte counts, the undefined fourth byte of a 32-bit screen copy does not,
// and a picture of another size or layout is another picture.
#include <gtest/gtest.h>

#include <functional>

#include "platform/Graphics.h"
#include "platform/fake/FakePlatform.h"
#include "support/Print.h"
#include "utils/Capture.h"

namespace pg {
namespace {

struct TPixelCase {
    const char* What;
    TPixelFormat Format;
    std::function<void(TBitmap&)> Change;  // done to the second picture
    bool Same;
};

void PrintTo(const TPixelCase& c, std::ostream* os) { *os << c.What; }

// A 7 x 3 picture whose bytes all differ from their neighbours.
void Fill(TBitmap& bitmap, TPixelFormat format, int32_t width = 7) {
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(width, 3);
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int32_t k = 0; k < bitmap.RowStride(); ++k) row[k] = static_cast<uint8_t>(y * 61 + k * 7 + 1);
    }
}

class SamePixelsTest : public ::testing::TestWithParam<TPixelCase> {
protected:
    fake::TFakeDesktopScope desktop;
};

TEST_P(SamePixelsTest, EveryColourByteCountsAndNothingElse) {
    const TPixelCase& c = GetParam();
    TBitmap a, b;
    Fill(a, c.Format);
    Fill(b, c.Format);
    c.Change(b);
    EXPECT_EQ(SamePixels(a, b), c.Same);
    EXPECT_EQ(SamePixels(b, a), c.Same);

    TPictureMemory memory;
    EXPECT_FALSE(memory.SameAsLast(a)) << "the first picture is always kept";
    EXPECT_TRUE(memory.SameAsLast(a));
    EXPECT_EQ(memory.SameAsLast(b), c.Same);
    EXPECT_TRUE(memory.SameAsLast(b)) << "b is the last one kept now";
    EXPECT_EQ(memory.SameAsLast(a), c.Same);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SamePixelsTest,
    ::testing::Values(
        TPixelCase{"32-bit, untouched", TPixelFormat::pf32bit, [](TBitmap&) {}, true},
        TPixelCase{"32-bit, the fourth byte of every pixel", TPixelFormat::pf32bit,
                   [](TBitmap& b) {
                       for (int32_t y = 0; y < b.Height(); ++y)
                           for (int32_t x = 0; x < b.Width(); ++x) b.ScanLine(y)[4 * x + 3] ^= 0xFF;
                   },
                   true},
        TPixelCase{"32-bit, one blue byte of the last pixel", TPixelFormat::pf32bit,
                   [](TBitmap& b) { b.ScanLine(2)[4 * 6] ^= 1; }, false},
        TPixelCase{"32-bit, one red byte of the first pixel", TPixelFormat::pf32bit,
                   [](TBitmap& b) { b.ScanLine(0)[2] ^= 0x80; }, false},
        TPixelCase{"24-bit, the padding after the last pixel", TPixelFormat::pf24bit,
                   [](TBitmap& b) { b.ScanLine(1)[21] ^= 0xFF; }, true},
        TPixelCase{"24-bit, the last byte of the last pixel", TPixelFormat::pf24bit,
                   [](TBitmap& b) { b.ScanLine(2)[20] ^= 1; }, false},
        TPixelCase{"8-bit, one index", TPixelFormat::pf8bit, [](TBitmap& b) { b.ScanLine(1)[3] ^= 4; }, false},
        TPixelCase{"another width", TPixelFormat::pf32bit, [](TBitmap& b) { Fill(b, TPixelFormat::pf32bit, 6); },
                   false},
        TPixelCase{"another layout of the same size", TPixelFormat::pf32bit,
                   [](TBitmap& b) { Fill(b, TPixelFormat::pf24bit); }, false}),
    [](const auto& info) { return support::CaseName(info.param.What); });

}  // namespace
}  // namespace pg
