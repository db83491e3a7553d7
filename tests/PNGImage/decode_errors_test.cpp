// Damaged and hostile streams: every failure is the codec's exception (or
// the stream's or zlib's) with its text, raised before anything large is
// allocated; data that ends early stays lenient.
#include <gtest/gtest.h>

#include <functional>

#include "decode_helpers.h"

#if !defined(__SANITIZE_ADDRESS__) && !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace pg {
namespace {

using namespace decodetest;

const char* const kBadHeader = "Invalid Portable Graphics Network image, it has an invalid file header.";
const char* const kBadCRC = "Can't read the PNG image, it has corrupted data. ";
const char* const kNoHeader =
    "This PNG image is invalid, the IHDR chunk is either not present or it isn't the first chunk.";
const char* const kNoData = "The current image being loaded has no data and could not be loaded.";
const char* const kBadPalette = "The current image being loaded has an invalid palette!";
const char* const kBadColorType = "Could not read the image because it has an unknown color type.";
const char* const kBadFilter = "The image could not be loaded because it uses an unknown set of filter types.";
const char* const kBadInterlace = "The image has an unknown interlace method.";
const char* const kUnknownCritical =
    "The currently being loaded image contains critical(s) chunk(s) not reconized by the decoder.";
const char* const kNoPalette = "The current image requeries a palette but it is not avaliable.";
const char* const kBadDepth = "The image could not be loaded because it has an invalid bit depth.";
const char* const kBitmapTooLarge = "The image is too large: its bitmap does not fit in memory.";

// A 4 x 3 8-bit greyscale image with unfiltered rows.
Bytes GreyRows() {
    return {0, 1, 2, 3, 4, 0, 5, 6, 7, 8, 0, 9, 10, 11, 12};
}

std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EPNGImageException& e) {
        return e.Message();
    } catch (const Exception& e) {
        return std::string("other: ") + e.ClassName() + ": " + e.Message();
    }
    return "no error";
}

struct TDamaged {
    const char* Name;
    std::function<Bytes()> Make;
    std::string Text;
};

