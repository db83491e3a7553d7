// The decoder's rules on small streams framed by hand: stored bytes, grey
// palettes, gamma (and gamma chunks that say nothing), Adam7 details,
// progress, transparency, the stream's position, the picture registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include <unistd.h>

#include "decode_helpers.h"

namespace pg {
namespace {

using namespace decodetest;

// Finds the gAMA chunk by its class in the image's chunk list, so callers must first load a stream
// with a valid one. The reference points at a chunk the image holds, and a later load into the
// same image must not come between this call and its use.
const TChunkGAMA& GammaOf(const TPNGImage& image) {
    const int32_t index = image.Chunks().IndexOfClass(&TChunkGAMA::ClassInfo);
    EXPECT_GE(index, 0);
    return static_cast<const TChunkGAMA&>(image.Chunks().Item(index));
}

// The four IDAT bytes are one filter byte of 0 and then red 10, green 20, blue 30, so a reversed
// triple in the row shows the swap. A truecolour bitmap also has no palette handle.
TEST(DecodeStore, TruecolourIsStoredBlueGreenRed) {
    const Bytes ihdr = Chunk("IHDR", IHDRBody(1, 1, 8, 2));
    TPNGImage plain;
    Load(plain, Stream({ihdr, IDAT({0, 10, 20, 30}), IEND()}));
    ASSERT_EQ(plain.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(plain.ScanLine(0)[0], 30);
    EXPECT_EQ(plain.ScanLine(0)[1], 20);
    EXPECT_EQ(plain.ScanLine(0)[2], 10);
    EXPECT_EQ(plain.Palette(), 0);

    // With gamma the swap stays the same, but each sample is first looked up in the chunk's own
    // table: blue 30 is stored as GammaTable[30]. The final check rules out an identity table,
    // with which the three lookups would pass even if gamma were never applied.
    TPNGImage gamma;
    Load(gamma, Stream({ihdr, GAMA(100000), IDAT({0, 10, 20, 30}), IEND()}));
    const TChunkGAMA& table = GammaOf(gamma);
    EXPECT_EQ(gamma.ScanLine(0)[0], table.GammaTable[30]);
    EXPECT_EQ(gamma.ScanLine(0)[1], table.GammaTable[20]);
    EXPECT_EQ(gamma.ScanLine(0)[2], table.GammaTable[10]);
    EXPECT_NE(table.GammaTable[30], 30);  // gamma 1.0 brightens what 1/2.2 would show
}

// Rows of every width up to 40 pixels and a few long ones, so that each
// length of the part left after the blocks of several pixels comes up: every
// pixel lands blue, green, red and the padding of each bitmap row stays 0.
TEST(DecodeStore, TruecolourRowsOfEveryWidthAreSwappedPixelByPixel) {
    // The fixed seed gives the same bytes on every run, so a failing width can be reproduced.
    std::mt19937 rng(5);
    std::vector<uint32_t> widths;
    for (uint32_t w = 1; w <= 40; ++w) widths.push_back(w);
    // These widths sit just below, at and just above a row of 5760 bytes: 5757, 5760 and 5763.
    for (const uint32_t w : {1919u, 1920u, 1921u}) widths.push_back(w);
    for (const uint32_t width : widths) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        constexpr uint32_t kHeight = 3;
        Bytes raw;
        for (uint32_t y = 0; y < kHeight; ++y) {
            raw.push_back(0);
            for (uint32_t i = 0; i < 3 * width; ++i) raw.push_back(static_cast<uint8_t>(rng()));
        }
        TPNGImage image;
        Load(image, Stream({Chunk("IHDR", IHDRBody(width, kHeight, 8, 2)), IDAT(raw), IEND()}));
        ASSERT_EQ(image.PixelFormat(), TPixelFormat::pf24bit);
        for (uint32_t y = 0; y < kHeight; ++y) {
            // Each raw row is one filter byte followed by 3 * width samples, so the step is 3 *
            // width + 1 and the last + 1 skips the filter byte. With width 2, row 1 starts at 1 *
            // 7 + 1 = 8.
            const uint8_t* source = raw.data() + size_t{y} * (3 * width + 1) + 1;
            const uint8_t* stored = image.ScanLine(static_cast<int32_t>(y));
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t want[3] = {source[3 * x + 2], source[3 * x + 1], source[3 * x]};
                ASSERT_TRUE(std::equal(want, want + 3, stored + 3 * x)) << "row " << y << ", pixel " << x;
            }
            for (int32_t i = static_cast<int32_t>(3 * width); i < image.RowStride(); ++i)
                ASSERT_EQ(stored[i], 0) << "row " << y << ", padding byte " << i;
        }
    }
}

// The sample 0x12AB is cut to its high byte 0x12, and that byte is the palette index as it stands.
// Gamma is put only into the 256 palette entries; if the stored byte were corrected as well, the
// picture would get the correction twice.
TEST(DecodeStore, SixteenBitGreyKeepsTheHighByteAndGammaGoesToThePalette) {
    TPNGImage image;
    Load(image, Stream({Chunk("IHDR", IHDRBody(1, 1, 16, 0)), GAMA(200000), IDAT({0, 0x12, 0xAB}), IEND()}));
    ASSERT_EQ(image.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(image.ScanLine(0)[0], 0x12);
    const std::vector<TPaletteEntry> palette = PaletteOf(image);
    ASSERT_EQ(palette.size(), 256u);
    const TChunkGAMA& table = GammaOf(image);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(palette[static_cast<size_t>(i)].peRed, table.GammaTable[i]);
        EXPECT_EQ(palette[static_cast<size_t>(i)].peFlags, PC_NOCOLLAPSE);
    }
}

TEST(DecodeStore, TwoBitGreyWidensToFourBitPixels) {
    TPNGImage image;
    // Each 2-bit sample is repeated to fill a nibble: 01 becomes 0101 and 10 becomes 1010, so the
    // samples 0 1 2 3 are stored as 0, 5, A, F and not as 0, 1, 2, 3.
    Load(image, Stream({Chunk("IHDR", IHDRBody(4, 1, 2, 0)), IDAT({0, 0x1B}), IEND()}));  // samples 0 1 2 3
    ASSERT_EQ(image.PixelFormat(), TPixelFormat::pf4bit);
    EXPECT_EQ(image.ScanLine(0)[0], 0x05);
    EXPECT_EQ(image.ScanLine(0)[1], 0xAF);
    const std::vector<TPaletteEntry> palette = PaletteOf(image);
    ASSERT_EQ(palette.size(), 16u);
    // The grey depends on the low two bits of the index alone, which fits the doubled nibbles:
    // index 5 gives 5 % 4 = 1 and so 85, index 10 gives 170 and index 15 gives 255.
    const uint8_t greys[] = {0, 85, 170, 255};
    for (size_t k = 0; k < 16; ++k) EXPECT_EQ(palette[k].peGreen, greys[k % 4]) << k;
}

TEST(DecodeStore, OneBitGreyGetsBlackAndWhite) {
    TPNGImage image;
    Load(image, Stream({Chunk("IHDR", IHDRBody(10, 1, 1, 0)), IDAT({0, 0xA5, 0xC0}), IEND()}));
    ASSERT_EQ(image.PixelFormat(), TPixelFormat::pf1bit);
    EXPECT_EQ(image.ScanLine(0)[0], 0xA5);
    // Ten pixels fill one byte and the top two bits of the next. The mask leaves out the six bits
    // past the width, about which the test makes no demand.
    EXPECT_EQ(image.ScanLine(0)[1] & 0xC0, 0xC0);
    const std::vector<TPaletteEntry> palette = PaletteOf(image);
    ASSERT_EQ(palette.size(), 2u);
    EXPECT_EQ(palette[0].peRed, 0);
    EXPECT_EQ(palette[1].peBlue, 255);
}

// An alpha of 0 would make the pixel invisible if it were honoured. The colour 1, 2, 3 comes back
// unblended, and alpha alone does not set the image's Transparent flag.
TEST(DecodeStore, AlphaIsDroppedAndTheImageStaysOpaque) {
    TPNGImage image;
    Load(image, Stream({Chunk("IHDR", IHDRBody(1, 1, 8, 6)), IDAT({0, 1, 2, 3, 0}), IEND()}));
    EXPECT_EQ(BitmapPixel(image, 0, 0), 0x010203u);
    EXPECT_FALSE(image.Transparent());
}

// --- gamma chunks that say nothing ----------------------------------------------------------

// A gamma of 0, or a body of another length than 4 bytes, is ignored: the
// pixels are those of the image without it, and a save does not write it.
TEST(DecodeStore, GammaOfZeroOrOfAnotherLengthIsIgnored) {
    const Bytes ihdr = Chunk("IHDR", IHDRBody(1, 1, 8, 2));
    const struct {
        const char* Name;
        Bytes Body;
    } cases[] = {
        {"gamma 0", {0, 0, 0, 0}},
        {"3 bytes", {0, 0xB1, 0x8F}},
        {"5 bytes", {0, 0, 0xB1, 0x8F, 0}},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPNGImage image;
        Load(image, Stream({ihdr, Chunk("gAMA", c.Body), IDAT({0, 10, 20, 30}), IEND()}));
        EXPECT_EQ(BitmapPixel(image, 0, 0), 30u | (20u << 8) | (10u << 16));
        TMemoryStream saved;
        // Saving to memory and searching for the four type bytes shows that the chunk is gone from
        // the output, and not merely skipped while the pixels were decoded. A search result equal
        // to end() means the type was not found.
        image.SaveToStream(saved);
        const Bytes bytes(saved.Memory(), saved.Memory() + saved.Size());
        const Bytes type = {'g', 'A', 'M', 'A'};
        EXPECT_EQ(std::search(bytes.begin(), bytes.end(), type.begin(), type.end()), bytes.end());
    }
}

TEST(DecodeStore, WidthOrHeightZeroIsAHeaderError) {
    // Each zero size is tried with and without interlacing, since both must be refused with the
    // empty-image message before rows are read. After the error the image still reports 0 x 0, so
    // no half-set size is left behind.
    for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{0, 5}, {5, 0}, {0, 0}}) {
        for (const uint8_t interlace : {0, 1}) {
            TPNGImage image;
            try {
                Load(image, Stream({Chunk("IHDR", IHDRBody(w, h, 8, 2, interlace)), IDAT(Bytes(5, 0)), IEND()}));
                ADD_FAILURE() << w << " x " << h << ": no error";
            } catch (const EPNGImageException& e) {
                EXPECT_EQ(std::string(e.what()), CodecMessage(PNGEmptyImageText)) << w << " x " << h;
            }
            EXPECT_EQ(image.Width(), 0);
            EXPECT_EQ(image.Height(), 0);
        }
    }
}

