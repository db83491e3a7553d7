/*
 * Drives memory streams and file streams through the same calls and checks the position, size and
 * bytes after each move. Read and Write answer with the number of bytes moved, while ReadBuffer
 * and WriteBuffer raise when the full count cannot be moved. Memory cases also watch capacity,
 * since growth decides how often the block moves. File cases work in a temporary directory and
 * reopen files by name to see what reached the disk.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "platform/Streams.h"
#include "support/TempDir.h"

namespace pg {
namespace {

// Takes Size() bytes from the start of the memory whatever the position is, so zero bytes inside
// the content are kept and the stream is left undisturbed.
std::string Contents(TCustomMemoryStream& stream) {
    return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

TEST(MemoryStream, WritesReadsAndSeeks) {
    TMemoryStream stream;
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Write("hello", 5), 5);
    EXPECT_EQ(stream.Position(), 5);
    EXPECT_EQ(stream.Size(), 5);
    // Seek returns the new absolute position: 5 - 3 = 2, then 2 + 1 = 3.
    EXPECT_EQ(stream.Seek(-3, soFromEnd), 2);
    EXPECT_EQ(stream.Seek(1, soFromCurrent), 3);
    stream.SetPosition(1);
    char buffer[8] = {};
    // Only 4 of the 5 bytes lie after position 1, so asking for 8 gives 4. The zeroed buffer
    // supplies the terminator for the string comparison.
    EXPECT_EQ(stream.Read(buffer, 8), 4);
    EXPECT_STREQ(buffer, "ello");
    EXPECT_EQ(stream.Read(buffer, 8), 0) << "at the end";
    stream.SetPosition(1);
    stream.WriteBuffer("EL", 2);
    EXPECT_EQ(Contents(stream), "hELlo");
    EXPECT_THROW(stream.Seek(-1, soFromBeginning), EStreamError);
}

TEST(MemoryStream, WritingBeyondTheEndFillsTheGapWithZeros) {
    TMemoryStream stream;
    stream.WriteBuffer("ab", 2);
    stream.SetPosition(6);
    stream.WriteBuffer("z", 1);
    // The length is given because the literal holds zeros: 2 bytes, a gap of 4 for positions 2 to
    // 5, then 1 byte. Without it the string would end after "ab".
    EXPECT_EQ(Contents(stream), std::string("ab\0\0\0\0z", 7));
}

TEST(MemoryStream, ReadAndWriteBufferRaiseOnShortTransfers) {
    TMemoryStream stream;
    stream.WriteBuffer("abc", 3);
    stream.SetPosition(1);
    char buffer[4];
    try {
        // Two bytes are left after position 1, one fewer than asked for.
        stream.ReadBuffer(buffer, 3);
        ADD_FAILURE();
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    EXPECT_NO_THROW(stream.ReadBuffer(buffer, 0));
    try {
        stream.WriteBuffer(buffer, -1);
        ADD_FAILURE();
    } catch (const EWriteError& e) {
        EXPECT_STREQ(e.what(), "Stream write error");
    }
}

TEST(MemoryStream, SizeChangesKeepThePositionInside) {
    TMemoryStream stream;
    stream.WriteBuffer("0123456789", 10);
    // The position was 10, beyond the new end, so it is pulled back to 4.
    stream.SetSize(4);
    EXPECT_EQ(stream.Size(), 4);
    EXPECT_EQ(stream.Position(), 4);
    stream.SetSize(100);
    EXPECT_EQ(stream.Size(), 100);
    EXPECT_GE(stream.Capacity(), 100);
    stream.Clear();
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(stream.Memory(), nullptr);
    try {
        stream.SetSize(-1);
        ADD_FAILURE();
    } catch (const EStreamError& e) {
        EXPECT_STREQ(e.what(), "Out of memory while expanding memory stream");
    }
}

TEST(MemoryStream, GrowingPastTwoGigabytesIsRefused) {
    TMemoryStream stream;
    stream.WriteBuffer("x", 1);
    // Moving the position past the end succeeds by itself; the write is what fails, because its
    // end would be 2147483648, one more than an int32_t holds.
    stream.SetPosition(INT32_MAX);
    EXPECT_THROW(stream.Write("y", 1), EStreamError);
}

// A body written in one piece takes memory of its own size; only a stream
// written in pieces gets room to grow into.
TEST(MemoryStream, FirstWriteGetsRoomOfItsOwnSize) {
    TMemoryStream stream;
    stream.WriteBuffer("abc", 3);
    EXPECT_EQ(stream.Capacity(), 3);
    stream.WriteBuffer("d", 1);
    EXPECT_GE(stream.Capacity(), 4);
    EXPECT_LE(stream.Capacity(), 64);
    // Clear gives up the capacity too, so the next write counts as a first one and gets exactly 10
    // bytes.
    stream.Clear();
    stream.WriteBuffer("0123456789", 10);
    EXPECT_EQ(stream.Capacity(), 10);
}

TEST(MemoryStream, ManySmallWritesGrowGeometrically) {
    TMemoryStream stream;
    std::vector<int32_t> capacities;
    for (int i = 0; i < 100000; ++i) {
        stream.WriteBuffer("abcdefgh", 8);
        // Records a capacity only when it changes, so the vector's length counts the growth steps.
        // Doubling from 8 would pass 800000 in 18 entries, while fixed steps of 8192 would need
        // 98.
        if (capacities.empty() || capacities.back() != stream.Capacity()) capacities.push_back(stream.Capacity());
    }
    EXPECT_EQ(stream.Size(), 800000);
    EXPECT_LT(capacities.size(), 30u);
}

// A room large enough to have its pages brought in at once, filled in small
// writes: the memory stays where it is and every byte is the one written.
TEST(MemoryStream, ReservedRoomIsFilledWithoutMovingTheMemory) {
    constexpr int32_t kRoom = 3 << 20;
    TMemoryStream stream;
    stream.WriteBuffer("abc", 3);
    ASSERT_TRUE(stream.Reserve(kRoom));
    EXPECT_GE(stream.Capacity(), kRoom);
    EXPECT_EQ(stream.Size(), 3);
    EXPECT_EQ(stream.Position(), 3);
    // Taken after Reserve, which may itself move the block; from here on the address must hold.
    const uint8_t* memory = stream.Memory();
    std::string written = "abc";
    // Stops before a piece that would not fit, so the writes never outgrow the reserved room. The
    // numbers stay below 2000000, which keeps every piece at 7 digits.
    for (int32_t i = 0; written.size() + 7 <= size_t{kRoom}; ++i) {
        const std::string piece = std::to_string(1000000 + i);
        stream.WriteBuffer(piece.data(), 7);
        written += piece;
    }
    EXPECT_EQ(stream.Memory(), memory);
    EXPECT_TRUE(Contents(stream) == written);
    // Less than the capacity changes nothing.
    ASSERT_TRUE(stream.Reserve(10));
    EXPECT_EQ(stream.Memory(), memory);
    EXPECT_GE(stream.Capacity(), kRoom);
}

TEST(Stream, CopyFromCopiesACountOrTheWholeSource) {
    TMemoryStream source;
    source.WriteBuffer("0123456789", 10);
    source.SetPosition(2);
    TMemoryStream target;
    EXPECT_EQ(target.CopyFrom(source, 3), 3);
    EXPECT_EQ(Contents(target), "234");
    // A count of 0 means the whole source from its start, although the previous copy left its
    // position at 5.
    EXPECT_EQ(target.CopyFrom(source, 0), 10);
    EXPECT_EQ(Contents(target), "2340123456789");
    EXPECT_EQ(target.CopyFrom(source, -5), 0);
    source.SetPosition(8);
    EXPECT_THROW(target.CopyFrom(source, 5), EReadError);
}

TEST(Stream, CopyFromMovesLargeSourcesInPieces) {
    TMemoryStream source;
    std::vector<uint8_t> bytes(200000);
    // Neighbouring bytes differ, so a piece shifted by one byte would show.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31);
    source.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    TMemoryStream target;
    target.CopyFrom(source, 0);
    ASSERT_EQ(target.Size(), 200000);
    EXPECT_EQ(std::vector<uint8_t>(target.Memory(), target.Memory() + target.Size()), bytes);
}

TEST(MemoryStream, LoadFromStreamTakesTheWholeSource) {
    TMemoryStream source;
    source.WriteBuffer("abcdef", 6);
    TMemoryStream target;
    target.WriteBuffer("zz", 2);
    // The source stands at its end and the target already holds "zz"; the load still takes all six
    // bytes and replaces the old content.
    target.LoadFromStream(source);
    EXPECT_EQ(Contents(target), "abcdef");
    EXPECT_EQ(target.Position(), 0);
    TMemoryStream copy;
    target.SaveToStream(copy);
    EXPECT_EQ(Contents(copy), "abcdef");
}

class FileStreamTest : public testing::Test {
protected:
    // Must stay declared before dir_, whose initializer calls it; members are initialized in
    // declaration order.
    pg::support::TTempDir tempDir_{"pg_streams"};
    const std::string dir_ = tempDir_.Str();
};

TEST_F(FileStreamTest, CreatesWritesAndReadsBack) {
    const std::string name = dir_ + "/a.bin";
    {
        TFileStream file(name, fmCreate);
        file.WriteBuffer("0123456789", 10);
        EXPECT_EQ(file.Size(), 10);
        file.SetPosition(2);
        char two[3] = {};
        file.ReadBuffer(two, 2);  // reading right after writing
        EXPECT_STREQ(two, "23");
        file.WriteBuffer("xy", 2);  // and writing right after reading
        // The read moved the position from 2 to 4 and the write from 4 to 6.
        EXPECT_EQ(file.Position(), 6);
        file.SetSize(8);
        EXPECT_EQ(file.Size(), 8);
    }
    TFileStream file(name, fmOpenRead);
    char all[9] = {};
    EXPECT_EQ(file.Read(all, 20), 8);
    // "xy" replaced "45", and cutting the size to 8 dropped "89".
    EXPECT_STREQ(all, "0123xy67");
    EXPECT_EQ(file.FileName(), name);
    EXPECT_EQ(file.Write("q", 1), 0) << "read-only";
}

TEST_F(FileStreamTest, CreateTruncatesAnExistingFile) {
    const std::string name = dir_ + "/b.bin";
    { TFileStream(name, fmCreate).WriteBuffer("long contents", 13); }
    { TFileStream(name, fmCreate).WriteBuffer("s", 1); }
    // Each temporary above is destroyed at the end of its statement, which closes the file before
    // the next open.
    EXPECT_EQ(TFileStream(name, fmOpenRead).Size(), 1);
}

TEST_F(FileStreamTest, FailuresNameTheFile) {
    // The directory "none" does not exist, so creating and opening fail for the same system reason
    // but with different exception types.
    const std::string missing = dir_ + "/none/c.bin";
    try {
        TFileStream file(missing, fmCreate);
        ADD_FAILURE();
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + missing + "\". No such file or directory");
    }
    try {
        TFileStream file(missing, fmOpenRead);
        ADD_FAILURE();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + missing + "\". No such file or directory");
    }
}

TEST_F(FileStreamTest, FlushReportsBytesThatCannotBeWritten) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    TFileStream file("/dev/full", fmOpenWrite);
    file.WriteBuffer("abc", 3);  // buffered
    // The three bytes still sit in the stream's buffer, so the device's refusal surfaces here and
    // not in WriteBuffer.
    EXPECT_THROW(file.Flush(), EWriteError);
}

}  // namespace
}  // namespace pg