std::vector<TDamaged> DamagedStreams() {
    const Bytes ihdr = Chunk("IHDR", IHDRBody(4, 3, 8, 0));
    return {
        {"changed signature byte",
         [=] {
             Bytes s = Stream({ihdr, IDAT(GreyRows()), IEND()});
             s[1] = 'Q';
             return s;
         },
         kBadHeader},
        {"five bytes", [] { return Bytes(PNGSignature, PNGSignature + 5); }, kBadHeader},
        {"empty stream", [] { return Bytes{}; }, kBadHeader},
        {"header CRC wrong", [=] { return Stream({Chunk("IHDR", IHDRBody(4, 3, 8, 0), 0x12345678), IEND()}); },
         kBadCRC},
        {"image data CRC wrong",
         [=] { return Stream({ihdr, Chunk("IDAT", Deflate(GreyRows()), 0), IEND()}); }, kBadCRC},
        {"palette before the header",
         [=] { return Stream({Chunk("PLTE", {0, 0, 0}), ihdr, IDAT(GreyRows()), IEND()}); }, kNoHeader},
        {"no header at all", [=] { return Stream({IDAT(GreyRows()), IEND()}); }, kNoHeader},
        {"no image data", [=] { return Stream({ihdr, IEND()}); }, kNoData},
        {"unknown critical chunk with a wrong CRC",
         [=] { return Stream({ihdr, Chunk("CRIT", {1, 2, 3}, 0), IDAT(GreyRows()), IEND()}); }, kUnknownCritical},
        {"palette of 10 bytes",
         [] {
             return Stream({Chunk("IHDR", IHDRBody(4, 3, 8, 3)), Chunk("PLTE", Bytes(10, 7)), IDAT(GreyRows()),
                            IEND()});
         },
         kBadPalette},
        {"palette image without a palette",
         [] { return Stream({Chunk("IHDR", IHDRBody(4, 3, 8, 3)), IDAT(GreyRows()), IEND()}); }, kNoPalette},
        {"colour type 7", [] { return Stream({Chunk("IHDR", IHDRBody(4, 3, 8, 7)), IDAT(GreyRows()), IEND()}); },
         kBadColorType},
        {"colour type 1", [] { return Stream({Chunk("IHDR", IHDRBody(4, 3, 8, 1)), IDAT(GreyRows()), IEND()}); },
         kBadColorType},
        {"filter type 5 in the second row",
         [=] {
             Bytes raw = GreyRows();
             raw[5] = 5;
             return Stream({ihdr, IDAT(raw), IEND()});
         },
         kBadFilter},
        {"interlace method 2",
         [] { return Stream({Chunk("IHDR", IHDRBody(4, 3, 8, 0, 2)), IDAT(GreyRows()), IEND()}); }, kBadInterlace},
        {"2^31-1 by 2^31-1 truecolour pixels",
         [] { return Stream({Chunk("IHDR", IHDRBody(0x7FFFFFFF, 0x7FFFFFFF, 8, 2)), IDAT({0}), IEND()}); },
         PNGRowTooLargeText},
        {"2^31-1 by 2^31-1 one-bit pixels",
         [] { return Stream({Chunk("IHDR", IHDRBody(0x7FFFFFFF, 0x7FFFFFFF, 1, 0)), IDAT({0}), IEND()}); },
         kBitmapTooLarge},
        {"width 2^32-1",
         [] { return Stream({Chunk("IHDR", IHDRBody(0xFFFFFFFF, 1, 1, 0)), IDAT({0}), IEND()}); },
         PNGRowTooLargeText},
        {"height 2^31",
         [] { return Stream({Chunk("IHDR", IHDRBody(1, 0x80000000, 8, 0)), IDAT({0}), IEND()}); },
         kBitmapTooLarge},
        {"rows of 16 GiB (2^31-1 pixels of 8 bytes)",
         [] { return Stream({Chunk("IHDR", IHDRBody(0x7FFFFFFF, 1, 16, 6)), IDAT({0}), IEND()}); },
         PNGRowTooLargeText},
        {"bitmap of 10 GB",
         [] { return Stream({Chunk("IHDR", IHDRBody(100000, 100000, 8, 0)), IDAT({0}), IEND()}); },
         kBitmapTooLarge},
        {"bitmap of 3 GB in 24 bits (30000 x 30000 truecolour pixels)",
         [] { return Stream({Chunk("IHDR", IHDRBody(30000, 30000, 8, 2)), IDAT({0}), IEND()}); },
         kBitmapTooLarge},
        {"no image data and 32768 x 65535 grey pixels: a bitmap of 2 GiB - 32 KiB, too large with its rows",
         [] { return Stream({Chunk("IHDR", IHDRBody(32768, 65535, 8, 0)), Chunk("IDAT", {}), IEND()}); },
         kBitmapTooLarge},
        {"one row of 268,435,455 RGBA16 pixels: two row buffers of 2 GiB",
         [] { return Stream({Chunk("IHDR", IHDRBody(268435455, 1, 16, 6)), IDAT({0}), IEND()}); },
         kBitmapTooLarge},
        {"16385 x 16384 pixels: over the default limit of 2^28",
         [] { return Stream({Chunk("IHDR", IHDRBody(16385, 16384, 1, 0)), IDAT({0}), IEND()}); },
         std::string(PNGTooManyPixelsText) + " 268435456."},
        {"width 0 and 2^31-1 rows", [] { return Stream({Chunk("IHDR", IHDRBody(0, 0x7FFFFFFF, 8, 0)), IDAT({0}), IEND()}); },
         PNGEmptyImageText},
        // No picture can be made of data that cannot hold its rows even at
        // deflate's best ratio, nor of data without a whole first row, and no
        // pixel memory is asked for before either is known. (The table of
        // hostile files has the cases at the bound.)
        {"16384 x 16384 truecolour pixels and empty image data",
         [] { return Stream({Chunk("IHDR", IHDRBody(16384, 16384, 8, 2)), Chunk("IDAT", {}), IEND()}); },
         PNGImageDataTooShortText},
        {"16384 x 16384 truecolour pixels and image data ending inside the first row",
         [] { return Stream({Chunk("IHDR", IHDRBody(16384, 16384, 8, 2)), IDAT(Bytes(1000, 0)), IEND()}); },
         PNGImageDataTooShortText},
        {"16384 x 16384 truecolour pixels and filter type 5 in the first row",
         [] {
             Bytes row(1 + 3 * 16384, 0);
             row[0] = 5;
             return Stream({Chunk("IHDR", IHDRBody(16384, 16384, 8, 2)), IDAT(row), IEND()});
         },
         PNGImageDataTooShortText},
        {"4 x 3 grey pixels and filter type 5 in the first row",
         [] {
             Bytes rows = GreyRows();
             rows[0] = 5;
             return Stream({Chunk("IHDR", IHDRBody(4, 3, 8, 0)), IDAT(rows), IEND()});
         },
         kBadFilter},
        {"16384 x 16384 truecolour pixels and interlace method 2",
         [] { return Stream({Chunk("IHDR", IHDRBody(16384, 16384, 8, 2, 2)), IDAT(Bytes(100, 0)), IEND()}); },
         kBadInterlace},
        {"interlaced image data ending inside the first row of the first pass",
         [] { return Stream({Chunk("IHDR", IHDRBody(17, 3, 8, 2, 1)), IDAT({0, 1, 2, 3, 4, 5, 6, 7}), IEND()}); },
         PNGNoFirstRowText},
        {"image data ending inside the first row",
         [] { return Stream({Chunk("IHDR", IHDRBody(4, 3, 8, 0)), IDAT({0, 1, 2}), IEND()}); }, PNGNoFirstRowText},
        {"empty image data", [] { return Stream({Chunk("IHDR", IHDRBody(4, 3, 8, 0)), Chunk("IDAT", {}), IEND()}); },
         PNGImageDataTooShortText},
        // Headers and chunk orders the PNG standard does not allow.
        {"truecolour at depth 4",
         [] { return Stream({Chunk("IHDR", IHDRBody(4, 3, 4, 2)), IDAT(GreyRows()), IEND()}); }, kBadDepth},
        {"grey with alpha at depth 4",
         [] { return Stream({Chunk("IHDR", IHDRBody(4, 3, 4, 4)), IDAT(GreyRows()), IEND()}); }, kBadDepth},
        {"truecolour with alpha at depth 1",
         [] { return Stream({Chunk("IHDR", IHDRBody(4, 3, 1, 6)), IDAT(GreyRows()), IEND()}); }, kBadDepth},
        {"palette at depth 16",
         [] {
             return Stream({Chunk("IHDR", IHDRBody(4, 3, 16, 3)), Chunk("PLTE", {1, 2, 3}), IDAT(GreyRows()), IEND()});
         },
         kBadDepth},
        {"compression method 1",
         [] {
             Bytes header = IHDRBody(4, 3, 8, 0);
             header[10] = 1;
             return Stream({Chunk("IHDR", header), IDAT(GreyRows()), IEND()});
         },
         PNGUnknownCompressionText},
        {"filter method 1",
         [] {
             Bytes header = IHDRBody(4, 3, 8, 0);
             header[11] = 1;
             return Stream({Chunk("IHDR", header), IDAT(GreyRows()), IEND()});
         },
         PNGUnknownFilterMethodText},
        {"header of 12 bytes",
         [] {
             Bytes header = IHDRBody(4, 3, 8, 0);
             header.pop_back();
             return Stream({Chunk("IHDR", header), IDAT(GreyRows()), IEND()});
         },
         PNGHeaderLengthText},
        {"header of 14 bytes",
         [] {
             Bytes header = IHDRBody(4, 3, 8, 0);
             header.push_back(0);
             return Stream({Chunk("IHDR", header), IDAT(GreyRows()), IEND()});
         },
         PNGHeaderLengthText},
        {"second header", [=] { return Stream({ihdr, Chunk("IHDR", IHDRBody(1, 1, 8, 2)), IDAT(GreyRows()), IEND()}); },
         kNoHeader},
        {"palette after the image data",
         [] {
             return Stream({Chunk("IHDR", IHDRBody(4, 3, 8, 3)), IDAT(GreyRows()), Chunk("PLTE", {1, 2, 3}), IEND()});
         },
         kBadPalette},
        {"empty palette",
         [] { return Stream({Chunk("IHDR", IHDRBody(4, 3, 8, 3)), Chunk("PLTE", {}), IDAT(GreyRows()), IEND()}); },
         kBadPalette},
        {"second palette",
         [] {
             return Stream({Chunk("IHDR", IHDRBody(4, 3, 8, 3)), Chunk("PLTE", Bytes(39, 1)), Chunk("PLTE", {1, 2, 3}),
                            IDAT(GreyRows()), IEND()});
         },
         kBadPalette},
        {"chunk type with a digit",
         [=] { return Stream({ihdr, Chunk("tEX1", {'a', 0, 'b'}), IDAT(GreyRows()), IEND()}); },
         PNGInvalidChunkTypeText},
        {"chunk type of zero bytes",
         [=] { return Stream({ihdr, Chunk(std::string(4, '\0'), {}), IDAT(GreyRows()), IEND()}); },
         PNGInvalidChunkTypeText},
        {"chunk type with a byte above 127",
         [=] { return Stream({ihdr, Chunk(std::string("\xC9") + "DAT", {}), IDAT(GreyRows()), IEND()}); },
         PNGInvalidChunkTypeText},
    };
}

