// Header, palette, transparency, gamma and text chunks.
#include <cstring>
#include <vector>

#include "write_helpers.h"

using namespace pg;
using namespace pgtest;

namespace {


// The downcast is sound because IndexOfClass matches the exact class only. The check is EXPECT_GE
// since an ASSERT needs a function that returns void.
template <class T>
T& Find(TPNGImage& image) {
    const int32_t i = image.Chunks().IndexOfClass(&T::ClassInfo);
    EXPECT_GE(i, 0);
    return static_cast<T&>(image.Chunks().Item(i));
}

}  // namespace

// HeaderByte counts from the ninth byte of the 13-byte body: 0 is the bit depth, 1 the colour
// type, 2 to 4 the compression, filter and interlace methods. Index 5 lies past the end; it reads
// as 0, and writes there or at -1 are ignored.
TEST(HeaderChunk, DefaultsAndFields) {
    TPNGImage image;
    TChunkIHDR& header = HeaderOf(image);
    EXPECT_EQ(header.Width(), 0u);
    EXPECT_EQ(header.Height(), 0u);
    EXPECT_EQ(header.HeaderByte(0), 2);
    EXPECT_EQ(header.HeaderByte(1), 3);
    for (int f = 2; f <= 5; ++f) EXPECT_EQ(header.HeaderByte(f), 0) << f;
    const Bytes before = Take(header.Data());
    header.SetHeaderByte(5, 9);
    header.SetHeaderByte(-1, 9);
    EXPECT_EQ(Take(header.Data()), before);

    // Setting a size on the header resizes the image too, and the body holds both numbers with the
    // high byte first.
    header.SetWidth(5);
    header.SetHeight(3);
    EXPECT_EQ(image.Width(), 5);
    EXPECT_EQ(image.Height(), 3);
    EXPECT_EQ(Take(header.Data()), (Bytes{0, 0, 0, 5, 0, 0, 0, 3, 2, 3, 0, 0, 0}));
}

// The pixel 77 is a marker: setting the size the image already has must not resize it and so lose
// its content.
TEST(HeaderChunk, SetWidthWithTheCurrentWidthLeavesTheImage) {
    TPNGImage image;
    image.SetPixelFormat(TPixelFormat::pf8bit);
    image.SetSize(4, 2);
    image.ScanLine(1)[3] = 77;
    HeaderOf(image).SetWidth(4);
    HeaderOf(image).SetHeight(2);
    EXPECT_EQ(image.ScanLine(1)[3], 77);
}

// The header is derived from the image at the time of saving. Formats without a direct PNG layout
// (15 and 16 bits, device) turn the image itself into 24 bits, while a 32-bit image keeps its
// format and is still written as 8-bit truecolour.
TEST(HeaderChunk, SavingRefreshesTheFieldsAndConvertsDeepFormats) {
    struct Case {
        TPixelFormat Format;
        uint8_t ColorType, BitDepth;
        TPixelFormat After;
    } cases[] = {
        {TPixelFormat::pf1bit, 3, 1, TPixelFormat::pf1bit},   {TPixelFormat::pf4bit, 3, 4, TPixelFormat::pf4bit},
        {TPixelFormat::pf8bit, 3, 8, TPixelFormat::pf8bit},   {TPixelFormat::pf15bit, 2, 8, TPixelFormat::pf24bit},
        {TPixelFormat::pf16bit, 2, 8, TPixelFormat::pf24bit}, {TPixelFormat::pf24bit, 2, 8, TPixelFormat::pf24bit},
        {TPixelFormat::pf32bit, 2, 8, TPixelFormat::pf32bit}, {TPixelFormat::pfDevice, 2, 8, TPixelFormat::pf24bit},
    };
    for (const Case& c : cases) {
        TPNGImage image;
        image.SetPixelFormat(c.Format);
        image.SetSize(3, 2);
        // The two nines are planted in the compression and interlace bytes, so the zeros in the
        // saved frame prove that saving sets these fields afresh.
        HeaderOf(image).SetHeaderByte(2, 9);
        HeaderOf(image).SetHeaderByte(4, 9);
        TMemoryStream out;
        HeaderOf(image).SaveToStream(out);
        // The table above lists colour type before bit depth; in the file the depth comes first.
        EXPECT_EQ(Take(out), Frame("IHDR", {0, 0, 0, 3, 0, 0, 0, 2, c.BitDepth, c.ColorType, 0, 0, 0}));
        EXPECT_EQ(image.PixelFormat(), c.After);
    }
}

