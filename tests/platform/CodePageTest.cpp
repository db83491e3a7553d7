// The program's 8-bit text in its code page. The manifest asks for UTF-8
// (Windows 10 1903 and later, and Wine 8, honour it); older systems keep
// their own ANSI code page, which Wine cannot show (it applies the manifest
// whatever the locale), so that path runs here on the fake's tables of code
// pages 1252 and 932: cutting a name at a whole character, the case-blind
// comparison of file names, and the device names with superscript digits.
#include <gtest/gtest.h>

#include <string>

#include "platform/SafeFile.h"
#include "platform/TextCase.h"
#include "platform/fake/FakePlatform.h"
#include "support/Print.h"

namespace pg {
namespace {

struct TTextCase {
    uint32_t CodePage;
    std::string Text;
    std::string Expected;
};

void PrintTo(const TTextCase& c, std::ostream* os) {
    *os << c.CodePage << ": " << support::Quoted(c.Text) << " -> " << support::Quoted(c.Expected);
}

class CutCharacterTest : public ::testing::TestWithParam<TTextCase> {
protected:
    fake::TFakeDesktopScope desktop;
};

// A buffer of fixed size may end inside a character; the name keeps only
// whole ones. In code page 932 a second byte can be any of 0x40-0xFC, lead
// bytes included, so the characters are counted from the start.
TEST_P(CutCharacterTest, DropsThePieceOfACharacterAtTheEnd) {
    desktop.platform.UseCodePage(GetParam().CodePage);
    EXPECT_EQ(WithoutCutCharacter(GetParam().Text), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CutCharacterTest,
    ::testing::Values(TTextCase{65001, "ab\xCE\xA9", "ab\xCE\xA9"},              // "abΩ" whole
                      TTextCase{65001, "ab\xCE", "ab"},                          // half of Ω
                      TTextCase{65001, "ab\xE6\x97", "ab"},                      // two thirds of 日
                      TTextCase{65001, "\xE6\x97\xA5", "\xE6\x97\xA5"},          // 日 whole
                      TTextCase{65001, "a\xF0\x9F\x98", "a"},                    // three quarters of an emoji
                      TTextCase{65001, "a\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80"},
                      TTextCase{65001, "", ""},
                      TTextCase{932, "\x83\x58\x83", "\x83\x58"},                // ス and a lead byte
                      TTextCase{932, "\x83\x83", "\x83\x83"},                    // one character: its second byte looks like a lead byte
                      TTextCase{932, "a\x83\x83\x83", "a\x83\x83"},
                      TTextCase{932, "\xB1\xB2", "\xB1\xB2"},                    // half-width katakana are one byte each
                      TTextCase{1252, "Gr\xF6\xDF" "e", "Gr\xF6\xDF" "e"}));      // single bytes: nothing to cut

TEST(SimpleUpperTest, FoldsTheCommonAlphabetsAndLeavesTheRest) {
    EXPECT_EQ(SimpleUpperUtf8("winhost.exe"), "WINHOST.EXE");
    EXPECT_EQ(SimpleUpperUtf8("Gr\xC3\xB6\xC3\x9F" "e"), "GR\xC3\x96\xC3\x9F" "E");           // ß has no one-letter capital
    EXPECT_EQ(SimpleUpperUtf8("\xCF\x89\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1"), "\xCE\xA9\xCE\x9C\xCE\x88\xCE\x93\xCE\x91");  // ωμέγα
    EXPECT_EQ(SimpleUpperUtf8("\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"), "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2");  // привет
    EXPECT_EQ(SimpleUpperUtf8("\xC4\x85\xC4\x8D\xC5\x82\xC3\xBF"), "\xC4\x84\xC4\x8C\xC5\x81\xC5\xB8");  // ąčłÿ
    EXPECT_EQ(SimpleUpperUtf8("\xE6\x97\xA5\xFF\xC3"), "\xE6\x97\xA5\xFF\xC3");  // no case, and bytes that are no UTF-8
}

struct TDeviceCase {
    uint32_t CodePage;
    std::string Name;
    bool Reserved;
};

void PrintTo(const TDeviceCase& c, std::ostream* os) { *os << c.CodePage << ": " << support::Quoted(c.Name); }

class SuperscriptDeviceTest : public ::testing::TestWithParam<TDeviceCase> {
protected:
    fake::TFakeDesktopScope desktop;
};

// Windows takes the Latin-1 superscript digits for digits in COM and LPT
// names: COM¹ is a device like COM1, in every directory.
TEST_P(SuperscriptDeviceTest, SuperscriptDigitsOneToThreeNameDevices) {
    desktop.platform.UseCodePage(GetParam().CodePage);
    EXPECT_EQ(IsReservedDeviceName(GetParam().Name), GetParam().Reserved);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SuperscriptDeviceTest,
    ::testing::Values(TDeviceCase{65001, "COM\xC2\xB9.png", true}, TDeviceCase{65001, "lpt\xC2\xB2", true},
                      TDeviceCase{65001, "C:\\shots\\Com\xC2\xB3 .txt.png", true},
                      TDeviceCase{65001, "COM\xE2\x81\xB4.png", false},     // superscript four is no device
                      TDeviceCase{65001, "COM\xC2\xB9\xC2\xB9.png", false},
                      TDeviceCase{65001, "LPT\xC2\xBD.png", false},          // one half
                      TDeviceCase{1252, "COM\xB9.png", true},                // ¹ in code page 1252
                      TDeviceCase{1252, "lpt\xB3", true},
                      TDeviceCase{932, "COM\xB9.png", false}));              // ｹ, a katakana, in code page 932

}  // namespace
}  // namespace pg