TEST(DecodeErrors, DamagedStreamsFailWithTheirText) {
    for (const TDamaged& damaged : DamagedStreams()) {
        SCOPED_TRACE(damaged.Name);
        TPNGImage image;
        const Bytes bytes = damaged.Make();
        EXPECT_EQ(MessageOf([&] { Load(image, bytes); }), CodecMessage(damaged.Text));
    }
}

// Bit depths the standard does not allow for a colour type are refused,
// interlaced or not, before the bitmap changes: no grey palette of more than
// 256 entries, no division by a zero depth, no colour picture of 4-bit
// samples left black, no 16-bit palette index.
TEST(DecodeErrors, BitDepthsOutsideTheStandardFail) {
    const std::vector<uint8_t> never = {0, 3, 5, 7, 9, 12, 15, 17, 32, 255};
    const struct {
        uint8_t ColorType;
        std::vector<uint8_t> Depths;
    } cases[] = {{0, {}}, {2, {1, 2, 4}}, {3, {16}}, {4, {1, 2, 4}}, {6, {1, 2, 4}}};
    for (const auto& c : cases) {
        std::vector<uint8_t> depths = never;
        depths.insert(depths.end(), c.Depths.begin(), c.Depths.end());
        for (const uint8_t depth : depths) {
            for (const uint8_t interlace : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "colour type " << int{c.ColorType} << ", depth " << int{depth}
                                                << ", interlace " << int{interlace});
                TPNGImage image;
                image.SetPixelFormat(TPixelFormat::pf32bit);
                const Bytes bytes = Stream({Chunk("IHDR", IHDRBody(3, 2, depth, c.ColorType, interlace)),
                                            Chunk("PLTE", {1, 2, 3}), IDAT(Bytes(40, 0)), IEND()});
                EXPECT_EQ(MessageOf([&] { Load(image, bytes); }), CodecMessage(kBadDepth));
                EXPECT_EQ(image.Width(), 0);
                EXPECT_EQ(image.Palette(), 0);
                EXPECT_EQ(image.PixelFormat(), TPixelFormat::pf32bit);
            }
        }
    }
}

