// BMP files: byte-exact output for small bitmaps of each format, read back by
// our reader and by ImageMagick; reading of other writers' files; malformed input.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/Graphics.h"
#include "support/TempDir.h"

namespace pg {
namespace {

using Bytes = std::vector<uint8_t>;

// Puts the lowest byte first whatever the host's byte order. The top byte is widened to uint32_t
// before the shift, since 0x80 or more moved up by 24 would not fit a signed int. Indexing is
// unchecked, so the tests verify the length of the data before they read fields.
uint32_t Le32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}
uint16_t Le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// Returns a copy of the bytes, because the stream's memory goes away with the stream.
Bytes Save(TBitmap& bitmap) {
    TMemoryStream stream;
    bitmap.SaveToStream(stream);
    return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

// Writing leaves the position at the end, and LoadFromStream reads from the current position, so
// the stream must be rewound first.
void Load(TBitmap& bitmap, const Bytes& bytes) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetPosition(0);
    bitmap.LoadFromStream(stream);
}

PaletteHandle MakePalette(const std::vector<TPaletteEntry>& entries) {
    return CreatePalette(entries.data(), static_cast<int32_t>(entries.size()));
}

using TempDir = pg::support::TTempDir;

// Returns what the command prints to standard output. The exit status is dropped and a failed
// popen gives an empty string, so callers must judge success by the text itself. Standard error is
// included only when the command redirects it.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

void WriteFile(const std::string& name, const Bytes& bytes) {
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the function returns. An existing file is truncated.
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened gives an empty result, not an error.
Bytes ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Red, green, blue bytes of every pixel, top row first, as our bitmap shows them.
Bytes RgbOf(const TBitmap& source) {
    // The conversion to 24 bits is done on a copy, so the caller's bitmap keeps its format. It
    // also resolves palette indexes, which lets pictures of different formats be compared by
    // colour.
    TBitmap copy;
    copy.Assign(source);
    copy.SetPixelFormat(TPixelFormat::pf24bit);
    Bytes rgb;
    for (int32_t r = 0; r < copy.Height(); ++r) {
        const uint8_t* p = copy.ScanLine(r);
        // Pixels are stored blue, green, red, so each triple is turned round. Counting x by the
        // width leaves the row padding out.
        for (int32_t x = 0; x < copy.Width(); ++x) rgb.insert(rgb.end(), {p[3 * x + 2], p[3 * x + 1], p[3 * x]});
    }
    return rgb;
}

// A small picture in the given format with varied pixels (and a palette at 8 bits or less).
void MakePicture(TBitmap& bitmap, TPixelFormat format, int32_t width, int32_t height) {
    // The format has to be set before BitsPerPixel is asked, because the palette and the fill
    // pattern below both depend on the depth.
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(width, height);
    if (bitmap.BitsPerPixel() <= 8) {
        std::vector<TPaletteEntry> entries;
        // The table is filled completely, 2, 16 or 256 entries. The products wrap round in a byte,
        // but as the factors are odd no two of the 256 reds are equal, so a wrong index changes
        // the colour.
        for (int i = 0; i < (1 << bitmap.BitsPerPixel()); ++i)
            entries.push_back({static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i * 11), static_cast<uint8_t>(i * 5), 0});
        bitmap.SetPalette(MakePalette(entries));
    }
    // Bits are rounded up to whole bytes: 7 pixels of 4 bits are 28 bits, so 4 bytes. Only these
    // bytes are filled, which leaves the padding up to the stride untouched.
    const int64_t dataBytes = (int64_t{width} * bitmap.BitsPerPixel() + 7) / 8;
    for (int32_t r = 0; r < height; ++r)
        for (int64_t i = 0; i < dataBytes; ++i) bitmap.ScanLine(r)[i] = static_cast<uint8_t>(r * 59 + i * 13 + 7);
    // Keep the bits beyond the last pixel clear, as a real picture has them.
    const int spare = static_cast<int>(dataBytes * 8 - int64_t{width} * bitmap.BitsPerPixel());
    // For 7 pixels of 4 bits, 32 - 28 leaves 4 spare bits and the mask is 0xF0; for 7 pixels of 1
    // bit it is 0xFE. At 8 bits and above nothing is spare and the mask keeps the whole byte. The
    // width must be at least 1, or dataBytes - 1 would index before the row.
    for (int32_t r = 0; r < height; ++r) bitmap.ScanLine(r)[dataBytes - 1] &= static_cast<uint8_t>(0xFF << spare);
}

TEST(Bmp, TwentyFourBitFileIsByteExact) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(2, 2);
    const uint8_t top[] = {1, 2, 3, 4, 5, 6};
    const uint8_t bottom[] = {7, 8, 9, 10, 11, 12};
    std::memcpy(bitmap.ScanLine(0), top, 6);
    std::memcpy(bitmap.ScanLine(1), bottom, 6);
    // Each row is 6 bytes of pixels padded to 8, so the image size is 16 and the file 54 + 16 = 70
    // bytes. The pixel bytes appear in the order in which they lie in memory; only the order of
    // the rows is reversed.
    const Bytes expected = {
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                      // file header
        40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,        // size, 2x2, planes, bits, BI_RGB
        16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,         // image size, resolution, colours
        7, 8, 9, 10, 11, 12, 0, 0,                                           // bottom row first, padded
        1, 2, 3, 4, 5, 6, 0, 0,
    };
    EXPECT_EQ(Save(bitmap), expected);
}

