// Row layout, filters, the encoder's filter choice and whole streams written
// by TPNGImage, checked byte for byte and against libpng and pngcheck.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <random>

#include "write_helpers.h"

using namespace pg;
using namespace pgtest;

namespace {

TChunkIDAT& DataOf(TPNGImage& image) {
    return static_cast<TChunkIDAT&>(image.Chunks().Item(image.Chunks().IndexOfClass(&TChunkIDAT::ClassInfo)));
}

// Reverse filtering, written independently of the encoder.
void Unfilter(uint8_t type, Bytes& row, const Bytes& prev, size_t bpp) {
    for (size_t i = 0; i < row.size(); ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
        int pred = 0;
        if (type == 1) pred = a;
        if (type == 2) pred = b;
        if (type == 3) pred = (a + b) / 2;
        if (type == 4) pred = Paeth(uint8_t(a), uint8_t(b), uint8_t(c));
        row[i] = uint8_t(row[i] + pred);
    }
}

struct FilterRig {
    TPNGImage image;
    Bytes buffers[5];
    uint8_t* slots[5];
    explicit FilterRig(size_t rowBytes, uint8_t filters) {
        image.SetFilters(filters);
        for (int i = 0; i < 5; ++i) {
            buffers[i].assign(rowBytes, 0xEE);
            slots[i] = buffers[i].data();
        }
        buffers[0].assign(rowBytes, 0);
        slots[0] = buffers[0].data();
    }
    uint8_t Filter(const Bytes& row, int32_t bpp) {
        return DataOf(image).FilterRow(row.data(), slots, bpp, int32_t(row.size()));
    }
};

}  // namespace

TEST(RowLayout, RowBytesAndPixelBytes) {
    struct Case {
        uint32_t Width;
        uint8_t Depth, ColorType;
        int64_t Row;
        int32_t Pixel;
    } cases[] = {
        {10, 1, 3, 2, 1},  {10, 4, 3, 5, 1},  {10, 8, 3, 10, 1}, {10, 8, 2, 30, 3},  {10, 16, 2, 60, 6},
        {10, 8, 6, 40, 4}, {3, 2, 0, 1, 1},   {10, 16, 0, 20, 2}, {10, 16, 4, 40, 4}, {10, 16, 6, 80, 8},
        {10, 1, 0, 2, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RowBytesFor(c.Width, c.Depth, c.ColorType), c.Row) << c.Width << " " << int(c.Depth);
        EXPECT_EQ(PixelBytesFor(c.Depth, c.ColorType), c.Pixel) << int(c.Depth) << " " << int(c.ColorType);
        TPNGImage image;
        HeaderOf(image).SetHeaderByte(0, c.Depth);
        HeaderOf(image).SetHeaderByte(1, c.ColorType);
        HeaderOf(image).SetWidth(c.Width);
        HeaderOf(image).SetHeight(1);  // a header without rows is no image
        EXPECT_EQ(DataOf(image).RowBytes(), c.Row);
        EXPECT_EQ(DataOf(image).PixelBytes(), c.Pixel);
    }
    EXPECT_EQ(RowBytesFor(10, 8, 5), -1);
    EXPECT_EQ(PixelBytesFor(8, 5), 0);
    // Truecolour at depth 2 has a row size by the same rule, but is no header
    // the codec takes.
    EXPECT_EQ(RowBytesFor(10, 2, 2), 7);
    EXPECT_EQ(PixelBytesFor(2, 2), 1);
    TPNGImage image;
    HeaderOf(image).SetHeaderByte(0, 2);
    HeaderOf(image).SetHeaderByte(1, 2);
    HeaderOf(image).SetWidth(10);
    HeaderOf(image).SetHeight(1);
    EXPECT_EQ(ErrorOf([&] { DataOf(image).RowBytes(); }), Message(PNGInvalidBitDepthText));
}

TEST(RowLayout, UnknownColourTypeAndHugeWidthsAreCodecErrors) {
    TPNGImage image;
    HeaderOf(image).SetHeaderByte(1, 7);
    EXPECT_EQ(ErrorOf([&] { DataOf(image).RowBytes(); }), Message(PNGString(PNGUnknownColorType)));
    EXPECT_EQ(DataOf(image).PixelBytes(), 0);
    // The widest header: no 32-bit wrap in the computation, and a clear error.
    EXPECT_EQ(RowBytesFor(0xFFFFFFFFu, 16, 6), int64_t{0xFFFFFFFF} * 8);
    EXPECT_EQ(RowBytesFor(0x80000000u, 8, 3), int64_t{0x80000000});
    HeaderOf(image).SetHeaderByte(0, 16);
    HeaderOf(image).SetHeaderByte(1, 6);
    // Set the field alone; the bitmap never gets such a width.
    HeaderOf(image).Data().Memory()[0] = 0x7F;
    HeaderOf(image).Data().Memory()[3] = 0xFF;
    HeaderOf(image).Data().Memory()[7] = 1;  // one row
    EXPECT_EQ(ErrorOf([&] { DataOf(image).RowBytes(); }), Message(PNGRowTooLargeText));
}

