// The deflate adapter: what reaches the destination, and when.
#include <gtest/gtest.h>

#include <memory>

#include "PNGZLIB/PNGZLIB.h"
#include "PNGZLIB/ZTestSupport.h"

namespace pg {
namespace {

using ztest::Contents;
using ztest::ExpectRaise;
using ztest::RecordingStream;

// Both checks share one table, ZErrorMessages, and differ only in the exception class: a negative
// code raises with the table's text, while zero and positive codes come back to the caller.
TEST(ZErrorTable, NegativeCodesRaiseWithZlibsTextOthersPassThrough) {
    const struct {
        int32_t code;
        const char* text;
    } cases[] = {
        {Z_ERRNO, "file error"},          {Z_STREAM_ERROR, "stream error"},
        {Z_DATA_ERROR, "data error"},     {Z_MEM_ERROR, "insufficient memory"},
        {Z_BUF_ERROR, "buffer error"},    {Z_VERSION_ERROR, "incompatible version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The table runs downwards from Z_NEED_DICT, which is 2 and sits at index 0. Z_DATA_ERROR
        // is -3, so its text is at 2 - (-3) = 5.
        EXPECT_STREQ(ZErrorMessages[2 - c.code], c.text);
        ExpectRaise<EZCompressionError>([&] { CompressCheck(c.code); }, c.text);
        ExpectRaise<EZDecompressionError>([&] { DecompressCheck(c.code); }, c.text);
    }
    EXPECT_STREQ(ZErrorMessages[0], "need dictionary");
    EXPECT_STREQ(ZErrorMessages[1], "stream end");
    // The returned code must be unchanged, so that a caller can wrap a zlib call in the check and
    // still tell Z_STREAM_END from Z_OK.
    for (int32_t code : {Z_OK, Z_STREAM_END, Z_NEED_DICT}) {
        EXPECT_EQ(CompressCheck(code), code);
        EXPECT_EQ(DecompressCheck(code), code);
    }
    // Both derive from the common zlib error.
    EXPECT_THROW(CompressCheck(Z_DATA_ERROR), EZLibError);
    EXPECT_THROW(DecompressCheck(Z_DATA_ERROR), EZLibError);
}

TEST(ZCompression, EmptyStreamAtDefaultLevelIsEightBytes) {
    // 78 9C is the zlib header, 03 00 a final block holding only its end mark, and 00 00 00 01 the
    // Adler-32 of no data, high byte first.
    const std::vector<uint8_t> expected = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    TMemoryStream finished;
    {
        TZCompressionStream z(finished, ZLevel::DefaultCompression);
        z.Finish();
    }
    EXPECT_EQ(Contents(finished), expected);

    // Released without Finish: the destructor finishes it all the same.
    TMemoryStream released;
    { TZCompressionStream z(released, ZLevel::DefaultCompression); }
    EXPECT_EQ(Contents(released), expected);
}

TEST(ZCompression, EachLevelGivesItsHeaderAndRoundTrips) {
    const struct {
        ZLevel level;
        // The top two bits hold the class: 0x01 gives 0, 0x9C gives 2, 0xDA gives 3. The low five
        // make the header a multiple of 31, as in 0x7801 = 31 * 991. Stored and fastest share
        // class 0, so the header can't tell them apart and the sizes below must.
        uint8_t flags;  // second header byte: the level class
    } cases[] = {
        {ZLevel::NoCompression, 0x01},
        {ZLevel::BestSpeed, 0x01},
        {ZLevel::DefaultCompression, 0x9C},
        {ZLevel::BestCompression, 0xDA},
    };
    const auto data = ztest::PatternBytes(100000);
    // Filled by the NoCompression case, which has to stay first in the table: with storedSize
    // still 0, the size comparison of the other levels would fail.
    size_t storedSize = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        TMemoryStream dest;
        TZCompressionStream z(dest, c.level);
        EXPECT_EQ(z.Write(data.data(), 60000), 60000);
        EXPECT_EQ(z.Write(data.data() + 60000, 40000), 40000);
        // Needed before the destination is read, since the end of the packed data is held back
        // until then.
        z.Finish();
        const auto packed = Contents(dest);
        ASSERT_GE(packed.size(), 2u);
        EXPECT_EQ(packed[0], 0x78);
        EXPECT_EQ(packed[1], c.flags);
        EXPECT_EQ(ztest::ZlibUncompress(packed, data.size()), data);
        if (c.level == ZLevel::NoCompression) storedSize = packed.size();
        else EXPECT_LT(packed.size(), storedSize / 4);  // level 0 really stores
    }
    EXPECT_GT(storedSize, data.size());
}

TEST(ZCompression, WritesOnlyWhole64KiBPiecesUntilFinished) {
    // Noise hardly shrinks, so the output is about as long as the input: 200,000 / 65,536 gives
    // three whole pieces (196,608 bytes) and a rest that waits for Finish.
    const auto data = ztest::NoiseBytes(200000);
    RecordingStream dest;
    int progress = 0;
    TZCompressionStream z(dest, ZLevel::DefaultCompression);
    z.ProgressHandler = [&](TCustomZStream& sender) {
        EXPECT_EQ(&sender, &z);
        ++progress;
    };
    // Rows of an odd size, as an encoder would send them.
    for (size_t at = 0; at < data.size(); at += 3001) {
        // 66 rows of 3001 bytes make 198,066, so the last write carries the remaining 1,934.
        const int32_t n = static_cast<int32_t>(std::min<size_t>(3001, data.size() - at));
        ASSERT_EQ(z.Write(data.data() + at, n), n);
        ASSERT_EQ(dest.Size() % 65536, 0);
    }
    EXPECT_EQ(dest.Size(), 3 * 65536);  // 200,000 noisy bytes fill three pieces
    for (int32_t w : dest.Writes) EXPECT_EQ(w, 65536);
    EXPECT_EQ(progress, 3);  // once per piece handed on

    z.Finish();
    EXPECT_GT(dest.Size(), 200000);
    EXPECT_EQ(progress, 3);  // finishing reports nothing
    EXPECT_EQ(ztest::ZlibUncompress(Contents(dest), data.size()), data);
}

TEST(ZCompression, PositionCountsBytesAcceptedAndNothingElseIsAllowed) {
    TMemoryStream dest;
    TZCompressionStream z(dest, ZLevel::DefaultCompression);
    EXPECT_EQ(z.Position(), 0);
    const auto data = ztest::PatternBytes(1234);
    z.Write(data.data(), 1000);
    z.Write(data.data(), 234);
    EXPECT_EQ(z.Position(), 1234);
    // A seek by nothing from the current position is a plain query, and the one form of Seek
    // accepted here.
    EXPECT_EQ(z.Seek(0, soFromCurrent), 1234);

    const std::string invalid = "Invalid ZStream operation!";
    uint8_t byte = 0;
    // Refused even though the stream already stands at 1234.
    ExpectRaise<EZCompressionError>([&] { z.SetPosition(1234); }, invalid);
    ExpectRaise<EZCompressionError>([&] { z.SetPosition(0); }, invalid);
    ExpectRaise<EZCompressionError>([&] { z.Size(); }, invalid);
    ExpectRaise<EZCompressionError>([&] { z.Seek(0, soFromEnd); }, invalid);
    ExpectRaise<EZCompressionError>([&] { z.Seek(1, soFromCurrent); }, invalid);
    ExpectRaise<EZCompressionError>([&] { z.Read(&byte, 1); }, invalid);
    // Unlike a write of zero bytes, a read of zero bytes raises too.
    ExpectRaise<EZCompressionError>([&] { z.Read(&byte, 0); }, invalid);
    // None of that disturbed the stream.
    z.Finish();
    // Only the length is compared: the second write sent the first 234 bytes of data again, so the
    // unpacked bytes are not data itself.
    EXPECT_EQ(ztest::ZlibUncompress(Contents(dest), data.size()).size(), 1234u);
}

TEST(ZCompression, WriteOfNothingDoesNothing) {
    RecordingStream dest;
    TZCompressionStream z(dest, ZLevel::DefaultCompression);
    uint8_t byte = 1;
    EXPECT_EQ(z.Write(&byte, 0), 0);
    EXPECT_EQ(z.Write(nullptr, 0), 0);
    EXPECT_EQ(z.Position(), 0);
    // Not even the two header bytes have gone out at this point.
    EXPECT_TRUE(dest.Writes.empty());
    z.Finish();
    EXPECT_EQ(dest.Size(), 8);
}

TEST(ZCompression, DestinationPositionedAndMovedByOthers) {
    // The adapter starts where the destination stands, and puts it back
    // there if someone moves it between two calls.
    const auto data = ztest::NoiseBytes(150000, 3);
    // The four bytes go in before the adapter is built, so its output has to begin at offset 4.
    TMemoryStream dest;
    ztest::Append(dest, {'H', 'E', 'A', 'D'});
    TZCompressionStream z(dest, ZLevel::DefaultCompression);
    // Thirty writes of exactly 5000 bytes. Being noise, they fill two 64 KiB pieces within the
    // loop, so pieces are handed on after the position was moved, not just at the end.
    for (size_t at = 0; at < data.size(); at += 5000) {
        z.Write(data.data() + at, 5000);
        dest.SetPosition(1);  // someone else looks at the destination
    }
    z.Finish();
    const auto all = Contents(dest);
    ASSERT_GT(all.size(), 4u);
    // A piece written at the moved position 1 would have overwritten "EAD".
    EXPECT_EQ(std::string(all.begin(), all.begin() + 4), "HEAD");
    EXPECT_EQ(ztest::ZlibUncompress({all.begin() + 4, all.end()}, data.size()), data);
}

TEST(ZCompression, ShortWriteWhileFinishingRaisesFromFinish) {
    RecordingStream dest;
    // The destination takes three bytes in all, fewer than any finished stream needs.
    dest.Budget = 3;
    auto z = std::make_unique<TZCompressionStream>(dest, ZLevel::DefaultCompression);
    const auto data = ztest::PatternBytes(500);
    // Far too little to fill a 64 KiB piece, so this write succeeds and the failure first shows in
    // Finish.
    z->Write(data.data(), 500);
    ExpectRaise<EWriteError>([&] { z->Finish(); }, "Stream write error");
    const size_t writes = dest.Writes.size();
    z->Finish();  // not tried again
    EXPECT_NO_THROW(z.reset());
    EXPECT_EQ(dest.Writes.size(), writes);  // and the destructor did not try either
}

TEST(ZCompression, ShortWriteOfA64KiBPieceRaisesFromWrite) {
    RecordingStream dest;
    dest.Budget = 1000;
    auto z = std::make_unique<TZCompressionStream>(dest, ZLevel::DefaultCompression);
    const auto data = ztest::NoiseBytes(200000);
    ExpectRaise<EWriteError>([&] { z->Write(data.data(), 200000); }, "Stream write error");
    // The noise would fill three pieces, but the first one falls short and raises, so no second is
    // tried. The recorded size is what was asked for, not the 1000 bytes accepted.
    ASSERT_EQ(dest.Writes.size(), 1u);
    EXPECT_EQ(dest.Writes[0], 65536);
    // A later Write fails too instead of writing past the lost piece; the
    // destructor finishes what it can without throwing.
    EXPECT_THROW(z->Write(data.data(), 10), EZCompressionError);
    EXPECT_NO_THROW(z.reset());
}

// An exception leaving a destructor would normally end the program, so the error has to stay
// inside. Two of the empty stream's eight bytes still arrive.
TEST(ZCompression, DestructorSwallowsAFinishingFailure) {
    RecordingStream dest;
    dest.Budget = 2;
    auto z = std::make_unique<TZCompressionStream>(dest, ZLevel::DefaultCompression);
    EXPECT_NO_THROW(z.reset());
    EXPECT_EQ(dest.Size(), 2);
}

TEST(ZCompression, WriteAfterFinishIsRefusedAndFinishIsDoneOnce) {
    TMemoryStream dest;
    TZCompressionStream z(dest, ZLevel::BestSpeed);
    const auto data = ztest::PatternBytes(100);
    z.Write(data.data(), 100);
    z.Finish();
    // Taken before the second Finish and the refused write, to show that neither adds a byte.
    const auto packed = Contents(dest);
    z.Finish();
    ExpectRaise<EZCompressionError>([&] { z.Write(data.data(), 100); }, "Invalid ZStream operation!");
    // The refused bytes are not counted.
    EXPECT_EQ(z.Position(), 100);
    EXPECT_EQ(Contents(dest), packed);
    EXPECT_EQ(ztest::ZlibUncompress(packed, 100), data);
}

}  // namespace
}  // namespace pg