// The 16 entries repeat the four a 2-bit sample can name, so entry k shows stored entry k % 4.
// Only two are stored here: entry 5 shows entry 1 (red 0x40), and entry 6 shows the absent entry
// 2, which is black.
TEST(PaletteChunk, TwoBitPaletteIsWidenedToSixteen) {
    TPNGImage image;
    HeaderOf(image).SetHeaderByte(0, 2);
    auto& plte = static_cast<TChunkPLTE&>(image.InsertChunk(&TChunkPLTE::ClassInfo, 1));
    plte.Data().WriteBuffer("\x10\x20\x30\x40\x50\x60", 6);
    // Palettes are counted as a difference from this value, so those that other objects hold do
    // not matter.
    const int32_t live = LivePaletteCount();
    const PaletteHandle palette = plte.BuildPalette();
    image.SetPalette(palette);
    ASSERT_EQ(PaletteEntryCount(palette), 16);
    TPaletteEntry entries[16];
    GetPaletteEntries(palette, 0, 16, entries);
    for (int k = 0; k < 16; ++k) {
        const int i = k % 4;
        EXPECT_EQ(entries[k].peRed, i == 0 ? 0x10 : i == 1 ? 0x40 : 0) << k;
        EXPECT_EQ(entries[k].peBlue, i == 0 ? 0x30 : i == 1 ? 0x60 : 0) << k;
        EXPECT_EQ(entries[k].peFlags, 0);
    }
    EXPECT_EQ(LivePaletteCount(), live + 1);
}

TEST(PaletteChunk, InvalidBodiesAreRefused) {
    TPNGImage image;
    auto& plte = static_cast<TChunkPLTE&>(image.InsertChunk(&TChunkPLTE::ClassInfo, 1));
    // Ten bytes are three entries of three bytes and one left over, so the length is no multiple
    // of 3.
    plte.Data().SetSize(10);
    EXPECT_EQ(ErrorOf([&] { plte.BuildPalette(); }), Message("The current image being loaded has an invalid palette!"));
    plte.Data().SetSize(771);  // 257 entries: more than a palette holds
    EXPECT_EQ(ErrorOf([&] { plte.BuildPalette(); }), Message("The current image being loaded has an invalid palette!"));
}

// BuildPalette makes a palette and SetPalette hands it to the image, which frees it when it gets
// another one or is destroyed. The chunk must cope with its palette having gone in the meantime,
// and the live count shows both a leak and a double release.
TEST(PaletteChunk, EveryPaletteIsReleasedExactlyOnce) {
    const int32_t live = LivePaletteCount();
    {
        // The image holds the palette: destroying the image frees it once.
        TPNGImage image;
        auto& plte = static_cast<TChunkPLTE&>(image.InsertChunk(&TChunkPLTE::ClassInfo, 1));
        plte.Data().WriteBuffer("\x01\x02\x03", 3);
        image.SetPalette(plte.BuildPalette());
        EXPECT_EQ(LivePaletteCount(), live + 1);
    }
    EXPECT_EQ(LivePaletteCount(), live);
    {
        // The image dropped the palette (and freed it); the chunk must not free it again.
        TPNGImage image;
        auto& plte = static_cast<TChunkPLTE&>(image.InsertChunk(&TChunkPLTE::ClassInfo, 1));
        plte.Data().WriteBuffer("\x01\x02\x03", 3);
        const PaletteHandle built = plte.BuildPalette();
        image.SetPalette(built);
        const TPaletteEntry grey{9, 9, 9, 0};
        const PaletteHandle other = CreatePalette(&grey, 1);
        image.SetPalette(other);
        // A count of 0 for the old handle shows that SetPalette freed the palette it replaced.
        EXPECT_EQ(PaletteEntryCount(built), 0);
        // Removing the chunk must touch neither its own palette, already freed, nor the one the
        // image holds now.
        image.Chunks().Remove(plte);
        EXPECT_EQ(image.Palette(), other);
        EXPECT_EQ(LivePaletteCount(), live + 1);
        // Building again drops the earlier palette from the image first.
        auto& again = static_cast<TChunkPLTE&>(image.InsertChunk(&TChunkPLTE::ClassInfo, 1));
        again.Data().WriteBuffer("\x01\x02\x03", 3);
        image.SetPalette(again.BuildPalette());
        EXPECT_EQ(LivePaletteCount(), live + 1);
        // Each build takes the chunk's earlier palette away from the image, so the new handle has
        // to be set again; the count stays at one more than at the start.
        image.SetPalette(again.BuildPalette());
        EXPECT_EQ(LivePaletteCount(), live + 1);
    }
    EXPECT_EQ(LivePaletteCount(), live);
}