TEST(Filters, PaethPredictorTies) {
    EXPECT_EQ(Paeth(5, 5, 0), 5);
    EXPECT_EQ(Paeth(0, 3, 1), 3);
    EXPECT_EQ(Paeth(10, 0, 5), 5);
    EXPECT_EQ(Paeth(1, 1, 1), 1);
    EXPECT_EQ(Paeth(255, 0, 255), 0);
}

TEST(Filters, EveryTypeReconstructsExactly) {
    std::mt19937 rng(5);
    for (int32_t bpp : {1, 3, 4, 8}) {
        FilterRig rig(37, 0x1F);
        Bytes prev(37, 0);
        for (int row = 0; row < 6; ++row) {
            Bytes raw(37);
            for (uint8_t& b : raw) b = uint8_t(rng() % (row < 3 ? 256 : 3) + (row == 5 ? 254 : 0));
            rig.Filter(raw, bpp);
            EXPECT_EQ(rig.buffers[0], raw);
            for (uint8_t type = 1; type < 5; ++type) {
                Bytes back = rig.buffers[type];
                Unfilter(type, back, prev, size_t(bpp));
                EXPECT_EQ(back, raw) << "type " << int(type) << " bpp " << bpp << " row " << row;
            }
            prev = raw;
        }
    }
}

TEST(Filters, AverageKeepsTheCarry) {
    FilterRig rig(2, 0x1F);
    rig.buffers[0] = {255, 1};
    rig.Filter({0, 0}, 1);
    // Position 0: a = 0, b = 255: predictor 127. Position 1: a = 0, b = 1: 0.
    EXPECT_EQ(rig.buffers[3], (Bytes{uint8_t(0 - 127), 0}));
    FilterRig carry(2, 0x1F);
    carry.buffers[0] = {0, 255};
    carry.Filter({255, 128}, 1);  // position 1: a = 255, b = 255 -> 255
    EXPECT_EQ(carry.buffers[3][1], uint8_t(128 - 255));
    FilterRig half(2, 0x1F);
    half.buffers[0] = {0, 1};
    half.Filter({255, 128}, 1);  // a = 255, b = 1 -> 128
    EXPECT_EQ(half.buffers[3][1], 0);
}