TEST(Bmp, PaletteFileCarriesItsColourTable) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf4bit);
    bitmap.SetSize(3, 1);
    // Only 3 of the 16 possible entries are given. The file must carry just these and say so in
    // its count, so the table takes 12 bytes and the pixels start at 54 + 12 = 66.
    bitmap.SetPalette(MakePalette({{255, 0, 0, 0}, {0, 255, 0, 0}, {1, 2, 3, 0}}));
    bitmap.ScanLine(0)[0] = 0x21;
    bitmap.ScanLine(0)[1] = 0x00;
    const Bytes bytes = Save(bitmap);
    ASSERT_EQ(bytes.size(), 14u + 40 + 12 + 4);
    EXPECT_EQ(Le32(bytes, 2), bytes.size());
    EXPECT_EQ(Le32(bytes, 10), 66u);
    EXPECT_EQ(Le16(bytes, 28), 4);
    EXPECT_EQ(Le32(bytes, 46), 3u) << "colours used: fewer than 16";
    const Bytes table(bytes.begin() + 54, bytes.begin() + 66);
    // Table entries are blue, green, red and a zero, the reverse of TPaletteEntry: pure red is
    // written as 0, 0, 255, 0.
    EXPECT_EQ(table, (Bytes{0, 0, 255, 0, 0, 255, 0, 0, 3, 2, 1, 0}));
    EXPECT_EQ(Bytes(bytes.begin() + 66, bytes.end()), (Bytes{0x21, 0, 0, 0}));
}

TEST(Bmp, HeaderFieldsForEveryFormat) {
    // The extra bytes lie between the 54 header bytes and the pixels. They are a colour table of 4
    // bytes an entry (2, 16 or 256 entries make 8, 64 or 1024), or 12 bytes for three masks. The
    // stride is padded as in memory: 9 pixels of 4 bits are 36 bits, hence 8 bytes. A pfDevice
    // bitmap is written as 32 bits.
    struct Case { TPixelFormat format; int bits; uint32_t compression; uint32_t extra; int32_t width; uint32_t stride; };
    const Case cases[] = {
        {TPixelFormat::pf1bit, 1, 0, 8, 9, 4},          {TPixelFormat::pf4bit, 4, 0, 64, 9, 8},
        {TPixelFormat::pf8bit, 8, 0, 1024, 5, 8},       {TPixelFormat::pf15bit, 16, 0, 0, 3, 8},
        {TPixelFormat::pf16bit, 16, 3, 12, 3, 8},       {TPixelFormat::pf24bit, 24, 0, 0, 5, 16},
        {TPixelFormat::pf32bit, 32, 0, 0, 3, 12},       {TPixelFormat::pfDevice, 32, 0, 0, 3, 12},
    };
    for (const Case& c : cases) {
        TBitmap bitmap;
        MakePicture(bitmap, c.format, c.width, 3);
        const Bytes bytes = Save(bitmap);
        SCOPED_TRACE(c.bits);
        // Fatal on purpose: the checks below read at fixed offsets and would run past the end of a
        // shorter file.
        ASSERT_EQ(bytes.size(), 54 + c.extra + 3 * c.stride);
        EXPECT_EQ(bytes[0], 'B');
        EXPECT_EQ(bytes[1], 'M');
        EXPECT_EQ(Le32(bytes, 2), bytes.size());
        EXPECT_EQ(Le32(bytes, 6), 0u);
        EXPECT_EQ(Le32(bytes, 10), 54 + c.extra);
        EXPECT_EQ(Le32(bytes, 14), 40u);
        EXPECT_EQ(Le32(bytes, 18), static_cast<uint32_t>(c.width));
        EXPECT_EQ(Le32(bytes, 22), 3u);
        EXPECT_EQ(Le16(bytes, 26), 1);
        EXPECT_EQ(Le16(bytes, 28), c.bits);
        EXPECT_EQ(Le32(bytes, 30), c.compression);
        EXPECT_EQ(Le32(bytes, 34), 3 * c.stride);
        // Only pf16bit has masks. A plain 16-bit file means 5-5-5, so the 5-6-5 layout has to be
        // spelt out as red, green and blue bit fields.
        if (c.compression == 3) {
            EXPECT_EQ(Le32(bytes, 54), 0xF800u);
            EXPECT_EQ(Le32(bytes, 58), 0x07E0u);
            EXPECT_EQ(Le32(bytes, 62), 0x001Fu);
        }
        // Bottom-up rows, each padded to 4 bytes.
        for (int32_t r = 0; r < 3; ++r) {
            const Bytes row(bytes.begin() + 54 + c.extra + r * c.stride, bytes.begin() + 54 + c.extra + (r + 1) * c.stride);
            EXPECT_EQ(row, Bytes(bitmap.ScanLine(2 - r), bitmap.ScanLine(2 - r) + c.stride)) << "file row " << r;
        }
    }
}

