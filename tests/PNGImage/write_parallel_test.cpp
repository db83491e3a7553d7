// The image data of a large image is filtered and deflated in segments on
// several workers. What must hold: the same filtered rows as one pass over the
// image, the same file whatever the number of workers, exactly today's stream
// for an image of one segment, and hardly a larger file than one stream.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "../../bench/BenchImages.h"
#include "../../bench/LibpngWriter.h"
#include "write_helpers.h"

using namespace pg;
using namespace pgtest;

namespace {

// Refuses large nothrow array allocations (the encoder's working memory)
// while set; everything else is served as usual.
std::atomic<bool> g_refuseLargeArrays{false};

}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (g_refuseLargeArrays.load() && size >= (size_t{1} << 18)) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

TChunkIDAT& IDATOf(TPNGImage& image) {
    return static_cast<TChunkIDAT&>(image.Chunks().Item(image.Chunks().IndexOfClass(&TChunkIDAT::ClassInfo)));
}

// The rows as one pass over the image filters them, and that data deflated
// as one stream, written a row at a time.
struct SinglePass {
    Bytes Filtered;
    Bytes Stream;
};

SinglePass OnePass(TPNGImage& image) {
    TChunkIDAT& idat = IDATOf(image);
    const int32_t rowBytes = idat.RowBytes(), pixelBytes = idat.PixelBytes();
    const TChunkGAMA* gamma = idat.GammaChunk();
    const bool indexed = image.PixelFormat() != TPixelFormat::pf24bit;
    std::vector<Bytes> slotMemory(5, Bytes(size_t(rowBytes), 0));
    uint8_t* slots[5];
    for (int i = 0; i < 5; ++i) slots[i] = slotMemory[size_t(i)].data();
    Bytes converted(static_cast<size_t>(rowBytes));
    SinglePass result;
    TMemoryStream out;
    {
        TZCompressionStream compressor(out, ZLevel::DefaultCompression);
        for (int32_t y = 0; y < image.Height(); ++y) {
            const uint8_t* row = image.ScanLine(y);
            if (!indexed) {
                for (int32_t i = 0; i < rowBytes; i += 3)
                    for (int c = 0; c < 3; ++c) {
                        const uint8_t v = row[i + 2 - c];
                        converted[size_t(i + c)] = gamma != nullptr ? gamma->InverseGammaTable[v] : v;
                    }
                row = converted.data();
            }
            const uint8_t type = idat.FilterRow(row, slots, pixelBytes, rowBytes);
            result.Filtered.push_back(type);
            result.Filtered.insert(result.Filtered.end(), slots[type], slots[type] + rowBytes);
            compressor.WriteBuffer(&type, 1);
            compressor.WriteBuffer(slots[type], rowBytes);
        }
        compressor.Finish();
    }
    result.Stream = Take(out);
    return result;
}

Bytes IDATBody(const Bytes& png) {
    Bytes body;
    int count = 0;
    for (const Chunk& c : Chunks(png))
        if (c.Type == "IDAT") {
            body = c.Body;
            ++count;
        }
    EXPECT_EQ(count, 1);
    return body;
}

struct ImageCase {
    std::string Name;
    TPixelFormat Format;
    int32_t Width, Height;
    bool Gamma;
};

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.Name; }

// A desktop over a photo, in the case's format and size: runs of equal bytes
// and noisy parts, so every filter type gets chosen somewhere.
void Paint(TPNGImage& image, const ImageCase& c) {
    const bench::BenchImage picture = bench::PhotoDesktop(c.Width, c.Height);
    if (c.Format == TPixelFormat::pf24bit) {
        bench::FillBitmap(image, picture);
    } else {
        image.SetPixelFormat(c.Format);
        image.SetSize(c.Width, c.Height);
        const int32_t bytes = int32_t((int64_t{c.Width} * (c.Format == TPixelFormat::pf1bit ? 1 : 8) + 7) / 8);
        for (int32_t y = 0; y < c.Height; ++y)
            std::memcpy(image.ScanLine(y), picture.Pixels.data() + size_t(y) * size_t(c.Width) * 3, size_t(bytes));
    }
    if (c.Gamma) {
        auto& gamma = static_cast<TChunkGAMA&>(image.InsertChunk(&TChunkGAMA::ClassInfo, 1));
        gamma.SetGamma(70000);
        gamma.AfterLoad();  // fills the tables
    }
}

class ParallelEncode : public testing::TestWithParam<ImageCase> {};