TEST(Filters, ChoiceByRunCountingScore) {
    {
        // First row 0..7: Sub scores 3, Paeth ties at 3: Sub is written.
        FilterRig rig(8, 27);
        EXPECT_EQ(rig.Filter({0, 1, 2, 3, 4, 5, 6, 7}, 1), 1);
    }
    const Bytes descending{9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    {
        FilterRig rig(10, 0x1F);
        rig.Filter(descending, 1);
        EXPECT_EQ(rig.Filter(descending, 1), 2);  // Up scores 6
    }
    {
        FilterRig rig(10, 27);
        rig.Filter(descending, 1);
        EXPECT_EQ(rig.Filter(descending, 1), 4);  // Paeth 6, Up not allowed
    }
    {
        // Six bytes of 10 in the first row of a 24-bit image: None scores 2.
        FilterRig rig(6, 27);
        EXPECT_EQ(rig.Filter(Bytes(6, 10), 3), 0);
    }
    {
        // Rows of four bytes or fewer are always written raw.
        FilterRig rig(4, 0x1F);
        EXPECT_EQ(rig.Filter({1, 2, 3, 4}, 1), 0);
        EXPECT_EQ(rig.Filter({1, 2, 3, 4}, 1), 0);
    }
    {
        // None only: no filtered form is computed at all.
        FilterRig rig(8, 1);
        EXPECT_EQ(rig.Filter({0, 1, 2, 3, 4, 5, 6, 7}, 1), 0);
        for (int t = 1; t < 5; ++t) EXPECT_EQ(rig.buffers[t], Bytes(8, 0xEE));
        EXPECT_EQ(rig.buffers[0], (Bytes{0, 1, 2, 3, 4, 5, 6, 7}));
    }
}

// The choice "-small" makes: the smallest sum of the filtered bytes read as
// signed values (255 counts as 1), ties to the lower type.
TEST(Filters, ChoiceBySmallestSignedSum) {
    struct Case {
        const char* Name;
        Bytes Previous;  // empty: the row is the first
        Bytes Row;
        uint8_t Filters;
        uint8_t Expected;
    };
    const Bytes descending{9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    const Case cases[] = {
        // None sums 32; Sub 10 + 16 + 16 + 16.
        {"alternating first row stays raw", {}, {10, 250, 10, 250}, 0x1F, 0},
        // Sub gives 0, 1, 1, 1, ...: 7 against None's 28.
        {"ramp goes to Sub", {}, {0, 1, 2, 3, 4, 5, 6, 7}, 0x1F, 1},
        {"repeated row goes to Up", descending, descending, 0x1F, 2},
        // Without Up, Paeth predicts the repeated row as well (b wins).
        {"repeated row without Up goes to Paeth", descending, descending, 27, 4},
        // Up leaves 255 everywhere: 1 per byte as a signed value, less than
        // None's 8 x 200 read as 56 each.
        {"255 counts as one", Bytes(8, 201), Bytes(8, 200), 0x05, 2},
        // All zero: every form sums 0, the lowest type wins.
        {"tie goes to None", {}, Bytes(9, 0), 0x1F, 0},
        // Short rows are scored too (the run count would not look at them).
        {"short row", {}, {100, 101}, 0x1F, 1},
    };
    for (const Case& c : cases) {
        FilterRig rig(c.Row.size(), c.Filters);
        UseSmallFileEncoding(rig.image);
        rig.image.SetFilters(c.Filters);
        if (!c.Previous.empty()) rig.Filter(c.Previous, 1);
        EXPECT_EQ(rig.Filter(c.Row, 1), c.Expected) << c.Name;
    }
}

TEST(Filters, SmallestSumOverLongRowsMatchesByteByByteSums) {
    // Rows longer than the 16-byte vector steps, with a tail, and bytes on
    // both sides of 128: the choice is the one of plainly summed rows.
    std::mt19937 random(7);
    for (size_t length : {17u, 48u, 301u}) {
        Bytes previous(length), row(length);
        for (size_t i = 0; i < length; ++i) {
            previous[i] = uint8_t(random() % 64);
            row[i] = uint8_t(previous[i] + random() % 5 - 2 + (i % 3 == 0 ? 128 : 0));
        }
        FilterRig rig(length, 0x1F);
        UseSmallFileEncoding(rig.image);
        rig.Filter(previous, 3);
        const uint8_t chosen = rig.Filter(row, 3);
        uint64_t sums[5];
        for (int t = 0; t < 5; ++t) {
            sums[t] = 0;
            for (uint8_t b : rig.buffers[t]) sums[t] += b < 128 ? b : 256 - b;
        }
        const auto smallest = uint8_t(std::min_element(sums, sums + 5) - sums);
        EXPECT_EQ(chosen, smallest) << length;
    }
}

TEST(Image, FilterSetAlwaysHoldsNone) {
    TPNGImage image;
    EXPECT_EQ(image.Filters(), 27);
    EXPECT_EQ(image.Mask(), nullptr);
    EXPECT_FALSE(image.Interlacing());
    image.SetFilters(0);
    EXPECT_EQ(image.Filters(), 1);
    image.SetFilters(30);
    EXPECT_EQ(image.Filters(), 31);
}

// A header of width or height 0 is no valid PNG file: a picture without
// pixels is refused rather than written as one.
TEST(Image, NewImageWithoutPixelsIsNotSaved) {
    TPNGImage image;
    EXPECT_EQ(ErrorOf([&] { Save(image); }), Message(PNGEmptyImageText));
}

TEST(Image, WidthOrHeightZeroIsRefused) {
    TPNGImage image;
    image.SetPixelFormat(TPixelFormat::pf24bit);
    image.SetSize(0, 3);
    EXPECT_EQ(ErrorOf([&] { Save(image); }), Message(PNGEmptyImageText));
    image.SetSize(4, 0);
    EXPECT_EQ(ErrorOf([&] { Save(image); }), Message(PNGEmptyImageText));
}

// 32-bit rows (a screen copy's layout) are read as they are, their fourth
// byte dropped, and give the bytes of the same picture in 24 bits.
TEST(Image, TruecolourRowsAreRedGreenBlueAndGammaMapped) {
    for (const TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
        SCOPED_TRACE(BitsPerPixelOf(format));
        TPNGImage image;
        image.SetPixelFormat(format);
        image.SetSize(1, 2);
        image.ScanLine(0)[0] = 1;  // blue
        image.ScanLine(0)[1] = 2;  // green
        image.ScanLine(0)[2] = 3;  // red
        image.ScanLine(1)[0] = 200;
        if (format == TPixelFormat::pf32bit) image.ScanLine(0)[3] = image.ScanLine(1)[3] = 0x5A;
        EXPECT_EQ(ImageData(Save(image)), (Bytes{0, 3, 2, 1, 0, 0, 0, 200}));
        EXPECT_EQ(image.PixelFormat(), format) << "no conversion pass";
        auto& gamma = static_cast<TChunkGAMA&>(image.InsertChunk(&TChunkGAMA::ClassInfo, 1));
        for (int i = 0; i < 256; ++i) gamma.InverseGammaTable[i] = uint8_t(i + 100);
        const Bytes png = Save(image);
        EXPECT_EQ(Types(Chunks(png)), "IHDR gAMA IDAT IEND");
        EXPECT_EQ(ImageData(png), (Bytes{0, 103, 102, 101, 0, 100, 100, 44}));
    }
}

TEST(Image, FilterChoiceInWrittenRows) {
    TPNGImage image;
    image.SetPixelFormat(TPixelFormat::pf8bit);
    image.SetSize(10, 2);
    TPaletteEntry entries[10] = {};
    image.SetPalette(CreatePalette(entries, 10));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 10; ++x) image.ScanLine(y)[x] = uint8_t(9 - x);
    Bytes data = ImageData(Save(image));
    ASSERT_EQ(data.size(), 22u);
    EXPECT_EQ(data[11], 4);  // default set: Paeth
    image.SetFilters(0x1F);
    data = ImageData(Save(image));
    EXPECT_EQ(data[11], 2);  // with Up allowed
    EXPECT_EQ(Bytes(data.begin() + 12, data.end()), Bytes(10, 0));
    image.SetFilters(1);
    data = ImageData(Save(image));
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[11], 0);
    EXPECT_EQ(data[12], 9);
}