TEST(Bmp, PaletteBitmapWithoutPaletteWritesTheDefaultTable) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf1bit);
    bitmap.SetSize(1, 1);
    const Bytes bytes = Save(bitmap);
    // Zero colours used stands for the full table of the bit depth, here two entries: black, then
    // white.
    EXPECT_EQ(Le32(bytes, 46), 0u);
    EXPECT_EQ(Bytes(bytes.begin() + 54, bytes.begin() + 62), (Bytes{0, 0, 0, 0, 255, 255, 255, 0}));
}

TEST(Bmp, EveryFormatReadsBackUnchanged) {
    for (TPixelFormat format : {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit,
                                TPixelFormat::pf15bit, TPixelFormat::pf16bit, TPixelFormat::pf24bit,
                                TPixelFormat::pf32bit}) {
        TBitmap bitmap;
        // Width 7 leaves a part-filled last byte at 1 and 4 bits, and needs padding in each format
        // here except the 4-bit and 32-bit ones.
        MakePicture(bitmap, format, 7, 5);
        TBitmap back;
        Load(back, Save(bitmap));
        SCOPED_TRACE(static_cast<int>(format));
        EXPECT_EQ(back.PixelFormat(), format);
        ASSERT_EQ(back.Width(), 7);
        ASSERT_EQ(back.Height(), 5);
        for (int32_t r = 0; r < 5; ++r)
            EXPECT_EQ(Bytes(back.ScanLine(r), back.ScanLine(r) + back.RowStride()),
                      Bytes(bitmap.ScanLine(r), bitmap.ScanLine(r) + bitmap.RowStride()));
        // Equal rows prove only equal indexes in the palette formats. Comparing colours also
        // catches a palette that was lost or read in the wrong order.
        EXPECT_EQ(RgbOf(back), RgbOf(bitmap));
    }
}

TEST(Bmp, ImageMagickReadsWhatWeWrite) {
    TempDir dir;
    for (TPixelFormat format : {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit,
                                TPixelFormat::pf15bit, TPixelFormat::pf16bit, TPixelFormat::pf24bit,
                                TPixelFormat::pf32bit}) {
        TBitmap bitmap;
        MakePicture(bitmap, format, 7, 5);
        const std::string name = dir.File("out" + std::to_string(static_cast<int>(format)) + ".bmp");
        bitmap.SaveToFile(name);
        SCOPED_TRACE(static_cast<int>(format));
        // Standard error is merged in, so a warning printed next to the size fails the comparison,
        // as does a missing tool.
        EXPECT_EQ(Shell("identify -format '%w %h' '" + name + "' 2>&1"), "7 5");
        // Here standard error is dropped instead, because the output is raw pixel data. Switching
        // alpha off gives three bytes a pixel, the same layout as RgbOf.
        const std::string rgb = Shell("convert '" + name + "' -alpha off -depth 8 rgb:- 2>/dev/null");
        const Bytes ours = RgbOf(bitmap);
        EXPECT_EQ(Bytes(rgb.begin(), rgb.end()), ours);
    }
}