TEST(DecodeErrors, BrokenFilesOfTheStandardSuite) {
    const struct {
        const char* File;
        const char* Text;
    } cases[] = {
        {"xs1n0g01.png", kBadHeader},
        {"xcsn0g01.png", kBadCRC},
        {"xdtn0g01.png", kNoData},
        {"xc9n2c08.png", kBadColorType},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const Bytes bytes = ReadFile(std::string(PIXGRAB_TEST_DATA_DIR) + "/pngsuite/" + c.File);
        ASSERT_FALSE(bytes.empty());
        TPNGImage image;
        EXPECT_EQ(MessageOf([&] { Load(image, bytes); }), CodecMessage(c.Text));
    }
}

TEST(DecodeErrors, UnknownColourTypeLeavesTheBitmapUntouched) {
    TPNGImage image;
    const TPixelFormat before = image.PixelFormat();
    EXPECT_THROW(Load(image, Stream({Chunk("IHDR", IHDRBody(4, 3, 8, 9)), IDAT(GreyRows()), IEND()})),
                 EPNGImageException);
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_EQ(image.PixelFormat(), before);
}

TEST(DecodeErrors, FilterErrorKeepsTheRowsAboveIt) {
    Bytes raw = GreyRows();
    raw[10] = 5;  // the third row
    TPNGImage image;
    EXPECT_THROW(Load(image, Stream({Chunk("IHDR", IHDRBody(4, 3, 8, 0)), IDAT(raw), IEND()})), EPNGImageException);
    ASSERT_EQ(image.Height(), 3);
    EXPECT_EQ(BitmapPixel(image, 0, 0), 1u);
    EXPECT_EQ(BitmapPixel(image, 3, 1), 8u);
    EXPECT_EQ(BitmapPixel(image, 0, 2), 0u);
}