TEST(Image, ListRepairsKeepThePNGOrder) {
    TPNGImage image;
    image.SetPixelFormat(TPixelFormat::pf8bit);
    image.SetSize(3, 3);
    TPaletteEntry e[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    image.SetPalette(CreatePalette(e, 2));
    EXPECT_EQ(Types(Chunks(Save(image))), "IHDR PLTE IDAT IEND");

    // Image data and palette missing, a gamma chunk carried: the palette goes
    // after the gamma chunk, the image data before the end.
    image.Chunks().Clear();
    image.Chunks().AddNew(&TChunkIHDR::ClassInfo);
    image.Chunks().AddNew(&TChunkGAMA::ClassInfo);
    image.Chunks().AddNew(&TChunkIEND::ClassInfo);
    EXPECT_EQ(Types(Chunks(Save(image))), "IHDR gAMA PLTE IDAT IEND");

    // A header that is not first is moved there, not doubled.
    image.Chunks().Move(0, 2);
    EXPECT_EQ(Types(Chunks(Save(image))), "IHDR gAMA PLTE IDAT IEND");

    // An empty list gets the default chunks; the image keeps its size and palette.
    image.Chunks().Clear();
    EXPECT_EQ(Types(Chunks(Save(image))), "IHDR PLTE IDAT IEND");
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.Height(), 3);
}