TEST(Bmp, ReadsImageMagickFiles) {
    TempDir dir;
    // The options end in a format prefix such as BMP3:, which the shell joins to the quoted file
    // name that follows. The gradient runs down the 4 rows, so with the green dot there are 5
    // colours: too many for 1 bit, which is why the palette case expects 4 bits.
    struct Case { const char* options; TPixelFormat format; };
    const Case cases[] = {
        {"-type truecolor BMP3:", TPixelFormat::pf24bit},
        {"-type palette -compress none BMP3:", TPixelFormat::pf4bit},
        {"-type bilevel BMP3:", TPixelFormat::pf1bit},
        {"-type truecolormatte BMP:", TPixelFormat::pf32bit},  // 124-byte header, bit fields
        {"-type truecolor BMP2:", TPixelFormat::pf24bit},      // 12-byte core header
    };
    for (const Case& c : cases) {
        const std::string name = dir.File("in.bmp");
        Shell(std::string("convert -size 6x4 gradient:red-blue -fill green -draw 'point 1,1' ") + c.options + "'" +
              name + "' 2>&1");
        // The expected colours come from the written file, not from the gradient, so whatever the
        // bilevel or palette conversion did to the picture is already in them.
        const std::string rgb = Shell("convert '" + name + "' -alpha off -depth 8 rgb:- 2>/dev/null");
        SCOPED_TRACE(c.options);
        // An empty or short result means that a command failed. Stopping here keeps that apart
        // from an error of our reader.
        ASSERT_EQ(rgb.size(), 6u * 4 * 3);
        TBitmap bitmap;
        bitmap.LoadFromFile(name);
        EXPECT_EQ(bitmap.Width(), 6);
        EXPECT_EQ(bitmap.Height(), 4);
        EXPECT_EQ(bitmap.PixelFormat(), c.format);
        EXPECT_EQ(RgbOf(bitmap), Bytes(rgb.begin(), rgb.end()));
    }
}

// A 2x2 file written by hand: a header, optional masks, then the given rows.
Bytes HandMade(int32_t height, uint16_t bits, uint32_t compression, const Bytes& masks, const Bytes& rows,
               uint32_t infoSize = 40) {
    Bytes b(14 + infoSize, 0);
    b[0] = 'B';
    b[1] = 'M';
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // The pixel offset depends on where the masks lie. After a 40-byte header they are separate
    // data and push the pixels on, from 54 to 66 when there are 12 mask bytes. In a longer header
    // they occupy its own bytes from 54 on, so the pixels start right behind it, at 138 for size
    // 124.
    put32(10, 14 + infoSize + static_cast<uint32_t>(infoSize == 40 ? masks.size() : 0));
    put32(14, infoSize);
    put32(18, 2);
    // A height of -2 becomes 0xFFFFFFFE, and the negative value marks the rows as stored top
    // first.
    put32(22, static_cast<uint32_t>(height));
    b[26] = 1;
    b[28] = static_cast<uint8_t>(bits);
    put32(30, compression);
    if (infoSize == 40) b.insert(b.end(), masks.begin(), masks.end());
    else std::copy(masks.begin(), masks.end(), b.begin() + 54);
    b.insert(b.end(), rows.begin(), rows.end());
    // The file size goes in last, when masks and rows have been appended.
    put32(2, static_cast<uint32_t>(b.size()));
    return b;
}