TEST(PaletteChunk, WritesTheImagePaletteThroughTheInverseGammaTable) {
    TPNGImage image;
    image.SetPixelFormat(TPixelFormat::pf1bit);
    image.SetSize(2, 1);
    TPaletteEntry entries[2] = {{10, 20, 30, 0}, {200, 100, 0, 0}};
    image.SetPalette(CreatePalette(entries, 2));
    auto& plte = static_cast<TChunkPLTE&>(image.InsertChunk(&TChunkPLTE::ClassInfo, 1));
    TMemoryStream header;
    // Saving the header first brings its depth and colour type in line with the image, as happens
    // in a whole file, where IHDR comes before PLTE.
    HeaderOf(image).SaveToStream(header);
    TMemoryStream out;
    plte.SaveToStream(out);
    EXPECT_EQ(Take(out), Frame("PLTE", {10, 20, 30, 200, 100, 0}));

    auto& gamma = static_cast<TChunkGAMA&>(image.InsertChunk(&TChunkGAMA::ClassInfo, 1));
    // A reversed table makes the mapping easy to see: 10 is written as 245 and 200 as 55. Without
    // a gamma chunk, as above, the entries go out unchanged.
    for (int i = 0; i < 256; ++i) gamma.InverseGammaTable[i] = uint8_t(255 - i);
    TMemoryStream mapped;
    plte.SaveToStream(mapped);
    EXPECT_EQ(Take(mapped), Frame("PLTE", {245, 235, 225, 55, 155, 255}));
}