// The interlace method is a header rule like the others: refused before the
// bitmap is made, and so is a first row that cannot be read.
TEST(DecodeErrors, InterlaceAndFirstRowErrorsComeBeforeTheBitmapChanges) {
    Bytes badFirstRow = GreyRows();
    badFirstRow[0] = 5;
    for (const Bytes& bytes : {Stream({Chunk("IHDR", IHDRBody(4, 3, 8, 0, 2)), IDAT(GreyRows()), IEND()}),
                               Stream({Chunk("IHDR", IHDRBody(4, 3, 8, 0)), IDAT(badFirstRow), IEND()}),
                               Stream({Chunk("IHDR", IHDRBody(4, 3, 8, 0)), IDAT({0, 1, 2}), IEND()})}) {
        TPNGImage image;
        const TPixelFormat before = image.PixelFormat();
        EXPECT_THROW(Load(image, bytes), EPNGImageException);
        EXPECT_EQ(image.Width(), 0);
        EXPECT_EQ(image.Height(), 0);
        EXPECT_EQ(image.PixelFormat(), before);
    }
}

TEST(DecodeErrors, MissingPaletteEvenWhenEveryRowIsValid) {
    TPNGImage image;
    EXPECT_EQ(MessageOf([&] { Load(image, Stream({Chunk("IHDR", IHDRBody(4, 3, 8, 3)), IDAT(GreyRows()), IEND()})); }),
              CodecMessage(kNoPalette));
    EXPECT_EQ(image.PixelFormat(), TPixelFormat::pf8bit);
}

TEST(DecodeErrors, CorruptCompressedDataRaisesTheDecompressionError) {
    Bytes data = Deflate(GreyRows());
    data[2] ^= 0xFF;  // the first block header
    data[3] ^= 0xFF;
    TPNGImage image;
    EXPECT_THROW(Load(image, Stream({Chunk("IHDR", IHDRBody(4, 3, 8, 0)), Chunk("IDAT", data), IEND()})),
                 EZDecompressionError);
}

TEST(DecodeErrors, ChunkLengthBeyondTheStreamIsAReadError) {
    for (const uint32_t length : {0x7FFFFFF0u, 0x80000000u, 0xFFFFFFFFu, 100u}) {
        SCOPED_TRACE(length);
        Bytes bytes = Stream({Chunk("IHDR", IHDRBody(4, 3, 8, 0))});
        PutUInt32(bytes, length);
        bytes.insert(bytes.end(), {'I', 'D', 'A', 'T', 1, 2, 3, 4, 5, 6, 7, 8});
        TPNGImage image;
        EXPECT_THROW(Load(image, bytes), EReadError);
    }
}

