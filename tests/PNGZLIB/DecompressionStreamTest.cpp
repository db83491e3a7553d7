// The inflate adapter: reading, restarting, skipping, and bad input.
#include <gtest/gtest.h>

#include <algorithm>

#include "PNGZLIB/PNGZLIB.h"
#include "PNGZLIB/ZTestSupport.h"

namespace pg {
namespace {

using ztest::ExpectRaise;

const std::string kInvalid = "Invalid ZStream operation!";

// Reads in pieces of `piece` bytes until a read comes back short.
std::vector<uint8_t> ReadAll(TStream& z, int32_t piece) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(static_cast<size_t>(piece));
    for (;;) {
        const int32_t n = z.Read(buffer.data(), piece);
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
        if (n < piece) return out;
    }
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t count) {
    return {v.begin() + static_cast<ptrdiff_t>(from), v.begin() + static_cast<ptrdiff_t>(from + count)};
}

// A source holding just the compressed form of some patterned bytes.
class ZDecompression : public ::testing::Test {
protected:
    void Fill(size_t size) {
        data = ztest::PatternBytes(size);
        packed = ztest::ZlibCompress(data);
        ztest::Append(source, packed);
        source.SetPosition(0);
    }
    void SetUp() override { Fill(1000); }

    std::vector<uint8_t> data;
    std::vector<uint8_t> packed;
    TMemoryStream source;
};

TEST_F(ZDecompression, PositionSkipRefusalAndRestart) {
    TZDecompressionStream z(source);
    std::vector<uint8_t> got(40);
    ASSERT_EQ(z.Read(got.data(), 40), 40);
    EXPECT_EQ(got, Slice(data, 0, 40));

    const int32_t sourceAt = source.Position();
    EXPECT_EQ(z.Seek(0, soFromCurrent), 40);
    EXPECT_EQ(z.Position(), 40);
    EXPECT_EQ(source.Position(), sourceAt);  // asking the position reads nothing

    EXPECT_EQ(z.Seek(100, soFromBeginning), 100);  // skips 60 bytes
    ExpectRaise<EZDecompressionError>([&] { z.Seek(30, soFromBeginning); }, kInvalid);
    EXPECT_EQ(z.Position(), 100);
    ASSERT_EQ(z.Read(got.data(), 1), 1);
    EXPECT_EQ(got[0], data[100]);

    EXPECT_EQ(z.Seek(0, soFromBeginning), 0);
    EXPECT_EQ(ReadAll(z, 333), data);  // from the start again

    ExpectRaise<EZDecompressionError>([&] { z.Seek(0, soFromEnd); }, kInvalid);
    ExpectRaise<EZDecompressionError>([&] { z.Size(); }, kInvalid);
}

TEST_F(ZDecompression, EveryOtherSeekIsRefusedWithoutMoving) {
    TZDecompressionStream z(source);
    ASSERT_EQ(z.Seek(100, soFromBeginning), 100);
    const struct {
        int32_t offset;
        uint16_t origin;
    } refused[] = {
        {100, soFromBeginning},  // the current position is not ahead
        {99, soFromBeginning},    {-5, soFromBeginning}, {-1, soFromCurrent},
        {0, soFromEnd},           {10, soFromEnd},       {-10, soFromEnd},
        {0, 3},                   {10, 3},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(testing::Message() << c.offset << ", " << c.origin);
        ExpectRaise<EZDecompressionError>([&] { z.Seek(c.offset, c.origin); }, kInvalid);
        EXPECT_EQ(z.Position(), 100);
    }
}

TEST_F(ZDecompression, SkipsForwardInAnyNumberOf4KiBPieces) {
    source.Clear();
    Fill(20000);
    for (int32_t skip : {1, 4095, 4096, 4097, 8192 + 5}) {
        SCOPED_TRACE(skip);
        source.SetPosition(0);
        TZDecompressionStream z(source);
        uint8_t first = 0;
        ASSERT_EQ(z.Read(&first, 1), 1);
        EXPECT_EQ(z.Seek(skip, soFromCurrent), 1 + skip);
        uint8_t next = 0;
        ASSERT_EQ(z.Read(&next, 1), 1);
        EXPECT_EQ(next, data[static_cast<size_t>(1 + skip)]);
        // The same target counted from the beginning.
        EXPECT_EQ(z.Seek(0, soFromBeginning), 0);
        EXPECT_EQ(z.Seek(1 + skip, soFromBeginning), 1 + skip);
        ASSERT_EQ(z.Read(&next, 1), 1);
        EXPECT_EQ(next, data[static_cast<size_t>(1 + skip)]);
    }
}

TEST_F(ZDecompression, SkipPastTheEndIsAReadError) {
    TZDecompressionStream z(source);
    ExpectRaise<EReadError>([&] { z.Seek(5000, soFromBeginning); }, "Stream read error");
    EXPECT_EQ(z.Position(), 1000);  // what there was has been consumed
    uint8_t byte = 0;
    EXPECT_EQ(z.Read(&byte, 1), 0);
}

TEST_F(ZDecompression, ReadingPastTheEndGivesWhatThereIs) {
    auto z = std::make_unique<TZDecompressionStream>(source);
    std::vector<uint8_t> got(2000);
    EXPECT_EQ(z->Read(got.data(), 2000), 1000);
    got.resize(1000);
    EXPECT_EQ(got, data);
    EXPECT_EQ(z->Read(got.data(), 10), 0);
    EXPECT_EQ(z->Read(got.data(), 0), 0);
    EXPECT_EQ(z->Position(), 1000);
    ExpectRaise<EZDecompressionError>([&] { z->Write(got.data(), 1); }, kInvalid);
    ExpectRaise<EZDecompressionError>([&] { z->Write(got.data(), 0); }, kInvalid);

    const int32_t sourceAt = source.Position();
    z.reset();
    EXPECT_EQ(source.Position(), sourceAt);  // releasing the adapter leaves the source alone
    EXPECT_EQ(source.Size(), static_cast<int32_t>(packed.size()));
}

TEST_F(ZDecompression, ReadOfNothingTouchesNothing) {
    TZDecompressionStream z(source);
    source.SetPosition(3);  // moved by someone else; a read of nothing does not move it back
    uint8_t byte = 0;
    EXPECT_EQ(z.Read(&byte, 0), 0);
    EXPECT_EQ(source.Position(), 3);
    EXPECT_EQ(z.Position(), 0);
}

TEST_F(ZDecompression, BytesAfterTheCompressedStreamAreIgnored) {
    // The stream ends while the source still has bytes and more output is
    // wanted: the read ends with what the stream held.
    source.Seek(0, soFromEnd);
    ztest::Append(source, ztest::ZlibCompress(ztest::PatternBytes(50)));  // a second stream
    ztest::Append(source, {1, 2, 3, 4, 5});
    source.SetPosition(0);
    TZDecompressionStream z(source);
    std::vector<uint8_t> got(5000);
    EXPECT_EQ(z.Read(got.data(), 5000), 1000);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
    EXPECT_EQ(z.Read(got.data(), 5000), 0);
    EXPECT_EQ(z.Read(got.data(), 5000), 0);
    EXPECT_EQ(z.Position(), 1000);
}

TEST_F(ZDecompression, TruncatedDataEndsTheReadShort) {
    const size_t cuts[] = {0, 2, packed.size() / 2, packed.size() - 4, packed.size() - 1};
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        TMemoryStream shortSource;
        ztest::Append(shortSource, Slice(packed, 0, cut));
        shortSource.SetPosition(0);
        TZDecompressionStream z(shortSource);
        std::vector<uint8_t> got(2000);
        const int32_t n = z.Read(got.data(), 2000);
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 1000);
        EXPECT_EQ(Slice(got, 0, static_cast<size_t>(n)), Slice(data, 0, static_cast<size_t>(n)));
        EXPECT_EQ(z.Read(got.data(), 2000), 0);
    }
}

