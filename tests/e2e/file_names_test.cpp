// End to end under Wine: what becomes of the names a user gives. A read-only
// file is refused, a symbolic link is written through, a name the system
// refuses is reported with its reason, names, titles and program names of any
// script are used as written whatever the system's locale (the manifest's
// UTF-8 code page, which Wine 8 honours as Windows 10 1903 and later do),
// console lines show the characters they mean, and "-hwnd" takes only a
// listed handle, no alias of it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "E2eCapture.h"
#include "WineHarness.h"

namespace pg::e2e {
namespace {

class FileNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        PG_REQUIRE_WINE();
        dir = MakeTempDir("filenames");
    }
    std::set<std::string> Names(const std::string& in = std::string()) const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir + in)) names.insert(entry.path().filename());
        return names;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Runs pixgrab under Wine in the given Unix locale (its code page) with
    // arguments written for bash (UTF-8 on this side); standard output, or
    // with pty a terminal, goes to `out`, standard error to `err`. Returns
    // pixgrab's exit code.
    int RunInLocale(const std::string& locale, const std::string& args, bool pty = false) {
        const std::string wine = "wine '" + PixgrabExe() + "' " + args;
        const std::string run = pty ? "script -qec \"" + wine + "\" /dev/null" : wine;
        const std::string command = "cd '" + dir + "' && LC_ALL=" + locale + " " + run + " >'" + dir + ".out' 2>'" + dir +
                                    ".err'";
        const int status = std::system(("bash -c '" + Escaped(command) + "'").c_str());
        out = Slurp(dir + ".out");
        err = Slurp(dir + ".err");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string Escaped(const std::string& text) {
        std::string result;
        for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return result;
    }
    static std::string Slurp(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string dir, out, err;
};

// A folder that exists is used whatever its length: a path over MAX_PATH
// goes to the wide-character calls in the "\\?\" form (the manifest also
// declares longPathAware), for the picture, its temporary file and the
// backup of a replaced one. A part of a path over the volume's 255 is
// refused with a line saying so, never swapped for the current directory.
TEST_F(FileNamesTest, LongFolderIsUsedAndAPartTooLongIsRefused) {
    std::string deep = dir;
    for (const char part : {'a', 'b', 'c'}) deep += "/" + std::string(100, part);
    std::filesystem::create_directories(deep);
    std::string winDeep = WinPath(deep);
    ASSERT_GT(winDeep.size(), 300u);
    for (char& c : winDeep)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');  // as -dir prints it

    // Written, then replaced through a backup beside it.
    for (int run = 0; run < 2; ++run) {
        const TRunResult result = RunPixgrab({"-c", "-tf", "-fn", "shot", "-dir", winDeep}, dir);
        ASSERT_EQ(result.ExitCode, 0) << result.Describe();
        EXPECT_NE(result.StdOut.find("Will use directory " + winDeep), std::string::npos) << result.Describe();
        EXPECT_EQ(result.StdOut.find("does not exist"), std::string::npos) << result.Describe();
    }
    EXPECT_EQ(Names(deep.substr(dir.size())), std::set<std::string>{"shot.png"});
    EXPECT_FALSE(std::filesystem::exists(dir + "/shot.png"));

    const std::string tooLong = WinPath(dir) + "\\" + std::string(256, 'p');
    TRunResult result = RunPixgrab({"-c", "-tf", "-fn", "shot", "-dir", tooLong}, dir);
    EXPECT_EQ(result.ExitCode, 0) << result.Describe();
    EXPECT_NE(result.StdOut.find("\" is too long: a part of it has 256 characters, the volume takes at most 255"),
              std::string::npos)
        << result.Describe();
    EXPECT_NE(result.StdOut.find("Whoho, filename is too long, terminating."), std::string::npos) << result.Describe();
    result = RunPixgrab({"-c", "-tf", "-json", "-fn", "shot", "-dir", tooLong}, dir);
    EXPECT_EQ(result.ExitCode, 1) << result.Describe();
    EXPECT_EQ(result.StdOut.rfind("{\"error\":\"Directory ", 0), 0u) << result.Describe();
    EXPECT_FALSE(std::filesystem::exists(dir + "/shot.png"));
}

TEST_F(FileNamesTest, ReadOnlyFileIsRefusedAndStaysAsItWas) {
    std::ofstream(dir + "/shot.png") << "earlier";
    chmod((dir + "/shot.png").c_str(), 0444);  // Wine shows it with FILE_ATTRIBUTE_READONLY
    const TRunResult run = RunPixgrab({"-c", "-tf", "-fn", "shot"}, dir);
    EXPECT_EQ(run.ExitCode, 1) << run.Describe();
    EXPECT_NE(run.StdErr.find("Cannot create file \"shot.png\". The file is read-only."), std::string::npos)
        << run.Describe();
    EXPECT_EQ(Read("shot.png"), "earlier");
    EXPECT_EQ(Names(), std::set<std::string>{"shot.png"});
}

// Wine shows a Unix symbolic link as a plain file; replacing it replaced the
// link by a regular file and left its target as it was.
TEST_F(FileNamesTest, SymbolicLinkIsWrittenThroughToItsTarget) {
    std::filesystem::create_directory(dir + "/real");
    std::ofstream(dir + "/real/shot.png") << "earlier";
    std::filesystem::create_symlink("real/shot.png", dir + "/link.png");
    const TRunResult run = RunPixgrab({"-c", "-tf", "-fn", "link"}, dir);
    EXPECT_EQ(run.ExitCode, 0) << run.Describe();
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.png"));
    EXPECT_EQ(Read("real/shot.png").compare(0, 4, "\x89PNG"), 0);
    EXPECT_EQ(Names(), (std::set<std::string>{"link.png", "real"}));
    EXPECT_EQ(Names("/real"), std::set<std::string>{"shot.png"}) << "no temporary file is left";
}

TEST_F(FileNamesTest, NameTheSystemRefusesIsReportedWithItsReason) {
    const TRunResult run = RunPixgrab({"-c", "-tf", "-fn", "a*b"}, dir);
    EXPECT_EQ(run.ExitCode, 1) << run.Describe();
    // The system's words follow the name (under Wine "Invalid name.").
    EXPECT_TRUE(std::regex_search(run.StdErr, std::regex("Cannot create file \"a\\*b\\.png\"\\. [A-Z].+")))
        << run.Describe();
    EXPECT_EQ(run.StdErr.find("could not be moved"), std::string::npos) << run.Describe();
    EXPECT_TRUE(Names().empty()) << "no temporary file is left";
}

// The locale gave the ANSI code page, 1252 (Western) or 932 (Japanese): "Ω"
// was refused on the first, "Größe" lost its "ö" on the second. With the
// UTF-8 code page both are written as given in either, and a "-dir" of
// double-byte characters (second bytes X, N, V and 0x87 in code page 932) is
// found as it was written.
TEST_F(FileNamesTest, NamesOfAnyScriptAreWrittenAsGivenInEveryLocale) {
    for (const std::string locale : {"en_US.UTF-8", "ja_JP.UTF-8"}) {
        SCOPED_TRACE(locale);
        const std::string sub = locale.substr(0, 2);
        std::filesystem::create_directories(dir + "/" + sub + "/スクショ");
        EXPECT_EQ(RunInLocale(locale, "-c -tf -fn Ωfile -dir '" + WinPath(dir + "/" + sub) + "'"), 0) << out << err;
        EXPECT_EQ(RunInLocale(locale, "-c -tf -fn Größe -dir '" + WinPath(dir + "/" + sub) + "'"), 0) << out << err;
        EXPECT_EQ(RunInLocale(locale, "-c -tf -fn 画面 -dir '" + WinPath(dir + "/" + sub) + "\\スクショ'"), 0) << out << err;
        EXPECT_EQ(out.find("does not exist"), std::string::npos) << out;
        EXPECT_EQ(Names("/" + sub), (std::set<std::string>{"Ωfile.png", "Größe.png", "スクショ"}));
        EXPECT_EQ(Names("/" + sub + "/スクショ"), std::set<std::string>{"画面.png"});
    }
}

// A Unicode title outside code page 1252 ("Ωmega") was read as a look-alike
// ("Omega") and the command line's "Ω" as "?": the window was not found and
// the whole screen was captured instead.
TEST_F(FileNamesTest, WindowWithAUnicodeTitleIsFoundByIt) {
    TWindowRecipe window;
    window.WideTitle = "Ωmega Größe";
    window.X = 130;
    window.Y = 110;
    window.Width = 170;
    window.Height = 90;
    window.Popup = true;
    TWinHost host({window});
    ASSERT_TRUE(host.Ok()) << host.Error();
    for (const std::string locale : {"en_US.UTF-8", "ja_JP.UTF-8"}) {
        SCOPED_TRACE(locale);
        const std::string name = "omega" + locale.substr(0, 2);
        EXPECT_EQ(RunInLocale(locale, "-c -tf -fn " + name + " -w 'Ωmega Größe'"), 0) << out << err;
        EXPECT_NE(out.find("Found window with name \"Ωmega Größe\"\r\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Will capture window \"Ωmega Größe\"\r\n"), std::string::npos) << out;
        TImage image;
        ASSERT_TRUE(ReadsAsPng(dir + "/" + name + ".png", image));
        EXPECT_EQ(image.Width, 170);
        EXPECT_EQ(image.Height, 90);
    }
}

// "-process" of a program whose file name is not in code page 1252 found
// nothing; its name now compares as Windows compares file names, in any case.
TEST_F(FileNamesTest, ProgramWithAUnicodeNameIsFoundByIt) {
    const std::string program = dir + "/Größe.exe";
    std::filesystem::copy_file(HelperExe("winhost"), program);
    TWinHost host({TWindowRecipe::Titled("pg unicode program")}, 60000, program);
    ASSERT_TRUE(host.Ok()) << host.Error();
    EXPECT_EQ(RunInLocale("en_US.UTF-8", "-c -tf -fn program -process GRÖSSE"), 1) << out << err;
    EXPECT_EQ(RunInLocale("en_US.UTF-8", "-c -tf -fn program -process GRÖßE"), 0) << out << err;
    EXPECT_NE(out.find("Found window with name \"pg unicode program\""), std::string::npos) << out;
    EXPECT_EQ(RunInLocale("en_US.UTF-8", "-lj"), 0) << out << err;
    EXPECT_NE(out.find("\"process\":\"Größe.exe\",\"class\":\"PgWinHost\",\"title\":\"pg unicode program\""),
              std::string::npos)
        << out;
}

// A console shows the OEM code page (437 here): bytes written as they are
// showed "Größe" as "Gr÷▀e". Redirected output keeps the bytes, now UTF-8.
TEST_F(FileNamesTest, ConsoleShowsTheCharactersRedirectedOutputKeepsTheBytes) {
    EXPECT_EQ(RunInLocale("en_US.UTF-8", "-c -tf -fn Größe", true), 0) << out << err;
    EXPECT_NE(out.find("Will write to file Größe.png"), std::string::npos) << out;
    EXPECT_EQ(RunInLocale("en_US.UTF-8", "-c -tf -fn Größe"), 0) << out << err;
    EXPECT_NE(out.find("Will write to file Gr\xC3\xB6\xC3\x9F" "e.png\r\n"), std::string::npos) << out;
}

TEST_F(FileNamesTest, HwndTakesOnlyTheHandleTheListPrints) {
    TWindowRecipe window = TWindowRecipe::Titled("pg alias");
    TWinHost host({window});
    ASSERT_TRUE(host.Ok()) << host.Error();
    const intptr_t handle = host.Handle(0);
    // The window manager finds the window by the low word of its handle, or
    // by a value whose upper 32 bits it drops (in decimal: more than 8
    // hexadecimal digits is no handle at all, and refused).
    const std::string upper = std::to_string((1LL << 32) + static_cast<uint32_t>(handle));
    // Named as a handle, in decimal and hexadecimal.
    char lowHex[16], upperHex[24];
    std::snprintf(lowHex, sizeof lowHex, "0x%llX", static_cast<unsigned long long>(handle & 0xFFFF));
    std::snprintf(upperHex, sizeof upperHex, "0x1%08llX", static_cast<unsigned long long>(static_cast<uint32_t>(handle)));
    for (const auto& [alias, shown] : {std::pair{std::to_string(handle & 0xFFFF), std::string(lowHex)},
                                       std::pair{upper, std::string(upperHex)}}) {
        SCOPED_TRACE(alias);
        const TRunResult run = RunPixgrab({"-hwnd", alias}, dir);
        EXPECT_EQ(run.StdOut, "No window has handle " + alias + " (" + shown + ")\r\n") << run.Describe();
    }
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x1%08llX", static_cast<unsigned long long>(static_cast<uint32_t>(handle)));
    const TRunResult refused = RunPixgrab({"-hwnd", hex}, dir);
    EXPECT_EQ(refused.ExitCode, 2) << refused.Describe();
    EXPECT_EQ(refused.StdOut, "Invalid value for -hwnd\r\nTerminating...\r\n") << refused.Describe();
    const TRunResult run = RunPixgrab({"-hwnd", std::to_string(handle)}, dir);
    EXPECT_EQ(run.Lines().at(0), "Found window with name \"pg alias\"") << run.Describe();
}

}  // namespace
}  // namespace pg::e2e