TEST(DecodeErrors, StreamEndingInsideAChunkFrameFails) {
    const Bytes whole = Stream({Chunk("IHDR", IHDRBody(4, 3, 8, 0)), IDAT(GreyRows()), IEND()});
    // Cut inside the length, the type, the body and the CRC of the header.
    for (const size_t cut : {10u, 14u, 20u, 31u}) {
        SCOPED_TRACE(cut);
        TPNGImage image;
        EXPECT_THROW(Load(image, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut))), Exception);
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(_WIN32)
// Runs a load in a child process that may not take more than 256 MiB of
// address space; returns what the load gave: 0 the expected error, 1 no
// error, 2 another error.
template <typename ExpectedError>
int LoadUnderAddressLimit(const Bytes& bytes, bool alsoCopy = false) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = 256u << 20;
        setrlimit(RLIMIT_AS, &limit);
        int code = 3;
        try {
            TPNGImage image;
            Load(image, bytes);
            if (alsoCopy) TPNGImage().Assign(image);
            code = 1;
        } catch (const ExpectedError&) {
            code = 0;
        } catch (...) {
            code = 2;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A length field of almost 2 GiB over a stream of a few bytes is refused
// without allocating the body.
TEST(DecodeErrors, HugeChunkLengthAllocatesNothing) {
    Bytes bytes = Stream({Chunk("IHDR", IHDRBody(4, 3, 8, 0))});
    PutUInt32(bytes, 0x7FFFFFF0u);
    bytes.insert(bytes.end(), {'I', 'D', 'A', 'T', 1, 2, 3, 4});
    EXPECT_EQ(LoadUnderAddressLimit<EReadError>(bytes), 0);
}

// A width of over a billion pixels with a height of 0 has no rows: it is
// refused as a header error without row buffers the size of such a row.
TEST(DecodeErrors, HugeWidthWithoutRowsAllocatesNothing) {
    const Bytes bytes = Stream({Chunk("IHDR", IHDRBody(0x49454E44u, 0, 8, 0)), IDAT({}), IEND()});
    EXPECT_EQ(LoadUnderAddressLimit<EPNGImageException>(bytes), 0);
}

// Headers of a few bytes that used to take gigabytes, minutes, or both are
// refused within 256 MiB of address space.
TEST(DecodeErrors, HostileHeadersAreRefusedWithinABoundOfMemory) {
    for (const TDamaged& damaged : DamagedStreams()) {
        const std::string name = damaged.Name;
        if (name.find("pixels") == std::string::npos && name.find("rows") == std::string::npos) continue;
        SCOPED_TRACE(damaged.Name);
        EXPECT_EQ(LoadUnderAddressLimit<EPNGImageException>(damaged.Make()), 0);
    }
}

// 200,000 empty ancillary chunks and 200,000 empty image-data chunks (a
// 4.8 MB file) load within 256 MiB; each image-data chunk joins the first
// without a search of the list, so the load is linear in the chunk count.
TEST(DecodeErrors, ManySmallChunksLoadWithinABoundOfMemory) {
    Bytes bytes = Stream({Chunk("IHDR", IHDRBody(1, 1, 8, 0)), IDAT({0, 7})});
    const Bytes ancillary = Chunk("tIME", {}), data = Chunk("IDAT", {});
    for (int i = 0; i < 200000; ++i) bytes.insert(bytes.end(), ancillary.begin(), ancillary.end());
    for (int i = 0; i < 200000; ++i) bytes.insert(bytes.end(), data.begin(), data.end());
    const Bytes end = IEND();
    bytes.insert(bytes.end(), end.begin(), end.end());
    EXPECT_EQ(LoadUnderAddressLimit<EPNGImageException>(bytes), 1);
}

// 200,000 text chunks of 3 bytes and 200,000 unknown chunks of 1 byte (a
// 5.4 MB file) load, and are copied into another image as a conversion to
// PNG copies them, within 256 MiB: every body takes memory of its own size,
// where it used to take a page (1.6 GB in all).
TEST(DecodeErrors, SmallChunkBodiesTakeMemoryOfTheirSize) {
    Bytes bytes = Stream({Chunk("IHDR", IHDRBody(1, 1, 8, 0))});
    const Bytes text = Chunk("tEXt", {'a', 0, 'b'}), unknown = Chunk("abCD", {'x'});
    for (int i = 0; i < 200000; ++i) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.insert(bytes.end(), unknown.begin(), unknown.end());
    }
    const Bytes end = pg::support::Concat({IDAT({0, 7}), IEND()});
    bytes.insert(bytes.end(), end.begin(), end.end());
    EXPECT_EQ(LoadUnderAddressLimit<EPNGImageException>(bytes, /*alsoCopy=*/true), 1);
}