TEST_F(ZDecompression, CorruptDataIsADataError) {
    const struct {
        const char* what;
        size_t at;
        uint8_t value;
    } corruptions[] = {
        {"header check", 1, 0x9D},
        {"compression method", 0, 0x77},
        {"reserved block type", 2, 0x07},
        {"checksum", 0, 0},  // at is set below: the last byte
    };
    for (auto c : corruptions) {
        SCOPED_TRACE(c.what);
        auto bad = packed;
        if (std::string(c.what) == "checksum") {
            c.at = bad.size() - 1;
            c.value = static_cast<uint8_t>(bad.back() ^ 0x5A);
        }
        bad[c.at] = c.value;
        TMemoryStream badSource;
        ztest::Append(badSource, bad);
        badSource.SetPosition(0);
        TZDecompressionStream z(badSource);
        std::vector<uint8_t> got(2000);
        ExpectRaise<EZDecompressionError>([&] { z.Read(got.data(), 2000); }, "data error");
    }
}

TEST_F(ZDecompression, PresetDictionaryCannotBeRead) {
    z_stream s{};
    ASSERT_EQ(deflateInit(&s, Z_DEFAULT_COMPRESSION), Z_OK);
    const uint8_t dictionary[] = "screenshot";
    ASSERT_EQ(deflateSetDictionary(&s, dictionary, sizeof dictionary), Z_OK);
    std::vector<uint8_t> out(2000);
    s.next_in = data.data();
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);

    TMemoryStream dictSource;
    ztest::Append(dictSource, out);
    dictSource.SetPosition(0);
    TZDecompressionStream z(dictSource);
    std::vector<uint8_t> got(2000);
    ExpectRaise<EZDecompressionError>([&] { z.Read(got.data(), 2000); }, "need dictionary");
}

