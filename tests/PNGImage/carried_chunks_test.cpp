// A stream read and written again: chunks that describe the old layout are
// not carried into a file of another colour type (pngcheck is the judge), and
// a 2-bit palette image shows its own palette entries whatever the palette's
// length.
#include <gtest/gtest.h>

#include "decode_helpers.h"

namespace pg::decodetest {
namespace {

Bytes Save(TPNGImage& image) {
    TMemoryStream stream;
    image.SaveToStream(stream);
    return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

// The smallest greyscale file with significant bits and a background: one
// 8-bit pixel, then a text and a time chunk that do not depend on the layout
// (text chunks, with a lower-case fourth letter, are kept but never written).
TEST(CarriedChunks, LayoutChunksAreDroppedWhenTheColourTypeChanges) {
    const Bytes source = Stream({Chunk("IHDR", IHDRBody(1, 1, 8, 0)), Chunk("sBIT", {5}), Chunk("bKGD", {0, 9}),
                                 Chunk("tEXt", {'k', 0, 'v'}), Chunk("tIME", {7, 234, 1, 2, 3, 4, 5}),
                                 Chunk("IDAT", Deflate({0, 77})), Chunk("IEND", {})});
    ASSERT_TRUE(PngcheckAccepts(source)) << "the fixture itself is valid";
    TPNGImage image;
    Load(image, source);
    const Bytes saved = Save(image);
    EXPECT_EQ(ChunkTypes(saved), (std::vector<std::string>{"IHDR", "tIME", "PLTE", "IDAT", "IEND"}));
    EXPECT_EQ(image.Chunks().Item(1).ChunkType(), ChunkName("tEXt"));
    EXPECT_TRUE(PngcheckAccepts(saved));
}

TEST(CarriedChunks, LayoutChunksStayWhenTheLayoutStays) {
    // An 8-bit palette image is written as an 8-bit palette image again.
    Bytes palette(3 * 256);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i);
    const Bytes source = Stream({Chunk("IHDR", IHDRBody(1, 1, 8, 3)), Chunk("sBIT", {5, 6, 7}),
                                 Chunk("PLTE", palette), Chunk("bKGD", {3}), Chunk("IDAT", Deflate({0, 2})),
                                 Chunk("IEND", {})});
    ASSERT_TRUE(PngcheckAccepts(source));
    TPNGImage image;
    Load(image, source);
    const Bytes saved = Save(image);
    EXPECT_EQ(ChunkTypes(saved), (std::vector<std::string>{"IHDR", "sBIT", "PLTE", "bKGD", "IDAT", "IEND"}));
    EXPECT_TRUE(PngcheckAccepts(saved));
}

// Samples 0, 1, 2, 3 of a 2-bit palette image with 16 entries show entries
// 0, 1, 2, 3 (not the entries 0, 5, 10, 15 their widened values would pick).
TEST(CarriedChunks, TwoBitPaletteOfSixteenEntriesShowsEntryIOfPixelI) {
    for (const size_t entries : {4u, 16u, 256u}) {
        SCOPED_TRACE(entries);
        Bytes palette(3 * entries);
        for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(10 * i + 1);
        TPNGImage image;
        Load(image, Stream({Chunk("IHDR", IHDRBody(4, 1, 2, 3)), Chunk("PLTE", palette),
                            Chunk("IDAT", Deflate({0, 0x1B})), Chunk("IEND", {})}));
        const std::vector<TPaletteEntry> shown = PaletteOf(image);
        for (uint32_t x = 0; x < 4; ++x) {
            const uint32_t index = BitmapPixel(image, static_cast<int32_t>(x), 0);
            ASSERT_LT(index, shown.size());
            EXPECT_EQ(shown[index].peRed, palette[3 * x]) << "pixel " << x;
            EXPECT_EQ(shown[index].peGreen, palette[3 * x + 1]) << "pixel " << x;
            EXPECT_EQ(shown[index].peBlue, palette[3 * x + 2]) << "pixel " << x;
        }
    }
}

}  // namespace
}  // namespace pg::decodetest