// A picture of 16384 x 16384 grey pixels (a bitmap of 256 MiB) whose image
// data ends after its 16th row loads, and the rows that never came cost no
// memory: the bitmap's pages come only as rows are stored. (Sixteen rows of
// noise are data enough for a picture of this size: deflated, more than
// 1/1032 of it.)
TEST(DecodeTruncatedStream, RowsThatNeverComeCostNoMemory) {
    std::mt19937 random(7);
    Bytes rows;
    for (int y = 0; y < 16; ++y) {
        rows.push_back(0);  // no filter
        for (int x = 0; x < 16384; ++x) rows.push_back(static_cast<uint8_t>(random()));
    }
    const Bytes bytes = Stream({Chunk("IHDR", IHDRBody(16384, 16384, 8, 0)), IDAT(rows), IEND()});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        TPNGImage image;
        Load(image, bytes);
        getrusage(RUSAGE_SELF, &after);
        const bool whole = image.Height() == 16384 && image.ScanLine(0)[0] == rows[1] &&
                           image.ScanLine(15)[16383] == rows.back() && image.ScanLine(16)[0] == 0;
        _exit(whole && after.ru_maxrss - before.ru_maxrss < 32 * 1024 ? 0 : 1);  // kilobytes
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
#endif

// --- data that ends early: lenient, and nothing uninitialised reaches the bitmap --------

// Image data that ends after its first row is taken leniently, but nothing
// is made up for what it does not hold: the rows it gives are the file's, a
// row it cuts short keeps its first bytes and is black from there, and the
// rows after the end are black, whatever filters the rows before them used.
struct TTruncation {
    const char* Name;
    uint8_t Filter;  // of every row
    bool Interlaced;
    size_t Kept;     // bytes of filtered rows (filter-type bytes included) left in the data
};

void PrintTo(const TTruncation& c, std::ostream* os) { *os << c.Name; }

class DecodeTruncated : public testing::TestWithParam<TTruncation> {};

TEST_P(DecodeTruncated, RowsAfterTheEndAreBlack) {
    const TTruncation& c = GetParam();
    constexpr uint32_t kWidth = 9, kHeight = 12;  // 27 bytes of truecolour samples a row
    TPngRecipe recipe;
    recipe.Width = kWidth;
    recipe.Height = kHeight;
    recipe.ColorType = 2;
    recipe.Interlace = c.Interlaced;
    recipe.Filters = c.Filter == 0 ? PNG_FILTER_NONE : c.Filter == 1 ? PNG_FILTER_SUB : c.Filter == 2 ? PNG_FILTER_UP
                     : c.Filter == 3 ? PNG_FILTER_AVG : PNG_FILTER_PAETH;
    const Bytes file = WritePng(recipe);
    const std::optional<TPngDecoded> ref = ReadPng(file);
    ASSERT_TRUE(ref.has_value());
    // The filtered rows libpng wrote, cut and deflated again.
    Bytes compressed;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = (uint32_t{file[at]} << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
            compressed.insert(compressed.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                              file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        at += 12 + length;
    }
    Bytes filtered(size_t{1} << 16);
    uLongf filteredSize = filtered.size();
    ASSERT_EQ(uncompress(filtered.data(), &filteredSize, compressed.data(), compressed.size()), Z_OK);
    ASSERT_LT(c.Kept, filteredSize);
    filtered.resize(c.Kept);

    TPNGImage image;
    ASSERT_NO_THROW(Load(image, Stream({Chunk("IHDR", IHDRBody(kWidth, kHeight, 8, 2, c.Interlaced ? 1 : 0)),
                                        IDAT(filtered), IEND()})));
    ASSERT_EQ(image.Height(), int32_t{kHeight});
    // Which pixels the kept bytes hold: pass by pass (one pass of every row
    // and column when not interlaced), row by row, each row behind its
    // filter-type byte.
    struct TPass {
        uint32_t Row, Column, RowStep, ColumnStep;
    };
    const std::vector<TPass> passes =
        c.Interlaced ? std::vector<TPass>{{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                          {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}}
                     : std::vector<TPass>{{0, 0, 1, 1}};
    std::vector<std::vector<bool>> delivered(kHeight, std::vector<bool>(kWidth, false));
    size_t at = 0;
    for (const TPass& pass : passes) {
        if (pass.Column >= kWidth || pass.Row >= kHeight) continue;
        for (uint32_t y = pass.Row; y < kHeight; y += pass.RowStep) {
            ++at;  // the filter-type byte
            for (uint32_t x = pass.Column; x < kWidth; x += pass.ColumnStep, at += 3)
                delivered[y][x] = at + 3 <= c.Kept;
        }
    }
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const Bytes& row = ref->Rows[y];
            const uint32_t want =
                delivered[y][x] ? row[3 * x + 2] | (uint32_t{row[3 * x + 1]} << 8) | (uint32_t{row[3 * x]} << 16) : 0;
            EXPECT_EQ(BitmapPixel(image, static_cast<int32_t>(x), static_cast<int32_t>(y)), want)
                << "x " << x << ", y " << y;
        }
    }
}

// Rows of 28 bytes (a filter-type byte and 9 pixels of 3 bytes), cut after
// row 5, inside row 6, or one byte before the end; interlaced (347 bytes in
// all), inside the last pass or inside the fourth.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeTruncated,
    testing::Values(TTruncation{"NoneAfterRow5", 0, false, 6 * 28}, TTruncation{"SubInsideRow6", 1, false, 6 * 28 + 14},
                    TTruncation{"UpAfterRow5", 2, false, 6 * 28}, TTruncation{"UpInsideRow6", 2, false, 6 * 28 + 13},
                    TTruncation{"AverageOneByteShort", 3, false, 12 * 28 - 1},
                    TTruncation{"PaethAfterRow5", 4, false, 6 * 28},
                    TTruncation{"InterlacedUpInTheLastPass", 2, true, 200},
                    TTruncation{"InterlacedPaethInsideTheFourthPass", 4, true, 40}),
    [](const testing::TestParamInfo<TTruncation>& info) { return std::string(info.param.Name); });