TEST(Image, UnregisteredAncillaryChunkIsWrittenBackUnchanged) {
    TPNGImage image;
    TChunkList& list = image.Chunks();
    list.Clear();
    const Bytes background = Frame("bKGD", {0, 7, 0, 8, 0, 9});
    const Bytes physical = Frame("pHYs", {0, 0, 11, 19, 0, 0, 11, 19, 1});
    TMemoryStream stream;
    Put(stream, Concat({Frame("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}), background, physical,
                        Frame("tEXt", {'k', 0, 'v'}), Frame("IDAT", {1, 2, 3}), Frame("IEND", {})}));
    for (int i = 0; i < 6; ++i) list.LoadChunk(stream);
    image.SetPixelFormat(TPixelFormat::pf24bit);
    image.SetSize(1, 1);
    const Bytes png = Save(image);
    const auto chunks = Chunks(png);
    EXPECT_EQ(Types(chunks), "IHDR bKGD IDAT IEND");
    const Bytes bkgd(png.begin() + 8 + 25, png.begin() + 8 + 25 + long(background.size()));
    EXPECT_EQ(bkgd, background);
    EXPECT_EQ(ImageData(png), (Bytes{0, 0, 0, 0}));
}

TEST(Image, AssignCopiesChunksFiltersAndPixels) {
    TPNGImage source;
    source.SetPixelFormat(TPixelFormat::pf24bit);
    source.SetSize(2, 2);
    source.ScanLine(1)[5] = 42;
    source.SetFilters(0x1F);
    source.InsertChunk(&TChunk::ClassInfo, 1).SetChunkType(ChunkName("bKGD"));
    TPNGImage copy;
    copy.Assign(source);
    EXPECT_EQ(copy.Filters(), 0x1F);
    EXPECT_EQ(copy.Chunks().Count(), 4);
    EXPECT_EQ(copy.Chunks().Item(1).ClassType(), &TChunk::ClassInfo);
    EXPECT_EQ(copy.Width(), 2);
    EXPECT_EQ(copy.ScanLine(1)[5], 42);
    EXPECT_EQ(Save(copy), Save(source));
    copy.Assign(copy);
    EXPECT_EQ(copy.Chunks().Count(), 4);

    // A plain bitmap changes only the pixels.
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf8bit);
    bitmap.SetSize(3, 1);
    copy.Assign(bitmap);
    EXPECT_EQ(copy.Chunks().Count(), 4);
    EXPECT_EQ(copy.PixelFormat(), TPixelFormat::pf8bit);
}

// --- round trips through libpng and pngcheck ---------------------------------------

namespace {

struct RoundTrip {
    const char* Name;
    TPixelFormat Format;
    int Bits;  // palette size 2^Bits for indexed formats
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.Name << " (" << c.Bits << " bits)"; }

class RoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

std::string TempFile(const std::string& name) {
    return ::testing::TempDir() + "pixgrab_write_" + name + ".png";
}

}  // namespace

TEST_P(RoundTripTest, LibpngReadsTheSamePixelsAndPngcheckAccepts) {
    const RoundTrip& c = GetParam();
    std::mt19937 rng(17);
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{13, 7}, std::pair{64, 33}}) {
        TPNGImage image;
        image.SetPixelFormat(c.Format);
        image.SetSize(width, height);
        std::vector<TPaletteEntry> palette;
        if (c.Bits <= 8) {
            palette.resize(size_t(1) << c.Bits);
            for (auto& e : palette) e = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
            image.SetPalette(CreatePalette(palette.data(), int32_t(palette.size())));
        }
        const int bpp = image.BitsPerPixel();
        for (int y = 0; y < height; ++y) {
            uint8_t* row = image.ScanLine(y);
            for (int i = 0; i < (width * bpp + 7) / 8; ++i)
                row[i] = (y % 5 == 0) ? uint8_t(i / 7) : uint8_t(rng());
        }
        // Expected colours, read from the bitmap before the save converts it.
        Bytes expected;
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = image.ScanLine(y);
            for (int x = 0; x < width; ++x) {
                if (c.Bits <= 8) {
                    const int index = (row[x * c.Bits / 8] >> (8 - c.Bits - (x * c.Bits) % 8)) & ((1 << c.Bits) - 1);
                    expected.insert(expected.end(), {palette[size_t(index)].peRed, palette[size_t(index)].peGreen,
                                                     palette[size_t(index)].peBlue});
                } else {
                    const uint8_t* p = row + x * (bpp / 8);
                    expected.insert(expected.end(), {p[2], p[1], p[0]});
                }
            }
        }
        const Bytes png = Save(image);
        const Decoded decoded = DecodeWithLibpng(png);
        ASSERT_TRUE(decoded.Ok) << decoded.Error;
        EXPECT_EQ(decoded.Width, uint32_t(width));
        EXPECT_EQ(decoded.Height, uint32_t(height));
        EXPECT_EQ(decoded.RGB, expected) << c.Name << " " << width << "x" << height;

        const std::string file = TempFile(std::string(c.Name) + "_" + std::to_string(width));
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
        const std::string command = "pngcheck -q '" + file + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << "pngcheck refused " << file;
        std::remove(file.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTripTest,
                         ::testing::Values(RoundTrip{"pf1bit", TPixelFormat::pf1bit, 1},
                                           RoundTrip{"pf4bit", TPixelFormat::pf4bit, 4},
                                           RoundTrip{"pf8bit", TPixelFormat::pf8bit, 8},
                                           RoundTrip{"pf24bit", TPixelFormat::pf24bit, 24},
                                           RoundTrip{"pf32bit", TPixelFormat::pf32bit, 32},
                                           RoundTrip{"pfDevice", TPixelFormat::pfDevice, 32}),
                         [](const auto& info) { return std::string(info.param.Name); });