// --- Adam7 ---------------------------------------------------------------------------------

// An 8 x 8 greyscale image whose every pass row is Up-filtered: the first row
// of each pass is reconstructed against zeros, later rows add 1 to the row
// above them in the pass.
TEST(DecodeAdam7, FirstRowOfEveryPassIsReconstructedAgainstZeros) {
    // The Adam7 grid: pass p + 1 starts at these rows and columns and moves on by these steps. In
    // an 8 x 8 image each of the seven passes has at least one pixel.
    const int startRow[7] = {0, 0, 4, 0, 2, 0, 1}, startCol[7] = {0, 4, 0, 2, 0, 1, 0};
    const int rowStep[7] = {8, 8, 8, 4, 4, 2, 2}, colStep[7] = {8, 8, 4, 4, 2, 2, 1};
    Bytes raw;
    uint32_t expected[8][8] = {};
    for (int p = 0; p < 7; ++p) {
        int j = 0;
        // The counters j and k are the row and column inside the pass, while y and x are the place
        // in the full image. The raw data follows the first pair, the expected picture the second.
        for (int y = startRow[p]; y < 8; y += rowStep[p], ++j) {
            raw.push_back(2);
            int k = 0;
            for (int x = startCol[p]; x < 8; x += colStep[p], ++k) {
                // Under the Up filter the first row holds the values themselves and later rows
                // hold a difference of 1, so a pixel comes to p * 30 + k + j. In the last pass,
                // image row 7 is j = 3 and its last pixel is 180 + 7 + 3 = 190, so nothing wraps.
                // A row left over from the pass before would shift the first row and show up.
                raw.push_back(static_cast<uint8_t>(j == 0 ? p * 30 + k : 1));
                expected[y][x] = static_cast<uint32_t>(p * 30 + k + j);
            }
        }
    }
    TPNGImage image;
    Load(image, Stream({Chunk("IHDR", IHDRBody(8, 8, 8, 0, 1)), IDAT(raw), IEND()}));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(BitmapPixel(image, x, y), expected[y][x]) << x << "," << y;
}

