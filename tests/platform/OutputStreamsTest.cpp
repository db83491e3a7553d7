// The streams a picture is written into when it goes to standard output or
// becomes base64 text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Exception.h"
#include "platform/OutputStreams.h"
#include "platform/fake/FakePlatform.h"

namespace pg {
namespace {

// RFC 4648, section 10, written in every split into two writes.
TEST(Base64Stream, TestVectorsOfTheRfcInAnySplit) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [input, expected] : vectors) {
        for (size_t split = 0; split <= input.size(); ++split) {
            std::string text;
            TBase64Stream stream(text);
            stream.WriteBuffer(input.data(), int32_t(split));
            stream.WriteBuffer(input.data() + split, int32_t(input.size() - split));
            stream.Finish();
            EXPECT_EQ(text, expected) << input << " split at " << split;
            EXPECT_EQ(stream.Position(), int32_t(input.size()));
        }
    }
}

TEST(Base64Stream, EveryByteValueByteByByte) {
    std::string text;
    TBase64Stream stream(text);
    for (int b = 0; b < 256; ++b) {
        const auto byte = uint8_t(b);
        stream.WriteBuffer(&byte, 1);
    }
    stream.Finish();
    ASSERT_EQ(text.size(), 344u);  // 256 bytes: 85 groups and one with two "="
    EXPECT_EQ(text.substr(0, 8), "AAECAwQF");
    EXPECT_EQ(text.substr(336), "/P3+/w==");
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
}

// A large write takes the path that fills the text in place: the same text
// as the bytes written one at a time.
TEST(Base64Stream, OneLargeWriteGivesTheTextOfSmallOnes) {
    std::string bytes(100001, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 131 + (i >> 8));
    std::string large, small;
    TBase64Stream whole(large), pieces(small);
    whole.WriteBuffer(bytes.data(), int32_t(bytes.size()));
    for (const char byte : bytes) pieces.WriteBuffer(&byte, 1);
    whole.Finish();
    pieces.Finish();
    EXPECT_EQ(large.size(), 133336u);
    EXPECT_EQ(large, small);
}

class StdOutStreamTest : public ::testing::Test {
protected:
    void SetUp() override { SetPlatform(&fake); }
    void TearDown() override { SetPlatform(nullptr); }
    fake::TFakePlatform fake;
};

TEST_F(StdOutStreamTest, BytesArriveUnchangedInPiecesAndOnFlush) {
    std::string bytes(200000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + (i >> 9));
    bytes[10] = '\n';  // no line-end translation
    TStdOutStream stream;
    stream.WriteBuffer(bytes.data(), 100);
    EXPECT_TRUE(fake.StdOut.empty());  // gathered, not yet written
    stream.WriteBuffer(bytes.data() + 100, int32_t(bytes.size() - 100));
    EXPECT_EQ(fake.StdOut.size(), 3u * 64 * 1024);
    stream.Flush();
    EXPECT_EQ(fake.StdOut, bytes);
    EXPECT_EQ(stream.Position(), int32_t(bytes.size()));
}

TEST_F(StdOutStreamTest, ReadingSeekingBackAndAFailedWriteRaise) {
    TStdOutStream stream;
    char byte = 'x';
    stream.WriteBuffer(&byte, 1);
    EXPECT_THROW(stream.Read(&byte, 1), EReadError);
    EXPECT_THROW(stream.Seek(0, soFromBeginning), EStreamError);
    EXPECT_THROW(stream.Seek(-1, soFromCurrent), EStreamError);
    fake.FailStdOut = true;
    EXPECT_THROW(stream.Flush(), EWriteError);
}

}  // namespace
}  // namespace pg
