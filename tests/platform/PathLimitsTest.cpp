// Long paths as Windows counts them: UTF-16 units, each part of a path
// against its volume's limit (GetVolumeInformationW's maximum component
// length, commonly 255) and the whole path, in the "\\?\" form, against
// 32,767 units; a path of MAX_PATH (260) units or more goes to the file
// calls in that form, "\\server\share" as "\\?\UNC\server\share".
#include <gtest/gtest.h>

#include <string>

#include "platform/PathLimits.h"

namespace pg {
namespace {

// 日 in UTF-8: one unit of UTF-16 in three bytes.
const std::string kCjk = "\xE6\x97\xA5";
// An emoji beyond the basic plane: two units (a surrogate pair) in four bytes.
const std::string kEmoji = "\xF0\x9F\x98\x80";

std::string Times(const std::string& text, size_t count) {
    std::string result;
    for (size_t k = 0; k < count; ++k) result += text;
    return result;
}

TEST(PathLimitsTest, CountsUtf16UnitsNotBytes) {
    EXPECT_EQ(Utf16Length(""), 0u);
    EXPECT_EQ(Utf16Length("shot.png"), 8u);
    EXPECT_EQ(Utf16Length("Gr\xC3\xB6\xC3\x9F" "e"), 5u);
    EXPECT_EQ(Utf16Length(Times(kCjk, 86)), 86u);
    EXPECT_EQ(Utf16Length(kEmoji + "a"), 3u);
    // A byte that starts no character counts as the U+FFFD it becomes.
    EXPECT_EQ(Utf16Length("a\xFF" "b\xE6\x97"), 5u);
}

struct TLengthCase {
    const char* What;
    std::string Path;
    uint32_t MaxComponent;
    TPathLength::TKind Kind;
    size_t Length;  // when it does not fit
};

void PrintTo(const TLengthCase& c, std::ostream* os) { *os << c.What; }

class CheckPathLengthTest : public ::testing::TestWithParam<TLengthCase> {};

TEST_P(CheckPathLengthTest, RefusesWhatTheSystemCannotTake) {
    const TLengthCase& c = GetParam();
    const TPathLength length = CheckPathLength(c.Path, c.MaxComponent);
    EXPECT_EQ(length.Kind, c.Kind);
    if (c.Kind != TPathLength::TKind::Fits) {
        EXPECT_EQ(length.Length, c.Length);
        EXPECT_EQ(length.Limit, c.Kind == TPathLength::TKind::LongPath ? kLongestPath : c.MaxComponent);
    }
}

using K = TPathLength::TKind;
// "C:" and 127 parts of 254 characters, each after its separator: 32,387 units.
const std::string kDeepDirectory = "C:" + Times("\\" + std::string(254, 'd'), 127);

INSTANTIATE_TEST_SUITE_P(
    Paths, CheckPathLengthTest,
    ::testing::Values(
        TLengthCase{"a name of 255 characters", "C:\\shots\\" + std::string(251, 'n') + ".png", 255, K::Fits, 0},
        TLengthCase{"a name of 256 characters", "C:\\shots\\" + std::string(252, 'n') + ".png", 255, K::LongComponent,
                    256},
        // 86 CJK characters are 258 bytes of UTF-8 but 90 units with ".png".
        TLengthCase{"86 CJK characters", "C:\\shots\\" + Times(kCjk, 86) + ".png", 255, K::Fits, 0},
        TLengthCase{"126 emoji are 252 units", "C:\\" + Times(kEmoji, 126) + ".png", 255, K::LongComponent, 256},
        TLengthCase{"a directory part too long", "C:\\" + std::string(300, 'd') + "\\a.png", 255, K::LongComponent, 300},
        TLengthCase{"the volume's own limit", "C:\\" + std::string(101, 'n'), 100, K::LongComponent, 101},
        TLengthCase{"a path longer than MAX_PATH", "C:\\" + Times(std::string(50, 'd') + "\\", 6) + "x.png", 255, K::Fits, 0},
        // 32,387 + "\\" + 376 more units + "\\?\" is exactly the longest path.
        TLengthCase{"at the longest path", kDeepDirectory + "\\" + std::string(250, 'e') + "\\" + std::string(124, 'f'),
                    255, K::Fits, 0},
        TLengthCase{"one unit beyond it", kDeepDirectory + "\\" + std::string(250, 'e') + "\\" + std::string(125, 'f'),
                    255, K::LongPath, 32768},
        // The temporary name ~pgXXXX.tmp beside a short name is the longer one.
        TLengthCase{"room for the temporary name", kDeepDirectory + "\\" + std::string(250, 'e') + "\\" +
                                                       std::string(120, 'f') + "\\a",
                    255, K::LongPath, 32775},
        // "\\server" becomes "\\?\UNC\server": six units more than the path.
        TLengthCase{"a UNC path's prefix", "\\\\s" + kDeepDirectory.substr(2) + "\\" + std::string(250, 'e') + "\\" +
                                                std::string(123, 'f'),
                    255, K::LongPath, 32769},
        TLengthCase{"a path in the \\\\?\\ form counts as it is",
                    "\\\\?\\" + kDeepDirectory + "\\" + std::string(250, 'e') + "\\" + std::string(124, 'f'), 255,
                    K::Fits, 0}));

TEST(PathLimitsTest, LongPathsTakeTheExtendedForm) {
    const std::string shortPath = "C:\\" + std::string(256, 'a');  // 259 units: MAX_PATH with its NUL
    EXPECT_EQ(LongPathForm(shortPath), shortPath);
    const std::string drive = "C:\\" + std::string(257, 'a');
    EXPECT_EQ(LongPathForm(drive), "\\\\?\\" + drive);
    const std::string unc = "\\\\server\\share\\" + std::string(250, 'a');
    EXPECT_EQ(LongPathForm(unc), "\\\\?\\UNC\\server\\share\\" + std::string(250, 'a'));
    EXPECT_EQ(LongPathForm("\\\\?\\" + drive), "\\\\?\\" + drive);
    const std::string device = "\\\\.\\" + std::string(300, 'p');
    EXPECT_EQ(LongPathForm(device), device);
    // The same rule in the wide characters the backend passes on.
    const std::u16string wide = u"D:\\" + std::u16string(300, u'\x65E5');
    EXPECT_EQ(LongPathForm(wide), u"\\\\?\\" + wide);
}

}  // namespace
}  // namespace pg