// One recorded call of the progress handler. The rectangle and the message are held by value
// because the handler gets them by reference, and the tests look at them only after the load has
// ended.
struct TProgressCall {
    TProgressStage Stage;
    uint8_t Percent;
    bool Redraw;
    TRect Rect;
    std::string Message;
};

TEST(DecodeAdam7, OnePixelImageReadsOneRowAndReportsSevenPasses) {
    TPNGImage image;
    std::vector<TProgressCall> calls;
    image.OnProgress = [&](TGraphic& sender, TProgressStage stage, uint8_t percent, bool redraw, const TRect& rect,
                           const std::string& message) {
        EXPECT_EQ(&sender, &image);
        calls.push_back({stage, percent, redraw, rect, message});
    };
    // One row (pass 1) and then bytes that would be a filter error if read.
    Load(image, Stream({Chunk("IHDR", IHDRBody(1, 1, 8, 2, 1)), IDAT({0, 7, 8, 9, 0xEE, 0xEE}), IEND()}));
    EXPECT_EQ(BitmapPixel(image, 0, 0), 0x070809u);
    ASSERT_EQ(calls.size(), 7u);
    // The passes are spread evenly from 0 to 100 over six steps and rounded: 1 * 100 / 6 is 16.67
    // and gives 17, 2 * 100 / 6 gives 33. Passes 2 to 7 hold no pixel of a 1 x 1 image but still
    // report.
    const uint8_t percents[] = {0, 17, 33, 50, 67, 83, 100};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(calls[i].Stage, TProgressStage::psRunning);
        EXPECT_EQ(calls[i].Percent, percents[i]);
        EXPECT_TRUE(calls[i].Redraw);
        EXPECT_EQ(calls[i].Rect.Right, 1);
        EXPECT_EQ(calls[i].Rect.Bottom, 1);
        EXPECT_EQ(calls[i].Message, "Drawing...");
    }
}