TEST(DecodeTruncatedStream, CutCompressedStreamKeepsTheRowsItHolds) {
    TPngRecipe recipe;
    recipe.Width = 64;
    recipe.Height = 64;
    recipe.ColorType = 2;
    recipe.Filters = PNG_FILTER_NONE;
    std::vector<Bytes> rows;
    const Bytes file = WritePng(recipe, &rows);
    const std::optional<TPngDecoded> ref = ReadPng(file);
    ASSERT_TRUE(ref.has_value());
    // Re-frame the image data with only its first 300 bytes.
    Bytes data;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = (uint32_t{file[at]} << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
            data.insert(data.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                        file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        at += 12 + length;
    }
    ASSERT_GT(data.size(), 300u);
    data.resize(300);
    TPNGImage image;
    ASSERT_NO_THROW(Load(image, Stream({Chunk("IHDR", IHDRBody(64, 64, 8, 2)), Chunk("IDAT", data), IEND()})));
    ASSERT_EQ(image.Height(), 64);
    // The first row is whole in 300 compressed bytes of unfiltered samples.
    for (uint32_t x = 0; x < 64; ++x) {
        const uint32_t want = ref->Rows[0][3 * x + 2] | (uint32_t{ref->Rows[0][3 * x + 1]} << 8) |
                              (uint32_t{ref->Rows[0][3 * x]} << 16);
        EXPECT_EQ(BitmapPixel(image, static_cast<int32_t>(x), 0), want) << x;
    }
}

}  // namespace
}  // namespace pg