TEST_P(ParallelEncode, SameFileForEveryWorkerCountAndTheRowsOfOnePass) {
    TPNGImage image;
    Paint(image, GetParam());
    image.SetWorkers(1);
    const Bytes one = Save(image);
    for (int workers : {2, 3, 8}) {
        image.SetWorkers(workers);
        EXPECT_EQ(Save(image), one) << workers << " workers";
    }
    EXPECT_EQ(ImageData(one), OnePass(image).Filtered);
    if (GetParam().Format == TPixelFormat::pf24bit) {
        const Decoded decoded = DecodeWithLibpng(one);
        EXPECT_TRUE(decoded.Ok) << decoded.Error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Images, ParallelEncode,
    testing::Values(ImageCase{"truecolour", TPixelFormat::pf24bit, 700, 900, false},
                    ImageCase{"truecolour_gamma", TPixelFormat::pf24bit, 640, 480, true},
                    ImageCase{"indexed8", TPixelFormat::pf8bit, 1500, 1200, false},
                    ImageCase{"indexed1", TPixelFormat::pf1bit, 4000, 1100, false},
                    // A row longer than a segment: one row per segment.
                    ImageCase{"wide_rows", TPixelFormat::pf24bit, 100000, 4, false}),
    [](const testing::TestParamInfo<ImageCase>& info) { return info.param.Name; });

// "-small": the same file for every number of workers, the same pixels, at
// most 0.7 times the default's size on a smooth, colourful picture (as
// wallpapers are), and no larger than libpng's default on every benchmark
// picture.
TEST(ParallelEncode, SmallFileEncodingIsDeterministicAndSmallerThanLibpng) {
    const bench::BenchImage pictures[] = {bench::FlatDesktop(), bench::PhotoDesktop(), bench::Photo()};
    for (const bench::BenchImage& picture : pictures) {
        TPNGImage image;
        bench::FillBitmap(image, picture);
        const size_t usual = Save(image).size();
        UseSmallFileEncoding(image);
        image.SetWorkers(1);
        const Bytes one = Save(image);
        image.SetWorkers(3);
        EXPECT_EQ(Save(image), one) << picture.Name;
        std::vector<uint8_t> libpng;
        ASSERT_TRUE(bench::LibpngEncode(picture, libpng));
        EXPECT_LE(one.size(), libpng.size()) << picture.Name;
        const Decoded decoded = DecodeWithLibpng(one);
        ASSERT_TRUE(decoded.Ok) << decoded.Error;
        ASSERT_EQ(decoded.RGB.size(), picture.Pixels.size());
        for (size_t i = 0; i < picture.Pixels.size(); i += 3) {
            ASSERT_TRUE(decoded.RGB[i] == picture.Pixels[i + 2] && decoded.RGB[i + 1] == picture.Pixels[i + 1] &&
                        decoded.RGB[i + 2] == picture.Pixels[i])
                << picture.Name << " byte " << i;
        }
        if (picture.Name == "photo") {
            EXPECT_LE(double(one.size()), 0.7 * double(usual));
        }
        std::printf("%s: default %zu, small %zu, libpng %zu bytes\n", picture.Name.c_str(), usual, one.size(),
                    libpng.size());
    }
}

// "-fast": exactly the pixels of the default encoding, read back by libpng;
// the same file for every number of workers, also from the 32-bit rows a
// screen copy has; and a file not much larger than the default's.
struct FastCase {
    int Picture;  // 0 flat desktop, 1 desktop over a photo, 2 photo
    int Bits;     // of the bitmap's rows: 24, or 32 with an unused fourth byte
};
void PrintTo(const FastCase& c, std::ostream* os) { *os << "picture " << c.Picture << ", " << c.Bits << " bits"; }

class FastEncoding : public testing::TestWithParam<FastCase> {};

TEST_P(FastEncoding, SamePixelsAsTheDefaultAndTheSameFileForEveryWorkerCount) {
    const bench::BenchImage picture = GetParam().Picture == 0   ? bench::FlatDesktop()
                                      : GetParam().Picture == 1 ? bench::PhotoDesktop()
                                                                : bench::Photo();
    TPNGImage image;
    bench::FillBitmap(image, picture);
    if (GetParam().Bits == 32) image.SetPixelFormat(TPixelFormat::pf32bit);
    const Bytes usual = Save(image);
    UseFastEncoding(image);
    image.SetWorkers(1);
    const Bytes fast = Save(image);
    for (int workers : {2, 3}) {
        image.SetWorkers(workers);
        EXPECT_EQ(Save(image), fast) << workers << " workers";
    }
    const Decoded decodedUsual = DecodeWithLibpng(usual), decodedFast = DecodeWithLibpng(fast);
    ASSERT_TRUE(decodedFast.Ok) << decodedFast.Error;
    ASSERT_TRUE(decodedUsual.Ok) << decodedUsual.Error;
    EXPECT_TRUE(decodedFast.RGB == decodedUsual.RGB);
    ASSERT_EQ(decodedFast.RGB.size(), picture.Pixels.size());
    EXPECT_EQ(decodedFast.RGB[0], picture.Pixels[2]);  // red first: the rows were converted, not copied
    EXPECT_LE(double(fast.size()), 1.4 * double(usual.size()));
    EXPECT_NE(fast, usual);
}

INSTANTIATE_TEST_SUITE_P(Pictures, FastEncoding,
                         testing::Values(FastCase{0, 24}, FastCase{1, 24}, FastCase{2, 24}, FastCase{1, 32}),
                         [](const auto& info) {
                             return "picture" + std::to_string(info.param.Picture) + "_" +
                                    std::to_string(info.param.Bits) + "bit";
                         });

TEST(ParallelEncode, OneSegmentIsTheStreamOfOneCompressorFedRowByRow) {
    // 240,400 filtered bytes: one segment.
    TPNGImage image;
    Paint(image, ImageCase{"", TPixelFormat::pf24bit, 200, 400, false});
    image.SetWorkers(8);
    const Bytes body = IDATBody(Save(image));  // the save refreshes the header first
    EXPECT_EQ(body, OnePass(image).Stream);
}

TEST(ParallelEncode, FileWithinOnePercentOfOneStream) {
    const bench::BenchImage pictures[] = {bench::FlatDesktop(), bench::PhotoDesktop(), bench::Photo()};
    for (const bench::BenchImage& picture : pictures) {
        TPNGImage image;
        bench::FillBitmap(image, picture);
        const double segmented = double(IDATBody(Save(image)).size());  // before OnePass: refreshes the header
        const double single = double(OnePass(image).Stream.size());
        EXPECT_LE(segmented, single * 1.01) << picture.Name;
        EXPECT_GE(segmented, single * 0.99) << picture.Name;
    }
}

// Every task on a thread of its own, so that the encoder's errors must cross
// threads; counts the tasks still running.
class TThreadPlatform : public TPortablePlatform {
public:
    int ProcessorCount() override { return 4; }
    void RunThreads(int count, const std::function<void(int)>& task) override {
        Requested.push_back(count);
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i)
            threads.emplace_back([this, &task, i] {
                ++Running;
                task(i);
                --Running;
            });
        for (std::thread& thread : threads) thread.join();
    }
    std::vector<int> Requested;
    std::atomic<int> Running{0};
};