TEST(DecodeProgress, OneCallPerRowEndingAt99) {
    TPNGImage image;
    std::vector<TProgressCall> calls;
    image.OnProgress = [&](TGraphic&, TProgressStage stage, uint8_t percent, bool redraw, const TRect& rect,
                           const std::string& message) { calls.push_back({stage, percent, redraw, rect, message}); };
    // A row is one filter byte and three grey samples, so 100 rows take 400 bytes. With 100 rows
    // the percentage equals the row index, which is why the last call says 99 and not 100.
    Load(image, Stream({Chunk("IHDR", IHDRBody(3, 100, 8, 0)), IDAT(Bytes(400, 0)), IEND()}));
    ASSERT_EQ(calls.size(), 100u);
    EXPECT_EQ(calls[0].Percent, 0);
    // The reported rectangle starts one above the row index: row 0 gives a top of -1, and row 99
    // gives a top of 98 with a bottom of 99.
    EXPECT_EQ(calls[0].Rect.Top, -1);
    EXPECT_EQ(calls[99].Percent, 99);
    EXPECT_EQ(calls[99].Rect.Left, 0);
    EXPECT_EQ(calls[99].Rect.Top, 98);
    EXPECT_EQ(calls[99].Rect.Right, 3);
    EXPECT_EQ(calls[99].Rect.Bottom, 99);
    EXPECT_EQ(calls[99].Message, "Drawing...");
}

// A handler that changes the image under the decoder cannot make it write
// past the rows: rows are only stored into a bitmap of the layout decoded.
TEST(DecodeProgress, HandlerChangingTheImageDoesNotMisplaceRows) {
    // The handler runs during the load, so the bitmap changes its format between rows. A row of 64
    // pixels takes 192 bytes at 24 bits but only 8 at 1 bit, which is why the layout has to be
    // compared before a row is stored. The raw rows are 64 * 8 + 1 = 513 bytes long.
    TPNGImage image;
    image.OnProgress = [&](TGraphic&, TProgressStage, uint8_t, bool, const TRect&, const std::string&) {
        image.SetPixelFormat(TPixelFormat::pf1bit);
    };
    EXPECT_NO_THROW(Load(image, Stream({Chunk("IHDR", IHDRBody(64, 4, 16, 6)), IDAT(Bytes(4 * 513, 0)), IEND()})));
}

// --- transparency, stream position, repeated loads -----------------------------------------

TEST(DecodeImage, TruecolourTransparencyMakesTheImageTransparent) {
    // The tRNS body holds three 16-bit values, high byte first, and for 8-bit samples the low
    // bytes 0xFF, 0x80 and 0x01 make up the colour. The only pixel has another colour, so the flag
    // comes from the chunk and not from a match in the picture.
    TPNGImage image;
    Load(image, Stream({Chunk("IHDR", IHDRBody(1, 1, 8, 2)), Chunk("tRNS", {0, 0xFF, 0, 0x80, 0, 0x01}),
                        IDAT({0, 1, 2, 3}), IEND()}));
    EXPECT_TRUE(image.Transparent());
    EXPECT_EQ(image.TransparentColor(), RGB(0xFF, 0x80, 0x01));
}

// Truecolour transparency needs six bytes. Four are not an error: the load goes on, the pixel is
// decoded and the image stays opaque.
TEST(DecodeImage, IncompleteTruecolourTransparencyIsIgnored) {
    TPNGImage image;
    ASSERT_NO_THROW(Load(image, Stream({Chunk("IHDR", IHDRBody(1, 1, 8, 2)), Chunk("tRNS", {0, 0xFF, 0, 0x80}),
                                        IDAT({0, 1, 2, 3}), IEND()})));
    EXPECT_FALSE(image.Transparent());
    EXPECT_EQ(BitmapPixel(image, 0, 0), 0x010203u);
}

