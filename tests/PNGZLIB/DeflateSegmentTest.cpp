// One zlib stream made of pieces compressed apart: header, pieces primed
// with the bytes before them, joined checksum.
#include <gtest/gtest.h>

#include <vector>

#include "PNGZLIB/PNGZLIB.h"
#include "PNGZLIB/ZTestSupport.h"

namespace pg {
namespace {

using Bytes = std::vector<uint8_t>;
using ztest::ExpectRaise;

// The pieces of data cut at the given lengths, each compressed on its own,
// joined into one zlib stream.
Bytes PiecewiseStream(const Bytes& data, const std::vector<size_t>& lengths, ZLevel level) {
    Bytes out(2);
    ZLibHeader(level, out.data());
    TZDeflateSegment compressor(level);  // one object for every piece, as a worker uses it
    uint32_t adler = 1;
    size_t at = 0;
    for (size_t i = 0; i < lengths.size(); ++i) {
        const size_t n = lengths[i];
        Bytes piece(TZDeflateSegment::Bound(level, n));
        piece.resize(compressor.Compress(data.data(), at, data.data() + at, n, i + 1 == lengths.size(), piece.data(),
                                         piece.size()));
        out.insert(out.end(), piece.begin(), piece.end());
        adler = AdlerCombine(adler, Adler32(1, data.data() + at, n), n);
        at += n;
    }
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<uint8_t>(adler >> shift));
    return out;
}

TEST(DeflateSegment, PiecesMakeOneStreamThatZlibReads) {
    Bytes data = ztest::PatternBytes(300000);
    const Bytes noise = ztest::NoiseBytes(200000);
    data.insert(data.end(), noise.begin(), noise.end());
    const std::vector<std::vector<size_t>> cuts = {
        {data.size()}, {250000, 250000}, {1, 99999, 0, 400000}, {100000, 100000, 100000, 100000, 100000}};
    for (const auto& lengths : cuts) {
        SCOPED_TRACE(lengths.size());
        EXPECT_EQ(ztest::ZlibUncompress(PiecewiseStream(data, lengths, ZLevel::DefaultCompression), data.size()),
                  data);
    }
}

TEST(DeflateSegment, OnePieceIsZlibsOwnStream) {
    const Bytes data = ztest::PatternBytes(150000);
    const struct {
        ZLevel Level;
        int ZLibLevel;
    } levels[] = {{ZLevel::NoCompression, 0},
                  {ZLevel::BestSpeed, 1},
                  {ZLevel::DefaultCompression, Z_DEFAULT_COMPRESSION},
                  {ZLevel::BestCompression, 9}};
    for (const auto& l : levels) {
        SCOPED_TRACE(l.ZLibLevel);
        EXPECT_EQ(PiecewiseStream(data, {data.size()}, l.Level), ztest::ZlibCompress(data, l.ZLibLevel));
    }
    // No input at all: the stream of empty input.
    EXPECT_EQ(PiecewiseStream({}, {0}, ZLevel::DefaultCompression), (Bytes{0x78, 0x9C, 0x03, 0x00, 0, 0, 0, 1}));
}

TEST(DeflateSegment, PrimingKeepsTheSizeOfOneStream) {
    // Repeats that reach back across the cut are still found.
    const Bytes unit = ztest::NoiseBytes(4000);
    Bytes data;
    for (int i = 0; i < 60; ++i) data.insert(data.end(), unit.begin(), unit.end());
    const size_t whole = ztest::ZlibCompress(data).size();
    const size_t pieces = PiecewiseStream(data, {60000, 60000, 60000, 60000}, ZLevel::DefaultCompression).size();
    EXPECT_LT(pieces, whole + 100);
}

TEST(DeflateSegment, TooLittleRoomIsABufferError) {
    const Bytes data = ztest::NoiseBytes(10000);
    TZDeflateSegment compressor(ZLevel::DefaultCompression);
    Bytes out(100);
    ExpectRaise<EZCompressionError>(
        [&] { compressor.Compress(nullptr, 0, data.data(), data.size(), true, out.data(), out.size()); },
        "buffer error");
}

}  // namespace
}  // namespace pg