class ParallelEncodeThreads : public testing::Test {
protected:
    void SetUp() override { SetPlatform(&platform_); }
    void TearDown() override {
        g_refuseLargeArrays = false;
        SetPlatform(nullptr);
    }
    TThreadPlatform platform_;
};

TEST_F(ParallelEncodeThreads, OneWorkerPerProcessorAtMostOnePerSegment) {
    TPNGImage image;
    Paint(image, ImageCase{"", TPixelFormat::pf24bit, 300, 700, false});  // 630,700 bytes: 3 segments
    const Bytes byDefault = Save(image);
    image.SetWorkers(8);
    EXPECT_EQ(Save(image), byDefault);
    Paint(image, ImageCase{"", TPixelFormat::pf24bit, 600, 700, false});  // 5 segments
    image.SetWorkers(0);
    Save(image);
    EXPECT_EQ(platform_.Requested, (std::vector<int>{3, 3, 4}));
}

TEST_F(ParallelEncodeThreads, WorkerOutOfMemoryReachesTheCallerAfterEveryWorkerEnded) {
    TPNGImage image;
    Paint(image, ImageCase{"", TPixelFormat::pf24bit, 600, 700, false});
    g_refuseLargeArrays = true;
    std::string message;
    try {
        Save(image);
    } catch (const EOutOfMemory& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, "Out of memory");
    EXPECT_EQ(platform_.Running.load(), 0);
    g_refuseLargeArrays = false;
    EXPECT_TRUE(DecodeWithLibpng(Save(image)).Ok);
}

// A picture of many segments in 32-bit rows, as a screen copy gives it, is
// converted row by row by the workers into the file of its 24-bit copy.
TEST_F(ParallelEncodeThreads, ThirtyTwoBitRowsGiveTheFileOfTheirTwentyFourBitCopy) {
    TPNGImage narrow;
    Paint(narrow, ImageCase{"", TPixelFormat::pf24bit, 300, 1900, false});  // 9 segments
    narrow.SetWorkers(1);
    const Bytes expected = Save(narrow);
    TPNGImage wide;
    wide.Assign(narrow);
    wide.SetPixelFormat(TPixelFormat::pf32bit);
    for (int32_t y = 0; y < wide.Height(); ++y)
        for (int32_t x = 0; x < wide.Width(); ++x) wide.ScanLine(y)[4 * x + 3] = static_cast<uint8_t>(x + y);
    for (int workers : {1, 3}) {
        wide.SetWorkers(workers);
        EXPECT_EQ(Save(wide), expected) << workers << " workers";
    }
}

}  // namespace