// The chunk is still kept in the chunk list, so having a tRNS chunk and being transparent are
// separate things for a palette image.
TEST(DecodeImage, PaletteTransparencyHasNoEffect) {
    TPNGImage image;
    Load(image, Stream({Chunk("IHDR", IHDRBody(1, 1, 8, 3)), Chunk("PLTE", {9, 9, 9}), Chunk("tRNS", {0}),
                        IDAT({0, 0}), IEND()}));
    EXPECT_FALSE(image.Transparent());
    EXPECT_GE(image.Chunks().IndexOfClass(&TChunkTRNS::ClassInfo), 0);
}

TEST(DecodeImage, BytesAfterTheEndChunkStayUnread) {
    const Bytes png = Stream({Chunk("IHDR", IHDRBody(1, 1, 8, 0)), IDAT({0, 5}), IEND()});
    Bytes bytes = png;
    bytes.insert(bytes.end(), {1, 2, 3, 4, 5});
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Writing leaves the position at the end, so it must go back to 0 before the load. Afterwards
    // it must stand right behind IEND, so that a caller can go on reading whatever follows the
    // picture in the same stream.
    stream.SetPosition(0);
    TPNGImage image;
    image.LoadFromStream(stream);
    EXPECT_EQ(stream.Position(), static_cast<int32_t>(png.size()));
    EXPECT_EQ(image.ScanLine(0)[0], 5);
}

TEST(DecodeImage, StreamWithoutEndChunkLoads) {
    TPNGImage image;
    ASSERT_NO_THROW(Load(image, Stream({Chunk("IHDR", IHDRBody(1, 1, 8, 0)), IDAT({0, 5})})));
    EXPECT_EQ(image.ScanLine(0)[0], 5);
}

TEST(DecodeImage, SecondLoadReplacesTheFirstWithoutLeakingPalettes) {
    // The count is taken before the inner block and compared after it, when the image has been
    // destroyed. That covers the palette replaced by the second load as well as whatever the
    // failed third load leaves.
    const int32_t live = LivePaletteCount();
    {
        TPNGImage image;
        Load(image, Stream({Chunk("IHDR", IHDRBody(2, 1, 8, 3)), Chunk("PLTE", {1, 1, 1, 2, 2, 2}),
                            IDAT({0, 0, 1}), IEND()}));
        Load(image, Stream({Chunk("IHDR", IHDRBody(3, 2, 4, 0)), IDAT({0, 0x12, 0x30, 0, 0x45, 0x60}), IEND()}));
        EXPECT_EQ(image.Width(), 3);
        EXPECT_EQ(image.PixelFormat(), TPixelFormat::pf4bit);
        EXPECT_EQ(PaletteOf(image).size(), 16u);
        // The second row packs 4, 5, 6 as 0x45 0x60, with the last nibble as filler. The value 6
        // is the palette index and not the grey it stands for.
        EXPECT_EQ(BitmapPixel(image, 2, 1), 6u);
        // A failed load after a good one.
        EXPECT_THROW(Load(image, Stream({Chunk("IHDR", IHDRBody(3, 2, 8, 3)), IDAT({0}), IEND()})),
                     EPNGImageException);
    }
    EXPECT_EQ(LivePaletteCount(), live);
}

// --- RepackSamples and UnfilterRow -----------------------------------------------------------

TEST(DecodeRepack, SamplesLandOnTheSelectedColumnsOnly) {
    uint8_t target[2] = {0x00, 0x00};
    const uint8_t ones[] = {0xF0};
    // The bits of the mask stand for eight columns, leftmost first, and 0x22 selects columns 2 and
    // 6. Sixteen columns therefore take four samples, the four 1 bits of 0xF0. The target depth
    // comes before the source depth in the arguments.
    RepackSamples(ones, target, 1, 1, 0x22, 16);  // pass 4: columns 2 and 6 of each eight
    EXPECT_EQ(target[0], 0x22);
    EXPECT_EQ(target[1], 0x22);

    uint8_t keep[1] = {0xFF};
    const uint8_t zero[] = {0x00};
    // A 0 sample has to clear the bit already there, so samples replace the target and are not
    // merely ORed in. The seven columns outside the mask keep their 1s.
    RepackSamples(zero, keep, 1, 1, 0x80, 8);
    EXPECT_EQ(keep[0], 0x7F);

    uint8_t wide[2] = {0, 0};
    const uint8_t twoBit[] = {0x1B};  // 0 1 2 3
    RepackSamples(twoBit, wide, 4, 2, 0xFF, 4);
    EXPECT_EQ(wide[0], 0x05);
    EXPECT_EQ(wide[1], 0xAF);

    uint8_t nibbles[4] = {0x11, 0x11, 0x11, 0x11};
    const uint8_t fourBit[] = {0xAB};
    // The mask 0x55 selects the odd columns, and with a width of 4 only columns 1 and 3 are
    // reached: they take A and B. The third byte, columns 4 and 5, stays 0x11 because it lies past
    // the width.
    RepackSamples(fourBit, nibbles, 4, 4, 0x55, 4);  // pass 6: odd columns
    EXPECT_EQ(nibbles[0], 0x1A);
    EXPECT_EQ(nibbles[1], 0x1B);
    EXPECT_EQ(nibbles[2], 0x11);
}