TEST_F(ZDecompression, ReadsFromWhereTheSourceStoodAndRestartsAtItsStart) {
    // Two zlib streams back to back; the adapter is made with the source at
    // the second one, which starts at byte 10.
    const std::vector<uint8_t> firstData = {'a', 'b'};
    const auto first = ztest::ZlibCompress(firstData);
    ASSERT_EQ(first.size(), 10u);
    source.Clear();
    ztest::Append(source, first);
    data = ztest::PatternBytes(3000);
    ztest::Append(source, ztest::ZlibCompress(data));
    source.SetPosition(10);

    TZDecompressionStream z(source);
    EXPECT_EQ(ReadAll(z, 700), data);
    EXPECT_EQ(z.Seek(0, soFromBeginning), 0);
    EXPECT_EQ(ReadAll(z, 700), firstData);
}

TEST_F(ZDecompression, MovingTheSourceBetweenReadsChangesNothing) {
    source.Clear();
    data = ztest::NoiseBytes(200000, 11);  // several 64 KiB fetches
    ztest::Append(source, ztest::ZlibCompress(data));
    source.SetPosition(0);
    TZDecompressionStream z(source);
    int fetches = 0;
    z.ProgressHandler = [&](TCustomZStream&) { ++fetches; };
    std::vector<uint8_t> out;
    std::vector<uint8_t> piece(7001);
    for (int i = 0;; ++i) {
        const int32_t n = z.Read(piece.data(), 7001);
        out.insert(out.end(), piece.begin(), piece.begin() + n);
        if (n < 7001) break;
        source.SetPosition(i % 2 == 0 ? 0 : source.Size());
    }
    EXPECT_EQ(out, data);
    EXPECT_EQ(fetches, (source.Size() + 65535) / 65536);  // once per fetch from the source
}

TEST(ZRoundTrip, BothAdaptersAtEveryLevelInRows) {
    const auto data = ztest::PatternBytes(300001);
    for (ZLevel level : {ZLevel::NoCompression, ZLevel::BestSpeed, ZLevel::DefaultCompression,
                         ZLevel::BestCompression}) {
        SCOPED_TRACE(static_cast<int>(level));
        TMemoryStream packed;
        {
            TZCompressionStream z(packed, level);
            for (size_t at = 0; at < data.size(); at += 3001) {
                const uint8_t filterType = static_cast<uint8_t>(at % 5);
                z.Write(&filterType, 1);
                z.Write(data.data() + at, static_cast<int32_t>(std::min<size_t>(3000, data.size() - at)));
            }
            z.Finish();
        }
        packed.SetPosition(0);
        TZDecompressionStream u(packed);
        std::vector<uint8_t> row(3001);
        for (size_t at = 0; at < data.size(); at += 3001) {
            const size_t n = std::min<size_t>(3000, data.size() - at) + 1;
            ASSERT_EQ(u.Read(row.data(), static_cast<int32_t>(n)), static_cast<int32_t>(n));
            ASSERT_EQ(row[0], at % 5);
            ASSERT_TRUE(std::equal(row.begin() + 1, row.begin() + static_cast<ptrdiff_t>(n), data.begin() + static_cast<ptrdiff_t>(at)));
        }
        EXPECT_EQ(u.Read(row.data(), 1), 0);
    }
}

}  // namespace
}  // namespace pg