// One bit can name two entries, so of the 300 only the first two are written, 6 bytes in all. No
// palette chunk was inserted by hand; saving adds it.
TEST(PaletteChunk, WritesNoMoreEntriesThanTheDepthIndexes) {
    TPNGImage image;
    image.SetPixelFormat(TPixelFormat::pf1bit);
    image.SetSize(8, 1);
    std::vector<TPaletteEntry> entries(300);
    for (size_t i = 0; i < entries.size(); ++i) entries[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
    image.SetPalette(CreatePalette(entries.data(), 300));
    const auto chunks = Chunks(Save(image));
    ASSERT_EQ(Types(chunks), "IHDR PLTE IDAT IEND");
    EXPECT_EQ(chunks[1].Body, (Bytes{0, 0, 0, 1, 1, 1}));
}

// A pixel whose index the palette has no entry for would make the file
// invalid (libpng and ImageMagick refuse it): the palette is written with
// black entries up to the highest index used, and no further.
TEST(PaletteChunk, PaletteIsPaddedUpToTheHighestIndexUsed) {
    // In 8 bits the index 200 calls for 201 entries. In 4 bits 0x09 and 0x90 put a 9 in either
    // half of the byte, so 10 entries are written. In 1 bit 0x40 sets the second pixel to 1, which
    // needs two entries, while 0x00 is content with the single one there is.
    const struct {
        TPixelFormat Format;
        int32_t Entries;
        uint8_t FirstByte;  // of the first row, the other pixels 0
        size_t Written;      // entries
    } cases[] = {
        {TPixelFormat::pf8bit, 2, 200, 201},
        {TPixelFormat::pf8bit, 2, 1, 2},
        {TPixelFormat::pf4bit, 3, 0x09, 10},
        {TPixelFormat::pf4bit, 3, 0x90, 10},
        {TPixelFormat::pf1bit, 1, 0x40, 2},
        {TPixelFormat::pf1bit, 1, 0x00, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << BitsPerPixelOf(c.Format) << " bits, " << c.Entries << " entries, first byte "
                                        << int{c.FirstByte});
        TPNGImage image;
        image.SetPixelFormat(c.Format);
        image.SetSize(5, 3);
        const std::vector<TPaletteEntry> entries(static_cast<size_t>(c.Entries), TPaletteEntry{7, 8, 9, 0});
        image.SetPalette(CreatePalette(entries.data(), c.Entries));
        image.ScanLine(2)[0] = c.FirstByte;
        const auto chunks = Chunks(Save(image));
        ASSERT_EQ(Types(chunks), "IHDR PLTE IDAT IEND");
        Bytes want;
        for (size_t i = 0; i < c.Written; ++i) {
            const uint8_t v = i < size_t(c.Entries) ? 7 : 0;
            want.insert(want.end(), {v, uint8_t(v ? 8 : 0), uint8_t(v ? 9 : 0)});
        }
        EXPECT_EQ(chunks[1].Body, want);
    }
}

// The palette chunk stays in the image's list but writes nothing, so its presence in the list does
// not mean it is in the file.
TEST(PaletteChunk, IndexedImageWithoutPaletteWritesNoPaletteChunk) {
    TPNGImage image;
    image.SetPixelFormat(TPixelFormat::pf8bit);
    image.SetSize(2, 2);
    image.SetPalette(0);
    const auto chunks = Chunks(Save(image));
    EXPECT_EQ(Types(chunks), "IHDR IDAT IEND");
    EXPECT_GE(image.Chunks().IndexOfClass(&TChunkPLTE::ClassInfo), 0);
}

TEST(TransparencyChunk, WritesTheTransparentColour) {
    TPNGImage image;
    image.SetPixelFormat(TPixelFormat::pf24bit);
    image.SetSize(2, 2);
    image.SetTransparent(true);
    image.SetTransparentColor(RGB(255, 0, 0));
    const auto chunks = Chunks(Save(image));
    ASSERT_EQ(Types(chunks), "IHDR tRNS IDAT IEND");
    // Each colour part takes two bytes, high byte first, so red 255 is 00 FF and the whole body is
    // six bytes.
    EXPECT_EQ(chunks[1].Body, (Bytes{0x00, 0xFF, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Find<TChunkTRNS>(image).StoredColor(), RGB(255, 0, 0));
    // Saved again: still one transparency chunk.
    EXPECT_EQ(Types(Chunks(Save(image))), "IHDR tRNS IDAT IEND");
    image.SetTransparent(false);
    EXPECT_EQ(Types(Chunks(Save(image))), "IHDR IDAT IEND");
    // The chunk is gone from the list as well as from the file, unlike the palette chunk above,
    // which stays and keeps silent.
    EXPECT_EQ(image.Chunks().IndexOfClass(&TChunkTRNS::ClassInfo), -1);
}

// At depth 8 the low byte of each pair counts (0x34, 0x78, 0xBC), at depth 16 the high byte (0x12,
// 0x56, 0x9A). The seventh byte is left over and ignored.
TEST(TransparencyChunk, StoredColorByDepthAndColourType) {
    TPNGImage image;
    TChunkIHDR& header = HeaderOf(image);
    auto& trns = static_cast<TChunkTRNS&>(image.InsertChunk(&TChunkTRNS::ClassInfo, 1));
    trns.Data().WriteBuffer("\x12\x34\x56\x78\x9A\xBC\xFF", 7);
    header.SetHeaderByte(1, 2);
    header.SetHeaderByte(0, 8);
    EXPECT_EQ(trns.StoredColor(), RGB(0x34, 0x78, 0xBC));
    header.SetHeaderByte(0, 16);
    EXPECT_EQ(trns.StoredColor(), RGB(0x12, 0x56, 0x9A));
    header.SetHeaderByte(1, 3);
    EXPECT_EQ(ErrorOf([&] { trns.StoredColor(); }), Message(PNGString(PNGNotRGBTransparency)));
    // The colour type goes back to truecolour first, otherwise the call would fail on that and
    // never show the error for a body under six bytes.
    header.SetHeaderByte(1, 2);
    trns.Data().SetSize(5);
    EXPECT_EQ(ErrorOf([&] { trns.StoredColor(); }), Message(PNGIncompleteTransparencyText));
}

// A tRNS body for a palette image would hold an alpha value per entry and not one colour, so the
// chunk is in the list but writes nothing.
TEST(TransparencyChunk, PaletteImageWritesNoTransparency) {
    TPNGImage image;
    image.SetPixelFormat(TPixelFormat::pf8bit);
    image.SetSize(2, 2);
    TPaletteEntry e{1, 2, 3, 0};
    image.SetPalette(CreatePalette(&e, 1));
    image.SetTransparent(true);
    EXPECT_EQ(Types(Chunks(Save(image))), "IHDR PLTE IDAT IEND");
    EXPECT_GE(image.Chunks().IndexOfClass(&TChunkTRNS::ClassInfo), 0);
}

// The tables are filled by AfterLoad and not by SetGamma, so each change of the value is followed
// by that call before the tables are read. Until then a new chunk's tables are all zero.
TEST(GammaChunk, NewChunkAndTables) {
    TPNGImage image;
    auto& gamma = static_cast<TChunkGAMA&>(image.InsertChunk(&TChunkGAMA::ClassInfo, 1));
    EXPECT_EQ(Take(gamma.Data()), (Bytes{0, 0, 0, 1}));
    EXPECT_EQ(gamma.Gamma(), 1u);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(gamma.GammaTable[i] | gamma.InverseGammaTable[i], 0);

    gamma.SetGamma(0);
    gamma.AfterLoad();
    for (int i = 0; i < 255; ++i) EXPECT_EQ(gamma.GammaTable[i], 0) << i;
    EXPECT_EQ(gamma.GammaTable[255], 255);
    // With gamma 0 the inputs 0 to 254 all become 0. The inverse of 0 is the highest of them, 254.
    EXPECT_EQ(gamma.InverseGammaTable[0], 254);
    EXPECT_EQ(gamma.InverseGammaTable[255], 255);

    // 45455 is 0xB18F, the value for a gamma of 1/2.2 in units of 1/100000. It matches the
    // display, so each entry stays within 1 of its index.
    gamma.SetGamma(45455);
    EXPECT_EQ(Take(gamma.Data()), (Bytes{0, 0, 0xB1, 0x8F}));
    gamma.AfterLoad();
    for (int i = 0; i < 256; ++i) {
        EXPECT_NEAR(gamma.GammaTable[i], i, 1) << i;
        // Several inputs can share one output, so the inverse need not return i itself. It has to
        // return some input with the same output.
        EXPECT_EQ(gamma.GammaTable[gamma.InverseGammaTable[gamma.GammaTable[i]]], gamma.GammaTable[i]);
    }
    gamma.SetGamma(100000);  // brighter: a stored half is shown above half
    gamma.AfterLoad();
    EXPECT_GT(gamma.GammaTable[128], 128);
    gamma.SetGamma(20000);  // darker
    gamma.AfterLoad();
    EXPECT_LT(gamma.GammaTable[128], 128);

    // A base of zero or below gives 0 here and not an error or a NaN, so table entry 0 needs no
    // special care by the caller.
    EXPECT_EQ(double(Power(0, 2)), 0.0);
    EXPECT_EQ(double(Power(-1, 2)), 0.0);
    EXPECT_NEAR(double(Power(2, 10)), 1024.0, 1e-9);
}

// The copy gets a chunk object of its own, with the tables already filled: AfterLoad is not called
// on it here, yet both tables equal the source's.
TEST(GammaChunk, AssignCopiesTheTables) {
    TPNGImage source;
    auto& gamma = static_cast<TChunkGAMA&>(source.InsertChunk(&TChunkGAMA::ClassInfo, 1));
    gamma.SetGamma(70000);
    gamma.AfterLoad();
    TPNGImage copy;
    copy.Assign(source);
    auto& copied = Find<TChunkGAMA>(copy);
    EXPECT_NE(&copied, &gamma);
    EXPECT_EQ(copied.Gamma(), 70000u);
    EXPECT_EQ(0, std::memcmp(copied.GammaTable, gamma.GammaTable, 256));
    EXPECT_EQ(0, std::memcmp(copied.InverseGammaTable, gamma.InverseGammaTable, 256));
}