// A source depth of 0 and target depths of 3 and 16 are tried. Such pairs are passed over without
// an exception and without a write to the target.
TEST(DecodeRepack, UnsupportedSampleSizesChangeNothing) {
    uint8_t target[2] = {0x5A, 0x5A};
    const uint8_t source[] = {0xFF, 0xFF};
    RepackSamples(source, target, 4, 0, 0xFF, 4);
    RepackSamples(source, target, 3, 1, 0xFF, 4);
    RepackSamples(source, target, 16, 4, 0xFF, 4);
    EXPECT_EQ(target[0], 0x5A);
    EXPECT_EQ(target[1], 0x5A);
}

// A newly made image already has an IDAT chunk in its list, so the tests can call UnfilterRow on
// rows of their own without loading a stream.
class DecodeUnfilter : public ::testing::Test {
protected:
    TPNGImage image;
    TChunkIDAT& Idat() {
        return static_cast<TChunkIDAT&>(image.Chunks().Item(image.Chunks().IndexOfClass(&TChunkIDAT::ClassInfo)));
    }
};

TEST_F(DecodeUnfilter, AverageKeepsTheCarry) {
    uint8_t row[2] = {0, 0};
    const uint8_t previous[2] = {0, 1};
    uint8_t first[2] = {255, 0};
    Idat().UnfilterRow(0, first, 2, 1, previous);
    row[0] = 255;
    // The sum 255 + 1 needs nine bits. Kept in eight it would wrap to 0 and the second byte would
    // come out as 0 instead of 128.
    Idat().UnfilterRow(3, row, 2, 1, previous);  // row[0] = 255 + 0, row[1] = 0 + (255 + 1) / 2
    EXPECT_EQ(row[0], 255);
    EXPECT_EQ(row[1], 128);
}

TEST_F(DecodeUnfilter, PaethReconstructionAgreesWithThePredictorForEveryTriple) {
    // Eight triples per row of two 8-byte pixels: byte k of the first pixel
    // reconstructs to a (stored a - c, predictor c), byte k of the second
    // to 0 + Paeth(a, b, c) with b and c from the previous row.
    constexpr uint32_t kTriples = 1u << 24;
    for (uint32_t t = 0; t < kTriples; t += 8) {
        uint8_t row[16] = {}, previous[16] = {}, a[8], b[8], c[8];
        for (uint32_t k = 0; k < 8; ++k) {
            a[k] = static_cast<uint8_t>((t + k) >> 16);
            b[k] = static_cast<uint8_t>((t + k) >> 8);
            c[k] = static_cast<uint8_t>(t + k);
            // The first pixel has no left neighbour, so its predictor is the byte above, c, and
            // the stored a - c comes back as a modulo 256. For a = 5 and c = 9 the stored byte is
            // 252, and 252 + 9 = 261 gives 5.
            row[k] = static_cast<uint8_t>(a[k] - c[k]);
            previous[k] = c[k];
            previous[8 + k] = b[k];
        }
        Idat().UnfilterRow(4, row, 16, 8, previous);
        // FAIL leaves the test at the first wrong triple, so one error does not print millions of
        // lines.
        for (int k = 0; k < 8; ++k)
            if (row[8 + k] != Paeth(a[k], b[k], c[k])) FAIL() << int{a[k]} << "," << int{b[k]} << "," << int{c[k]};
    }
}

