// What a release hands to a user, checked on the Windows builds themselves:
// the version block Explorer shows, the DLLs the executable needs, and the
// third-party notices that go beside it into the zip. The windows preset's
// build must be there (as for the end-to-end tests); the windows-i686 one is
// checked when it has been built.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "PeVersionInfo.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using pg::release::ReadPeVersionInfo;

struct TCommandResult {
    int ExitCode;
    std::string Output;  // standard output and error
};

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

TCommandResult RunCommand(const std::string& command) {
    TCommandResult result{-1, {}};
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.Output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string LicenseCopyrightLine() {
    std::ifstream license(fs::path(PIXGRAB_SOURCE_DIR) / "LICENSE");
    for (std::string line; std::getline(license, line);)
        if (line.rfind("Copyright", 0) == 0) return line;
    return "(LICENSE has no copyright line)";
}

struct TWindowsBuild {
    const char* Name;
    const char* Dir;
    bool Pe32Plus;
    bool Required;
};

void PrintTo(const TWindowsBuild& build, std::ostream* out) { *out << build.Name << " in " << build.Dir; }

const TWindowsBuild kBuilds[] = {
    {"win64", PIXGRAB_WINDOWS_BUILD_DIR, true, true},
    {"win32", PIXGRAB_WINDOWS_I686_BUILD_DIR, false, false},
};

class WindowsBuild : public testing::TestWithParam<TWindowsBuild> {
protected:
    void SetUp() override {
        if (fs::exists(Exe())) return;
        if (GetParam().Required) FAIL() << Exe() << " is missing: build the windows preset first";
        GTEST_SKIP() << Exe() << " is not built (preset windows-i686)";
    }
    fs::path Dir() const { return GetParam().Dir; }
    std::string Exe() const { return (Dir() / "pixgrab.exe").string(); }
};

TEST_P(WindowsBuild, VersionBlockMatchesTheProject) {
    const auto info = ReadPeVersionInfo(Exe());
    EXPECT_EQ(info.Pe32Plus, GetParam().Pe32Plus);
    const std::array<uint16_t, 4> version{PIXGRAB_VERSION_MAJOR, PIXGRAB_VERSION_MINOR, PIXGRAB_VERSION_PATCH, 0};
    EXPECT_EQ(info.FileVersion, version);
    EXPECT_EQ(info.ProductVersion, version);
    const std::map<std::string, std::string> expected{
        {"FileDescription", PIXGRAB_DESCRIPTION},
        {"FileVersion", PIXGRAB_VERSION},
        {"InternalName", "pixgrab"},
        {"LegalCopyright", LicenseCopyrightLine()},
        {"OriginalFilename", "pixgrab.exe"},
        {"ProductName", "pixgrab"},
        {"ProductVersion", PIXGRAB_VERSION},
    };
    EXPECT_EQ(info.Strings, expected);
}

TEST_P(WindowsBuild, ImportsOnlySystemDlls) {
    const auto result = RunCommand("bash " + Quoted(PIXGRAB_SOURCE_DIR "/scripts/check-imports.sh") + " " + Quoted(Exe()));
    EXPECT_EQ(result.ExitCode, 0) << result.Output;
    EXPECT_NE(result.Output.find("KERNEL32.dll"), std::string::npos) << result.Output;
}

TEST_P(WindowsBuild, NoticesCoverEveryLibraryInside) {
    const std::string notices = ReadFile(Dir() / "THIRD-PARTY-NOTICES.txt");
    ASSERT_FALSE(notices.empty()) << "no THIRD-PARTY-NOTICES.txt in " << Dir();
    const std::string title = std::string("pixgrab ") + PIXGRAB_VERSION + " (" + GetParam().Name + ")";
    EXPECT_EQ(notices.rfind(title, 0), 0u) << notices.substr(0, 200);
    // The C and C++ runtime with its exception and the licence it adds to,
    // the MinGW-w64 start-up code and Windows import libraries, zlib (built
    // from Debian's source, or the packaged MinGW one), and the JSON header
    // behind -lj.
    for (const char* expected : {"GCC RUNTIME LIBRARY EXCEPTION", "libstdc++.a", "libgcc.a",
                                 "GNU GENERAL PUBLIC LICENSE\n                       Version 3",
                                 "mingw-w64-", "crt2.o", "libz.a", "Jean-loup Gailly and Mark Adler",
                                 "nlohmann-json3-dev", "Niels Lohmann"}) {
        EXPECT_NE(notices.find(expected), std::string::npos) << "the notices lack: " << expected;
    }
}

INSTANTIATE_TEST_SUITE_P(Release, WindowsBuild, testing::ValuesIn(kBuilds),
                         [](const auto& build) { return std::string(build.param.Name); });

// A DLL that does not come with Windows (here zlib's, from the MinGW zlib
// import library) is what a mistaken dynamic link leaves; the check names it.
TEST(ImportCheck, RefusesADllThatIsNotPartOfWindows) {
    pg::support::TTempDir dir("pg_imports");
    const std::string source = dir.File("uses_zlib.c"), exe = dir.File("uses_zlib.exe");
    std::ofstream(source) << "const char* zlibVersion(void);\nint main(void) { return zlibVersion()[0] == 0; }\n";
    const auto built = RunCommand("x86_64-w64-mingw32-gcc " + Quoted(source) + " -o " + Quoted(exe) + " -l:libz.dll.a");
    ASSERT_EQ(built.ExitCode, 0) << built.Output;

    const auto result = RunCommand("bash " + Quoted(PIXGRAB_SOURCE_DIR "/scripts/check-imports.sh") + " " + Quoted(exe));
    EXPECT_EQ(result.ExitCode, 1) << result.Output;
    EXPECT_NE(result.Output.find("not part of Windows: zlib1.dll"), std::string::npos) << result.Output;
}

// The notices follow the compiler's dependency files: a header-only library
// is named as soon as a source includes it, and a file that neither the
// project nor a Debian package accounts for stops the build.
class NoticesFromDependencies : public testing::Test {
protected:
    // A link map taking one project object and one MinGW library member, the
    // object compiled from the given headers.
    TCommandResult Notices(const std::string& headers) {
        const fs::path project = dir_.Path() / "project";
        fs::create_directories(project / "src/CMakeFiles/pg_x.dir");
        std::ofstream(project / "src/CMakeFiles/pg_x.dir/X.cpp.obj.d")
            << "src/CMakeFiles/pg_x.dir/X.cpp.obj: ../src/X.cpp \\\n " << headers << "\n";
        std::ofstream(project / "pixgrab.map")
            << "Archive member included to satisfy reference by file (symbol)\n\n"
            << "src/libpg_x.a(X.cpp.obj)\n                              (--whole-archive)\n"
            << "/usr/x86_64-w64-mingw32/lib/libmingwex.a(lib64_libmingwex_a-mingw_vfprintf.o)\n"
            << "                              src/libpg_x.a(X.cpp.obj) (__mingw_vfprintf)\n\n"
            << "Discarded input sections\n";
        return RunCommand("python3 " + Quoted(PIXGRAB_SOURCE_DIR "/cmake/notices.py") + " --map " +
                   Quoted((project / "pixgrab.map").string()) + " --link-dir " + Quoted(project.string()) +
                   " --project " + Quoted(project.string()) + " --title 'pixgrab test' --output " + Quoted(Output()));
    }
    std::string Output() const { return dir_.File("NOTICES.txt"); }
    pg::support::TTempDir dir_{"pg_notices"};
};

TEST_F(NoticesFromDependencies, NameAHeaderOnlyLibrary) {
    const auto result = Notices("/usr/include/stb/stb_image_resize.h");
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
    const std::string notices = ReadFile(Output());
    EXPECT_NE(notices.find("libstb-dev"), std::string::npos) << notices.substr(0, 600);
    EXPECT_NE(notices.find("Sean Barrett"), std::string::npos);
    EXPECT_NE(notices.find("mingw-w64-x86-64-dev"), std::string::npos);
    EXPECT_NE(notices.find("libmingwex.a"), std::string::npos);
    EXPECT_EQ(notices.find("nlohmann"), std::string::npos) << "only what the map and the .d files name";
}

TEST_F(NoticesFromDependencies, StopAtAFileOfUnknownLicence) {
    const std::string foreign = dir_.File("vendored.h");
    std::ofstream(foreign) << "// copied from somewhere\n";
    const auto result = Notices("/usr/include/stb/stb_image_resize.h " + foreign);
    EXPECT_NE(result.ExitCode, 0);
    EXPECT_NE(result.Output.find("licence is unknown"), std::string::npos) << result.Output;
    EXPECT_NE(result.Output.find(foreign), std::string::npos) << result.Output;
    EXPECT_FALSE(fs::exists(Output()));
}

}  // namespace
