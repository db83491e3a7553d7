#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CmdLineHelper/CmdLineHelper.h"
#include "platform/fake/FakePlatform.h"
#include "support/Print.h"

namespace pg {
namespace {

struct TTokenCase {
    const char* Line;  // raw text after the program name
    std::vector<std::string> Tokens;
};

void PrintTo(const TTokenCase& c, std::ostream* os) {
    *os << support::Quoted(c.Line) << " -> " << support::QuotedList(c.Tokens);
}

// Raw strings: what stands between R"( and )" is exactly what was typed.
const TTokenCase kTokenCases[] = {
    {R"(a b c)", {"a", "b", "c"}},
    {"a   \tb   ", {"a", "b"}},
    {R"("a b")", {"a b"}},
    {R"(a"b c"d)", {"ab cd"}},
    {R"("")", {""}},
    {R"("a b)", {"a b"}},
    {R"("a""b")", {"ab"}},
    {R"(a\b)", {R"(a\b)"}},
    {R"(a\\b)", {R"(a\\b)"}},
    {R"(a\"b)", {R"(a"b)"}},
    {R"(a\\"b c")", {R"(a\b c)"}},
    {R"(a\\\"b)", {R"(a\"b)"}},
    {R"(a\\)", {R"(a\\)"}},
    {"", {}},
    {"   \t ", {}},
    {"\x01" "a\x1f" "b \x7f", {"a", "b", "\x7f"}},  // every byte 1..32 separates; 127 does not
    {R"("" "")", {"", ""}},
    {R"(\\\\"a b" c)", {R"(\\a b)", "c"}},
    {"\"a\tb\" c", {"a\tb", "c"}},
};

class TokenizerTable : public ::testing::TestWithParam<TTokenCase> {};

TEST_P(TokenizerTable, CountAndEveryArgument) {
    const TTokenCase& c = GetParam();
    fake::TFakeDesktopScope desktop;
    desktop.platform.CommandLine = std::string("pixgrab.exe ") + c.Line;

    ASSERT_EQ(ParamCountEx(), static_cast<int32_t>(c.Tokens.size())) << "line: " << c.Line;
    for (size_t k = 0; k < c.Tokens.size(); ++k) {
        EXPECT_EQ(ParamStrEx(static_cast<int32_t>(k + 1)), c.Tokens[k]) << "line: " << c.Line << " token " << k + 1;
    }
    EXPECT_EQ(ParamStrEx(static_cast<int32_t>(c.Tokens.size() + 1)), "");
}

INSTANTIATE_TEST_SUITE_P(Lines, TokenizerTable, ::testing::ValuesIn(kTokenCases));

TEST(NextToken, NullCursorAndNullPlacesAreAllowed) {
    fake::TFakeDesktopScope desktop;
    const char* cursor = nullptr;
    size_t length = 99;
    EXPECT_FALSE(NextToken(cursor, nullptr, &length));
    EXPECT_EQ(length, 0u);

    const char* line = "  ab\"c d\" e";
    cursor = line;
    EXPECT_TRUE(NextToken(cursor, nullptr, nullptr));
    EXPECT_EQ(cursor, line + 9) << "the cursor stands on the whitespace that ended the token";

    char text[8] = {};
    EXPECT_TRUE(NextToken(cursor, text, &length));
    EXPECT_EQ(std::string(text, length), "e");
    EXPECT_FALSE(NextToken(cursor, text, &length));
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(*cursor, '\0');
}

TEST(ParamStrEx, ProgramNameIsNotAnArgumentAndIsScannedByTheSameRules) {
    fake::TFakeDesktopScope desktop;
    desktop.platform.CommandLine = R"("C:\Program Files\pixgrab\pixgrab.exe" -l)";
    EXPECT_EQ(ParamCountEx(), 1);
    EXPECT_EQ(ParamStrEx(1), "-l");

    desktop.platform.CommandLine = "pixgrab.exe";
    EXPECT_EQ(ParamCountEx(), 0);
    EXPECT_EQ(ParamStrEx(1), "");
}

TEST(ParamStrEx, ZeroAndBelowGiveTheModuleFileName) {
    fake::TFakeDesktopScope desktop;
    desktop.platform.CommandLine = "first.exe second";
    desktop.platform.ModuleFileName = R"(C:\Tools\pixgrab.exe)";
    EXPECT_EQ(ParamStrEx(0), R"(C:\Tools\pixgrab.exe)");
    EXPECT_EQ(ParamStrEx(-1), R"(C:\Tools\pixgrab.exe)");
    EXPECT_EQ(ParamStrEx(INT32_MIN), R"(C:\Tools\pixgrab.exe)");
    EXPECT_EQ(ParamStrEx(2), "");
    EXPECT_EQ(ParamStrEx(INT32_MAX), "");
}

TEST(ParamStrEx, ModuleFileNameLongerThanTheBufferHasNoNulInIt) {
    // The call then reports the whole 261-byte buffer, whose last byte is the NUL.
    fake::TFakeDesktopScope desktop;
    desktop.platform.ModuleFileName = "C:\\" + std::string(300, 'p') + ".exe";
    const std::string name = ParamStrEx(0);
    EXPECT_EQ(name.size(), 260u);
    EXPECT_EQ(name.find('\0'), std::string::npos);
    EXPECT_EQ(name, desktop.platform.ModuleFileName.substr(0, 260));
}

TEST(ParamStrEx, NothingIsCachedBetweenCalls) {
    fake::TFakeDesktopScope desktop;
    desktop.platform.CommandLine = "p.exe one";
    EXPECT_EQ(ParamStrEx(1), "one");
    desktop.platform.CommandLine = "p.exe two three";
    EXPECT_EQ(ParamStrEx(1), "two");
    EXPECT_EQ(ParamCountEx(), 2);
}

// A double-byte code page: bytes 0x81..0x9F and 0xE0..0xFC lead a
// two-byte character, whose second byte may be a backslash or a quote.
const char* DoubleByteNext(const char* p) {
    const auto b = static_cast<unsigned char>(*p);
    if (b == 0) return p;
    if (((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && p[1] != '\0') return p + 2;
    return p + 1;
}

TEST(Tokenizer, DoubleByteCharacterIsTakenWhole) {
    fake::TFakeDesktopScope desktop;
    desktop.platform.CharNextRule = DoubleByteNext;
    // 0x95 0x5C is one character whose trail byte is a backslash; 0x83 0x22
    // one whose trail byte is a quote. Neither escapes nor quotes anything.
    desktop.platform.CommandLine = "p.exe \x95\x5C\"a b\" \x83\x22 c \x95\x5C\\\"";
    ASSERT_EQ(ParamCountEx(), 4);
    EXPECT_EQ(ParamStrEx(1), "\x95\x5C" "a b");
    EXPECT_EQ(ParamStrEx(2), "\x83\x22");
    EXPECT_EQ(ParamStrEx(3), "c");
    EXPECT_EQ(ParamStrEx(4), "\x95\x5C\"") << "the escaped quote after the character still counts";
}

TEST(Tokenizer, StepsNeverLeaveTheString) {
    fake::TFakeDesktopScope desktop;
    // A step rule that stands still at NUL and on every byte, and one that
    // jumps two bytes even over the terminating NUL: neither may loop or overrun.
    desktop.platform.CharNextRule = [](const char* p) { return p; };
    desktop.platform.CommandLine = "p.exe ab \"c d";
    EXPECT_EQ(ParamCountEx(), 2);
    EXPECT_EQ(ParamStrEx(2), "c d");

    desktop.platform.CharNextRule = [](const char* p) { return *p == '\x95' ? p + 2 : (*p != '\0' ? p + 1 : p); };
    desktop.platform.CommandLine = "p.exe \x95";  // a lead byte right before the NUL
    EXPECT_EQ(ParamCountEx(), 1);
    EXPECT_EQ(ParamStrEx(1), "\x95");
}

}  // namespace
}  // namespace pg