TEST_F(DecodeUnfilter, EveryPixelDistanceMatchesTheGenericRule) {
    // These are the whole-byte pixel sizes PNG can have, from 1 byte for 8-bit grey to 8 bytes for
    // 16-bit colour with alpha. Forty bytes are no whole number of pixels for 3 and 6, so a
    // cut-off last pixel is covered too.
    for (const int32_t distance : {1, 2, 3, 4, 6, 8}) {
        for (uint8_t type = 0; type <= 4; ++type) {
            uint8_t row[40], expected[40], previous[40];
            for (int i = 0; i < 40; ++i) {
                row[i] = expected[i] = static_cast<uint8_t>(i * 37 + distance);
                previous[i] = static_cast<uint8_t>(200 - i * 11);
            }
            for (int i = 0; i < 40; ++i) {
                // The left neighbour must be the reconstructed byte, not the raw one, so expected
                // is worked out in place from left to right. The bytes before the first pixel and
                // their upper neighbours count as 0.
                const int a = i >= distance ? expected[i - distance] : 0;
                const int b = previous[i];
                const int c = i >= distance ? previous[i - distance] : 0;
                const int predictor[5] = {0, a, b, (a + b) / 2,
                                          Paeth(static_cast<uint8_t>(a), static_cast<uint8_t>(b),
                                                static_cast<uint8_t>(c))};
                expected[i] = static_cast<uint8_t>(expected[i] + predictor[type]);
            }
            Idat().UnfilterRow(type, row, 40, distance, previous);
            EXPECT_EQ(std::memcmp(row, expected, 40), 0) << "type " << int{type} << ", distance " << distance;
        }
    }
    uint8_t row[4] = {};
    const uint8_t previous[4] = {};
    // Filter types end at 4; the next value and the largest byte must both raise the library's own
    // exception.
    EXPECT_THROW(Idat().UnfilterRow(5, row, 4, 1, previous), EPNGImageException);
    EXPECT_THROW(Idat().UnfilterRow(255, row, 4, 1, previous), EPNGImageException);
}

// The vector reconstruction against the scalar rule, on random rows and on
// rows of 0s and 255s (where a carry or a lane width would first go wrong), of
// every length up to 80 and a few long ones, most of them no whole number of
// pixels. UnfilterVector must leave the bytes it does not do untouched, and
// UnfilterRow, which goes on from where it stopped, must give the whole row.
struct TUnfilterCase {
    uint8_t FilterType;
    int32_t Distance;
    int32_t LongestTail;  // most bytes the vector part may leave; -1: it has none
};

// GoogleTest finds this overload by the parameter's type and uses it in failure messages instead
// of a dump of the struct's bytes.
void PrintTo(const TUnfilterCase& c, std::ostream* os) {
    *os << "filter " << int{c.FilterType} << ", distance " << c.Distance;
}

class UnfilterVectorRows : public testing::TestWithParam<TUnfilterCase> {};

TEST_P(UnfilterVectorRows, AgreeWithTheScalarRule) {
    const TUnfilterCase& c = GetParam();
    TPNGImage image;
    auto& idat =
        static_cast<TChunkIDAT&>(image.Chunks().Item(image.Chunks().IndexOfClass(&TChunkIDAT::ClassInfo)));
    // Each case gets its own repeatable sequence: distances stay below 16, so type * 16 + distance
    // differs for each pair, such as 19 for Sub at distance 3.
    std::mt19937 rng(c.FilterType * 16 + c.Distance);
    std::vector<int32_t> lengths;
    for (int32_t n = 0; n <= 80; ++n) lengths.push_back(n);
    for (const int32_t n : {1000, 1001, 5759, 5760, 5761}) lengths.push_back(n);
    for (const int32_t length : lengths) {
        for (const bool extremes : {false, true}) {
            SCOPED_TRACE(testing::Message() << "length " << length << (extremes ? ", 0s and 255s" : ", random"));
            Bytes raw(static_cast<size_t>(length)), previous(raw.size());
            for (size_t i = 0; i < raw.size(); ++i) {
                raw[i] = static_cast<uint8_t>(extremes ? (rng() & 1) * 255 : rng());
                previous[i] = static_cast<uint8_t>(extremes ? (rng() & 1) * 255 : rng());
            }
            Bytes expected = raw;
            for (int32_t i = 0; i < length; ++i) {
                const int a = i >= c.Distance ? expected[i - c.Distance] : 0;
                const int b = previous[i];
                const int cc = i >= c.Distance ? previous[i - c.Distance] : 0;
                const int predictor[5] = {0, a, b, (a + b) / 2, PaethPredictor(a, b, cc)};
                expected[i] = static_cast<uint8_t>(expected[i] + predictor[c.FilterType]);
            }

            Bytes vector = raw;
            // The result is the number of bytes reconstructed from the front of the row. For an
            // empty row it can only be 0.
            const int32_t done = UnfilterVector(c.FilterType, vector.data(), length, c.Distance, previous.data());
            ASSERT_GE(done, 0);
            ASSERT_LE(done, length);
#if defined(__SSE2__)
            // The tail limit is checked only where SSE2 is compiled in. On other targets any count
            // from 0 to length will do, as long as the bytes agree.
            if (c.LongestTail < 0) {
                EXPECT_EQ(done, 0);
            } else {
                EXPECT_LE(length - done, c.LongestTail);
            }
#endif
            // Sub must stop at a pixel boundary, so that the rest of the row starts with the first
            // byte of a pixel. For 80 bytes at distance 3 it may stop at 78 but not at 79.
            if (c.FilterType == 1) {
                EXPECT_EQ(done % c.Distance, 0);
            }
            // The front must be finished and the rest must still be raw. A byte changed beyond
            // done would have its predictor added a second time when UnfilterRow goes on from
            // there.
            EXPECT_TRUE(std::equal(vector.begin(), vector.begin() + done, expected.begin()));
            EXPECT_TRUE(std::equal(vector.begin() + done, vector.end(), raw.begin() + done));

            Bytes whole = raw;
            idat.UnfilterRow(c.FilterType, whole.data(), length, c.Distance, previous.data());
            EXPECT_EQ(whole, expected);
        }
    }
}