TEST(Bmp, ReadsTopDownAndBitFieldFiles) {
    // Masks that match a format of ours keep it (5-6-5 as pf16bit, the usual 32-bit order as
    // pf32bit); others are converted to pf24bit. In the rgba case the low byte 0xAA is covered by
    // no mask and must vanish. Narrow channels are stretched to the full range: the 4-bit value 8
    // in 0x0888 becomes 8 * 255 / 15 = 136.
    struct Case { const char* name; Bytes file; TPixelFormat format; Bytes rgb; };
    const Case cases[] = {
        {"top-down 24", HandMade(-2, 24, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}),
         TPixelFormat::pf24bit, {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
        {"bottom-up 32 rgb", HandMade(2, 32, 0, {}, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0}),
         TPixelFormat::pf32bit, {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}},
        {"32 bit fields rgba",
         HandMade(-2, 32, 3, {0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0},
                  {0xAA, 1, 2, 3, 0xAA, 4, 5, 6, 0xAA, 7, 8, 9, 0xAA, 10, 11, 12}),
         TPixelFormat::pf24bit, {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
        {"16 bit fields 565", HandMade(-2, 16, 3, {0, 0xF8, 0, 0, 0xE0, 7, 0, 0, 0x1F, 0, 0, 0},
                                       {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF}),
         TPixelFormat::pf16bit, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}},
        {"16 bit rgb is 555", HandMade(-2, 16, 0, {}, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F}),
         TPixelFormat::pf15bit, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}},
        {"16 bit fields 444",
         HandMade(-2, 16, 3, {0, 0x0F, 0, 0, 0xF0, 0, 0, 0, 0x0F, 0, 0, 0}, {0x00, 0x0F, 0xF0, 0x00, 0x0F, 0x00, 0x88, 0x08}),
         TPixelFormat::pf24bit, {255, 0, 0, 0, 255, 0, 0, 0, 255, 136, 136, 136}},
        {"V5 header with masks",
         HandMade(-2, 32, 3, {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0},
                  {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0}, 124),
         TPixelFormat::pf32bit, {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap bitmap;
        ASSERT_NO_THROW(Load(bitmap, c.file));
        EXPECT_EQ(bitmap.PixelFormat(), c.format);
        EXPECT_EQ(RgbOf(bitmap), c.rgb);
    }
}

TEST(Bmp, ReadsTheCoreHeader) {
    // This header has 16-bit width and height and a table of 3-byte entries without the zero byte.
    // The file size field stays 0, so the reader must not rely on it.
    const Bytes file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0,  // offset 14 + 12 + 2 * 3
                        12, 0, 0, 0, 3, 0, 1, 0, 1, 0, 1, 0,             // 3x1, 1 bit
                        0, 0, 255, 0, 255, 0,                            // red, green (blue, green, red)
                        0xA0, 0, 0, 0};
    TBitmap bitmap;
    Load(bitmap, file);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf1bit);
    // 0xA0 starts with the bits 1, 0, 1, which pick green, red, green.
    EXPECT_EQ(RgbOf(bitmap), (Bytes{0, 255, 0, 255, 0, 0, 0, 255, 0}));
}

TEST(Bmp, ReadingReplacesPictureAndPaletteWithoutLeaks) {
    const int32_t before = LivePaletteCount();
    {
        TBitmap source;
        MakePicture(source, TPixelFormat::pf8bit, 3, 3);
        const Bytes file = Save(source);
        TBitmap target;
        target.SetPixelFormat(TPixelFormat::pf4bit);
        target.SetSize(10, 10);
        target.SetPalette(MakePalette({{1, 1, 1, 0}}));
        Load(target, file);
        // The second load replaces a palette that itself came from a file, which the first load
        // doesn't cover.
        Load(target, file);
        EXPECT_EQ(target.Width(), 3);
        EXPECT_EQ(PaletteEntryCount(target.Palette()), 256);
        // One palette for the source and one for the target: the one set by hand and the one from
        // the first load must both be gone.
        EXPECT_EQ(LivePaletteCount(), before + 2);
    }
    EXPECT_EQ(LivePaletteCount(), before);
}

TEST(Bmp, EveryTruncationOfAValidFileIsRefusedCleanly) {
    for (TPixelFormat format : {TPixelFormat::pf4bit, TPixelFormat::pf16bit, TPixelFormat::pf24bit}) {
        TBitmap source;
        MakePicture(source, format, 5, 3);
        const Bytes file = Save(source);
        // Lengths run from 0 to one byte short of the full file. In all three formats a 5-pixel
        // row ends in padding, so the longest cut loses only a padding byte and must still be
        // refused.
        for (size_t length = 0; length < file.size(); ++length) {
            TBitmap bitmap;
            // Gives the target a picture of its own, 2 wide against 5 in the file, so that a read
            // which changes it before failing is noticed.
            bitmap.SetPixelFormat(TPixelFormat::pf8bit);
            bitmap.SetSize(2, 2);
            try {
                Load(bitmap, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)));
                ADD_FAILURE() << "accepted " << length << " of " << file.size() << " bytes";
            } catch (const EInvalidGraphic& e) {
                // rfind with position 0 tests for a prefix, so the message may go on with details.
                EXPECT_EQ(std::string(e.what()).rfind("Bitmap image is not valid", 0), 0u) << e.what();
            }
            EXPECT_EQ(bitmap.Width(), 2) << "a failed read leaves the bitmap as it was";
        }
    }
}

