// A PNG written into a stream with a budget (TBudgetStream): the encoder
// stops as soon as the segments it deflated pass the stream's room, before
// the rest is deflated, and raises what a write past the budget raises; a
// budget the file fits gets the same bytes as a stream without one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "PNGImage/PNGImage.h"
#include "platform/OutputStreams.h"

namespace pg {
namespace {

// Every byte from a hash of its place: nothing deflates it much.
void FillNoise(TPNGImage& image, int32_t width, int32_t height) {
    image.SetPixelFormat(TPixelFormat::pf32bit);
    image.SetSize(width, height);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = image.ScanLine(y);
        for (int32_t k = 0; k < width * 4; ++k) {
            uint32_t h = static_cast<uint32_t>(k) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
            h ^= h >> 15;
            h *= 0x2c1b3c6du;
            row[k] = static_cast<uint8_t>(h >> 24);
        }
    }
}

TEST(PNGBudgetTest, TheEncoderStopsOnceItsOutputPassesTheRoom) {
    TPNGImage image;
    FillNoise(image, 600, 800);  // about 1.4 MB of rows, several segments
    TMemoryStream whole;
    image.SaveToStream(whole);
    ASSERT_GT(whole.Size(), 1000000);

    TBudgetStream exact(whole.Size());
    image.SaveToStream(exact);
    ASSERT_EQ(exact.Size(), whole.Size());
    EXPECT_EQ(std::memcmp(exact.Memory(), whole.Memory(), static_cast<size_t>(whole.Size())), 0);

    for (const int64_t budget : {int64_t{whole.Size()} - 1, int64_t{100000}, int64_t{40}, int64_t{0}}) {
        SCOPED_TRACE(budget);
        TBudgetStream small(budget);
        EXPECT_THROW(image.SaveToStream(small), EStreamFull);
        EXPECT_LE(small.Size(), budget) << "nothing past the budget was written";
    }
    // The image is whole after a try that did not fit.
    TMemoryStream again;
    image.SaveToStream(again);
    ASSERT_EQ(again.Size(), whole.Size());
    EXPECT_EQ(std::memcmp(again.Memory(), whole.Memory(), static_cast<size_t>(whole.Size())), 0);
}

}  // namespace
}  // namespace pg