// Up needs no left neighbour and may leave at most 15 bytes, one less than a 16-byte vector, at
// any distance. Sub goes by pixels of 3 or 4 bytes and leaves at most 3. Average, Paeth, filter 0
// and Sub at distance 2 must report 0 bytes done.
INSTANTIATE_TEST_SUITE_P(Table, UnfilterVectorRows,
                         testing::Values(TUnfilterCase{1, 3, 3}, TUnfilterCase{1, 4, 3}, TUnfilterCase{2, 1, 15},
                                         TUnfilterCase{2, 3, 15}, TUnfilterCase{2, 4, 15}, TUnfilterCase{2, 8, 15},
                                         TUnfilterCase{3, 3, -1}, TUnfilterCase{3, 4, -1}, TUnfilterCase{4, 3, -1},
                                         TUnfilterCase{4, 4, -1}, TUnfilterCase{0, 3, -1}, TUnfilterCase{1, 2, -1}),
                         [](const testing::TestParamInfo<TUnfilterCase>& info) {
                             // The name must be unique within the suite and made of letters and
                             // digits, for example Filter1Distance3. A second case with the same
                             // type and distance would clash.
                             return "Filter" + std::to_string(info.param.FilterType) + "Distance" +
                                    std::to_string(info.param.Distance);
                         });

// --- through the picture registry and the converter ------------------------------------------

std::string TempPath(const std::string& name) {
    // The process id keeps test programs that run at the same time out of each other's files.
    // Within one process the same name gives the same path, so tests use different names.
    return (std::filesystem::temp_directory_path() / ("pixgrab_h6_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A fatal assertion needs a function that returns void, and it leaves only this helper; the
    // calling test goes on.
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

TEST(DecodeRegistry, PngFileLoadsAsTPNGImage) {
    TPngRecipe recipe;
    recipe.Width = 13;
    recipe.Height = 7;
    recipe.ColorType = 2;
    const std::string path = TempPath("registry.png");
    WriteFile(path, WritePng(recipe));
    TPicture picture;
    picture.LoadFromFile(path);
    // The file is removed before the assertions, so that a failing one cannot leave it behind.
    std::remove(path.c_str());
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_EQ(picture.Graphic()->ClassType(), &TPNGImage::ClassInfo);
    auto& image = static_cast<TPNGImage&>(*picture.Graphic());
    EXPECT_EQ(image.Width(), 13);
    EXPECT_EQ(image.PixelFormat(), TPixelFormat::pf24bit);
}

TEST(DecodeRegistry, ConverterTurnsPngIntoBmp) {
    const std::string tool = ConverterPath();
    if (tool.empty()) GTEST_SKIP() << "pngconv is not built";
    TPngRecipe recipe;
    recipe.Width = 9;
    recipe.Height = 5;
    recipe.ColorType = 0;
    recipe.Depth = 4;
    recipe.Interlace = true;
    const Bytes png = WritePng(recipe);
    const std::string in = TempPath("conv.png"), out = TempPath("conv.bmp");
    WriteFile(in, png);
    const int status = std::system(("'" + tool + "' '" + in + "' '" + out + "' >/dev/null 2>&1").c_str());
    // The output is read and both files are deleted before the exit status is asserted, so the
    // clean-up happens even when the conversion failed.
    const Bytes bmp = ReadFile(out);
    std::remove(in.c_str());
    std::remove(out.c_str());
    ASSERT_EQ(status, 0);
    // The two headers of a BMP take 14 + 40 = 54 bytes, so a larger file must hold something after
    // them.
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    TBitmap bitmap;
    TMemoryStream stream;
    stream.WriteBuffer(bmp.data(), static_cast<int32_t>(bmp.size()));
    stream.SetPosition(0);
    bitmap.LoadFromStream(stream);
    // The same PNG decoded in this process is the reference. Each pixel of the BMP, read back
    // through TBitmap, must match it, which covers the interlaced 4-bit decoding and the BMP
    // writing together.
    TPNGImage direct;
    Load(direct, png);
    ASSERT_EQ(bitmap.Width(), 9);
    ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf4bit);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(BitmapPixel(bitmap, x, y), BitmapPixel(direct, x, y));
}

}  // namespace
}  // namespace pg