TEST(Bmp, MalformedFilesAreRefused) {
    TBitmap good;
    MakePicture(good, TPixelFormat::pf8bit, 4, 2);
    const Bytes file = Save(good);
    // Returns a copy of the valid file with some bytes replaced, so each case differs from a
    // readable file in one field only.
    auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes b = file;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    // Values are lowest byte first. {1, 1, 0, 0} is 257 colours, one more than 8 bits can index.
    // The most negative height has no positive counterpart in 32 bits, so it can't simply be
    // negated like other top-down heights. An offset of 20 points into the 54 header bytes, and
    // 65535 lies past the file's 54 + 1024 + 8 = 1086 bytes.
    struct Case { const char* name; Bytes bytes; };
    const Case cases[] = {
        {"signature", with(0, {'B', 'A'})},
        {"info size", with(14, {41})},
        {"bit count 2", with(28, {2})},
        {"bit count 0", with(28, {0})},
        {"RLE compression", with(30, {1})},
        {"bit fields at 8 bits", with(30, {3})},
        {"negative width", with(18, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"huge width", with(18, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"huge height", with(22, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"most negative height", with(22, {0, 0, 0, 0x80})},
        {"too many colours", with(46, {1, 1, 0, 0})},
        {"pixel offset inside the header", with(10, {20, 0, 0, 0})},
        {"pixel offset beyond the end", with(10, {0xFF, 0xFF, 0, 0})},
    };
    for (const Case& c : cases) {
        TBitmap bitmap;
        EXPECT_THROW(Load(bitmap, c.bytes), EInvalidGraphic) << c.name;
    }
}

// Such a file has no picture in it: reading it back is refused, as other
// readers refuse it.
TEST(Bmp, EmptyBitmapWritesAHeaderOnly) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    const Bytes bytes = Save(bitmap);
    EXPECT_EQ(bytes.size(), 54u);
    TBitmap back;
    EXPECT_THROW(Load(back, bytes), EInvalidGraphic);
}

TEST(Bmp, ReadingStartsAtTheStreamPosition) {
    TBitmap source;
    MakePicture(source, TPixelFormat::pf24bit, 2, 2);
    TMemoryStream stream;
    stream.WriteBuffer("prefix", 6);
    source.SaveToStream(stream);
    // The pixel offset in the file counts from its signature, not from the start of the stream.
    // The pixels here lie at 6 + 54 = 60, and a reader that took 54 as a stream position would get
    // the wrong bytes.
    stream.SetPosition(6);
    TBitmap back;
    back.LoadFromStream(stream);
    EXPECT_EQ(RgbOf(back), RgbOf(source));
}

TEST(Bmp, SaveToFileCreatesOrOverwritesAndReportsFailure) {
    TempDir dir;
    const std::string name = dir.File("picture.bmp");
    // Longer than the 78 bytes of the new picture, so a tail left by overwriting without
    // truncation would show in the comparison.
    WriteFile(name, Bytes(5000, 0xEE));
    TBitmap bitmap;
    MakePicture(bitmap, TPixelFormat::pf24bit, 3, 2);
    bitmap.SaveToFile(name);
    EXPECT_EQ(ReadFile(name), Save(bitmap));

    const std::string bad = dir.File("no/such/dir/x.bmp");
    try {
        bitmap.SaveToFile(bad);
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + bad + "\". ", 0), 0u) << e.what();
        EXPECT_GT(std::strlen(e.what()), bad.size() + 22) << "the system's reason follows";
    }
}

// A device is written in place; its failure is told as a file's is, with the
// name and the system's reason.
TEST(Bmp, SaveToFileReportsAFullDisk) {
    struct stat st {};
    // The device exists on Linux but not on every system, and without it there is nothing to test.
    if (stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full";
    TBitmap bitmap;
    MakePicture(bitmap, TPixelFormat::pf24bit, 64, 64);
    try {
        // Opening /dev/full succeeds and writing fails with ENOSPC, so the error arises after the
        // file is open. It must still arrive as EFCreateError, with the text of a failed creation.
        bitmap.SaveToFile("/dev/full");
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), std::string("Cannot create file \"/dev/full\". ") + std::strerror(ENOSPC));
    }
}

}  // namespace
}  // namespace pg
