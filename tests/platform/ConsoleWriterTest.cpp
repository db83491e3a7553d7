// Every console write goes in pieces: WriteConsoleW "can fail with
// ERROR_NOT_ENOUGH_MEMORY" when given much at once, and may take only part
// of what it is given. Pieces are at most 16K units, never end between the
// two halves of a surrogate pair, and a partial write goes on from where it
// stopped; a console that refuses a piece gets smaller ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ConsoleWriter.h"

namespace pg {
namespace {

// A console that takes at most `takes` units a call and refuses calls of
// more than `refusesAbove` units, keeping what it took and each call's size.
struct TConsole {
    size_t Takes = SIZE_MAX;
    size_t RefusesAbove = SIZE_MAX;
    std::u16string Shown;
    std::vector<size_t> Calls;
    TConsoleWrite Writer() {
        return [this](const char16_t* text, size_t length, size_t& written) {
            Calls.push_back(length);
            if (length > RefusesAbove) return false;
            written = length < Takes ? length : Takes;
            Shown.append(text, written);
            return true;
        };
    }
};

// Text of the given length with an emoji (a surrogate pair) at `pairAt`.
std::u16string TextWithPair(size_t length, size_t pairAt) {
    std::u16string text(length, u'x');
    text[pairAt] = 0xD83D;
    text[pairAt + 1] = 0xDE00;
    return text;
}

bool IsHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

TEST(ConsoleWriterTest, LargeTextGoesInPiecesThatKeepSurrogatePairsWhole) {
    // The pair's first half is the piece's last unit: the piece stops before it.
    const std::u16string text = TextWithPair(40000, kConsolePiece - 1);
    TConsole console;
    ASSERT_TRUE(WriteConsoleText(text.data(), text.size(), console.Writer()));
    EXPECT_EQ(console.Shown, text);
    EXPECT_EQ(console.Calls, (std::vector<size_t>{kConsolePiece - 1, kConsolePiece, 40000 - 2 * kConsolePiece + 1}));
    size_t at = 0;
    for (size_t piece : console.Calls) {
        at += piece;
        if (at < text.size()) EXPECT_FALSE(IsHigh(text[at - 1])) << at;
    }
}

TEST(ConsoleWriterTest, PieceLengthRule) {
    const std::u16string text = TextWithPair(100, 9);
    EXPECT_EQ(ConsolePieceLength(text.data(), text.size(), 10), 9u);    // would end inside the pair
    EXPECT_EQ(ConsolePieceLength(text.data(), text.size(), 11), 11u);   // ends after it
    EXPECT_EQ(ConsolePieceLength(text.data(), 8, 10), 8u);              // all of a short text
    const std::u16string pair = TextWithPair(2, 0);
    EXPECT_EQ(ConsolePieceLength(pair.data(), pair.size(), 1), 1u);     // no room for a whole pair: no endless wait
}

TEST(ConsoleWriterTest, PartialWritesGoOnFromWhereTheyStopped) {
    const std::u16string text = TextWithPair(5000, 999);
    TConsole console;
    console.Takes = 1000;
    ASSERT_TRUE(WriteConsoleText(text.data(), text.size(), console.Writer()));
    EXPECT_EQ(console.Shown, text);
    EXPECT_EQ(console.Calls.size(), 5u);
}

TEST(ConsoleWriterTest, RefusedPiecesAreHalvedUntilTheConsoleTakesThem) {
    const std::u16string text(20000, u'y');
    TConsole console;
    console.RefusesAbove = 5000;  // out of memory for larger writes
    ASSERT_TRUE(WriteConsoleText(text.data(), text.size(), console.Writer()));
    EXPECT_EQ(console.Shown, text);
    EXPECT_EQ(console.Calls.front(), kConsolePiece);
    for (size_t k = 3; k < console.Calls.size(); ++k) EXPECT_LE(console.Calls[k], 4096u);
}

TEST(ConsoleWriterTest, AConsoleThatFailsOrTakesNothingEnds) {
    const std::u16string text(300, u'z');
    TConsole refusing;
    refusing.RefusesAbove = 0;
    EXPECT_FALSE(WriteConsoleText(text.data(), text.size(), refusing.Writer()));
    EXPECT_LT(refusing.Calls.size(), 16u);
    TConsole stuck;
    stuck.Takes = 0;
    EXPECT_FALSE(WriteConsoleText(text.data(), text.size(), stuck.Writer()));
    EXPECT_EQ(stuck.Calls.size(), 1u);
}

}  // namespace
}  // namespace pg
