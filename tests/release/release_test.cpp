// What a release hands to a user, checked on the Windows builds themselves:
// the version block Explorer shows, the DLLs the executable needs, the
// third-party notices that go beside it into the zip, and the MCP bundle
// that a desktop client installs. The windows preset's build must be there
// (as for the end-to-end tests); the windows-i686 one is checked when it has
// been built.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "PeVersionInfo.h"
#include "pixgrab/McpTools.h"
#include "support/ReadFile.h"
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

using pg::support::ReadFile;

// The text with CR LF line ends turned into LF.
std::string Unix(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

// Every LF of the text has a CR before it: turning CR LF into LF takes away
// one byte per line.
bool EveryLineEndsInCrLf(const std::string& text) {
    return Unix(text).size() + static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) == text.size();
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

// "Best practice is that all applications call the process-wide SetErrorMode
// function with a parameter of SEM_FAILCRITICALERRORS at startup": the
// program adds the flag to the mode it inherited (GetErrorMode), first thing
// in main, so a drive without media fails a call instead of holding a
// scheduled run with a dialog.
TEST_P(WindowsBuild, KeepsCriticalErrorDialogsOff) {
    const auto result = RunCommand("$(command -v x86_64-w64-mingw32-objdump || echo objdump) -p " + Quoted(Exe()));
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
    EXPECT_NE(result.Output.find("GetErrorMode"), std::string::npos);
    EXPECT_NE(result.Output.find("SetErrorMode"), std::string::npos);
}

// The notices as a Windows user reads them: lines ending in CR LF after the
// UTF-8 byte order mark, and for every component inside the executable its
// whole notice (copyright lines and the full licence texts) as kept in
// cmake/notices, with the files it gave; no licence cited by a path that
// exists only on the build machine.
TEST_P(WindowsBuild, NoticesHoldTheLicenceOfEveryComponentInside) {
    const std::string raw = ReadFile(Dir() / "THIRD-PARTY-NOTICES.txt");
    ASSERT_FALSE(raw.empty()) << "no THIRD-PARTY-NOTICES.txt in " << Dir();
    ASSERT_EQ(raw.rfind("\xEF\xBB\xBF", 0), 0u) << "no UTF-8 byte order mark";
    EXPECT_EQ(raw.find("\n"), raw.find("\r\n") + 1) << "the first line does not end in CR LF";
    EXPECT_TRUE(EveryLineEndsInCrLf(raw)) << "a line without CR before its LF";
    const std::string notices = Unix(raw.substr(3));
    const std::string title = std::string("pixgrab ") + PIXGRAB_VERSION + " (" + GetParam().Name + ")";
    EXPECT_EQ(notices.rfind(title, 0), 0u) << notices.substr(0, 200);
    // The C and C++ runtime, the MinGW-w64 start-up code and import
    // libraries, zlib (built from Debian's source, or the packaged MinGW
    // one), libjpeg-turbo and libwebp, the JSON header behind -lj and the
    // resampler behind -scale.
    for (const char* component :
         {"gcc-runtime", "mingw-w64-runtime", "zlib", "libjpeg-turbo", "libwebp", "nlohmann-json", "stb"}) {
        const std::string notice =
            ReadFile(fs::path(PIXGRAB_SOURCE_DIR) / "cmake/notices" / (std::string(component) + ".txt"));
        ASSERT_FALSE(notice.empty()) << component;
        const std::string body = notice.substr(notice.find("\n\n") + 2);
        EXPECT_NE(notices.find(body.substr(0, body.find_last_not_of('\n') + 1)), std::string::npos)
            << "the notices lack the whole notice of " << component;
    }
    for (const char* file : {"libstdc++.a", "libgcc.a", "crt2.o", "libz.a", "libjpeg.a", "libwebp.a"})
        EXPECT_NE(notices.find(file), std::string::npos) << "the notices do not name " << file;
    EXPECT_EQ(notices.find("/usr/share/"), std::string::npos) << "a licence cited by a path of the build machine";
}

// The zip's papers: a README written for the zip and the licence, as text
// files with CR LF line ends.
TEST_P(WindowsBuild, ZipPapersAreWindowsTextForTheZip) {
    const std::string readme = ReadFile(Dir() / "release/README.txt");
    const std::string license = ReadFile(Dir() / "release/LICENSE.txt");
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(license.empty());
    for (const std::string* text : {&readme, &license})
        EXPECT_TRUE(EveryLineEndsInCrLf(*text)) << "a line without CR before its LF";
    EXPECT_EQ(readme.rfind(std::string("pixgrab ") + PIXGRAB_VERSION + "\r\n", 0), 0u) << readme.substr(0, 100);
    EXPECT_NE(readme.find("pixgrab -c -w \"Calculator\" -tf -activate"), std::string::npos);
    EXPECT_NE(readme.find("THIRD-PARTY-NOTICES.txt"), std::string::npos);
    EXPECT_NE(readme.find("based in part on\r\nthe work of the Independent JPEG Group"), std::string::npos);
    // Nothing of the repository that the zip does not hold.
    for (const char* absent : {"docs/", "scripts/", "README.md", "@"})
        EXPECT_EQ(readme.find(absent), std::string::npos) << absent;
    EXPECT_EQ(Unix(license), ReadFile(fs::path(PIXGRAB_SOURCE_DIR) / "LICENSE"));
}

INSTANTIATE_TEST_SUITE_P(Release, WindowsBuild, testing::ValuesIn(kBuilds),
                         [](const auto& build) { return std::string(build.param.Name); });

// The MCP bundle, pixgrab-<version>.mcpb: a zip of the win64 build's exe,
// its papers and manifest.json, which a desktop client reads to start the
// server. The zip is opened by Python's zipfile, as the build wrote it.
class McpBundle : public testing::Test {
protected:
    void SetUp() override {
        const fs::path bundle = Build() / (std::string("pixgrab-") + PIXGRAB_VERSION + ".mcpb");
        ASSERT_TRUE(fs::exists(bundle)) << bundle << " is missing: build the windows preset first";
        const auto listed = RunCommand(
            "python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); z.extractall(sys.argv[2]); "
            "print(\"\\n\".join(z.namelist()))' " +
            Quoted(bundle.string()) + " " + Quoted(dir_.Str()));
        ASSERT_EQ(listed.ExitCode, 0) << listed.Output;
        entries_ = listed.Output;
        manifest_ = pg::TJson::parse(ReadFile(dir_.Path() / "manifest.json"), nullptr, false);
        ASSERT_TRUE(manifest_.is_object()) << "manifest.json is no JSON object";
    }
    static fs::path Build() { return PIXGRAB_WINDOWS_BUILD_DIR; }
    // The user's setting that a "${user_config.NAME}" stands for, or null.
    const pg::TJson* Setting(const std::string& text) const {
        static const std::regex placeholder(R"(\$\{user_config\.([A-Za-z0-9_]+)\})");
        std::smatch match;
        if (!std::regex_match(text, match, placeholder)) return nullptr;
        const auto setting = manifest_["user_config"].find(match[1].str());
        return setting == manifest_["user_config"].end() ? nullptr : &*setting;
    }
    pg::support::TTempDir dir_{"pg_bundle"};
    std::string entries_;
    pg::TJson manifest_;
};

TEST_F(McpBundle, HoldsTheWin64ExeAndItsPapers) {
    EXPECT_EQ(entries_, "LICENSE.txt\nTHIRD-PARTY-NOTICES.txt\nmanifest.json\npixgrab.exe\n");
    const std::pair<const char*, fs::path> same[] = {
        {"pixgrab.exe", Build() / "pixgrab.exe"},
        {"LICENSE.txt", Build() / "release/LICENSE.txt"},
        {"THIRD-PARTY-NOTICES.txt", Build() / "THIRD-PARTY-NOTICES.txt"},
        {"manifest.json", Build() / "release/manifest.json"},
    };
    for (const auto& [entry, built] : same) {
        const std::string inside = ReadFile(dir_.Path() / entry);
        EXPECT_FALSE(inside.empty()) << entry;
        EXPECT_TRUE(inside == ReadFile(built)) << entry << " differs from " << built;
    }
    EXPECT_TRUE(ReadPeVersionInfo(dir_.File("pixgrab.exe")).Pe32Plus) << "not the x64 build";
}

// The client starts "<the bundle's folder>/pixgrab.exe -mcp" with options
// whose values the user set at install; every setting in the command line
// has a default and is required, so the client never passes a placeholder
// or leaves a value out.
TEST_F(McpBundle, ManifestStartsTheServerWithTheUsersDefaults) {
    EXPECT_EQ(manifest_.value("name", ""), "pixgrab");
    EXPECT_EQ(manifest_.value("version", ""), PIXGRAB_VERSION);
    const pg::TJson& server = manifest_["server"];
    EXPECT_EQ(server.value("type", ""), "binary");
    EXPECT_EQ(server.value("entry_point", ""), "pixgrab.exe");
    EXPECT_EQ(server["mcp_config"].value("command", ""), "${__dirname}/pixgrab.exe");
    EXPECT_EQ(manifest_["compatibility"]["platforms"], pg::TJson::array({"win32"}));

    const pg::TJson& args = server["mcp_config"]["args"];
    ASSERT_TRUE(args.is_array() && !args.empty() && args[0] == "-mcp") << args.dump();
    ASSERT_EQ(args.size() % 2, 1u) << "options after -mcp come with a value each: " << args.dump();
    std::map<std::string, std::string> options;
    for (size_t k = 1; k + 1 < args.size(); k += 2) {
        const std::string value = args[k + 1].get<std::string>();
        const pg::TJson* setting = Setting(value);
        ASSERT_NE(setting, nullptr) << args[k] << " takes " << value << ", which names no user_config setting";
        EXPECT_EQ(setting->value("required", false), true) << value;
        ASSERT_TRUE(setting->contains("default")) << value;
        options[args[k].get<std::string>()] = value;
    }
    const std::map<std::string, std::string> expected{{"-maxsize", "${user_config.max_size}"},
                                                      {"-ff", "${user_config.format}"}};
    EXPECT_EQ(options, expected);

    // The longer side: a number the server's "-maxsize" takes, from its
    // smallest (16; the setting's own minimum) on, with the server's default.
    const pg::TJson& maxSize = manifest_["user_config"]["max_size"];
    EXPECT_EQ(maxSize.value("type", ""), "number");
    EXPECT_EQ(maxSize["default"], pg::DefaultMcpArguments()["max_size"]);
    ASSERT_TRUE(maxSize["min"].is_number_integer());
    const int64_t minimum = maxSize["min"].get<int64_t>();
    pg::TJson defaults = pg::DefaultMcpArguments();
    std::string refusal;
    EXPECT_TRUE(pg::ApplyServerOption(defaults, "-maxsize", std::to_string(minimum), refusal)) << refusal;
    EXPECT_TRUE(pg::ApplyServerOption(defaults, "-maxsize", maxSize["default"].dump(), refusal)) << refusal;
    EXPECT_FALSE(pg::ApplyServerOption(defaults, "-maxsize", std::to_string(minimum - 1), refusal));
    // The format: "auto" (PNG when it fits, else JPEG) unless the user
    // names one.
    const pg::TJson& format = manifest_["user_config"]["format"];
    EXPECT_EQ(format.value("type", ""), "string");
    EXPECT_EQ(format["default"], "auto");
    EXPECT_TRUE(pg::ApplyServerOption(defaults, "-ff", format["default"].get<std::string>(), refusal)) << refusal;
    EXPECT_EQ(format["default"], pg::DefaultMcpArguments()["format"]) << "the bundle starts the server as it starts";
}

// The tools the manifest lists (for the client to show before install) are
// the server's own, in its order, each with the first sentence of the
// description the server gives a model.
TEST_F(McpBundle, ToolsAreTheServersWithTheFirstSentenceOfTheirDescription) {
    const pg::TJson& tools = manifest_["tools"];
    ASSERT_TRUE(tools.is_array());
    const auto server = pg::McpTools();
    ASSERT_EQ(tools.size(), server.size()) << tools.dump();
    for (size_t k = 0; k < server.size(); ++k) {
        EXPECT_EQ(tools[k].value("name", ""), server[k].Name);
        const std::string description = server[k].Description(pg::DefaultMcpArguments());
        const size_t end = description.find(". ");
        EXPECT_EQ(tools[k].value("description", ""), end == std::string::npos ? description : description.substr(0, end + 1))
            << server[k].Name;
    }
}

// The bundle tool's own check of the manifest (its schema for the manifest's
// version), from build/mcpb-tool, which scripts/setup.sh installs.
TEST_F(McpBundle, ManifestPassesTheBundleToolsValidate) {
    const fs::path cli = fs::path(PIXGRAB_SOURCE_DIR) / "build/mcpb-tool/node_modules/@anthropic-ai/mcpb/dist/cli/cli.js";
    ASSERT_TRUE(fs::exists(cli)) << cli << " is missing: run scripts/setup.sh";
    const auto result = RunCommand("node " + Quoted(cli.string()) + " validate " + Quoted(dir_.File("manifest.json")));
    EXPECT_EQ(result.ExitCode, 0) << result.Output;
    EXPECT_NE(result.Output.find("Manifest schema validation passes"), std::string::npos) << result.Output;
}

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

// The notices follow the compiler's dependency files and the link map: a
// header-only library is named as soon as a source includes it, a library
// built from Debian's source by the folder it lies in, and a file that
// neither the project nor a Debian package accounts for stops the build, as
// does a package that no component's notice accounts for.
class NoticesFromDependencies : public testing::Test {
protected:
    // A link map taking one project object and one MinGW library member
    // (and, when given, a member of a library built under the libraries
    // folder), the object compiled from the given headers.
    TCommandResult Notices(const std::string& headers, const std::string& builtArchive = "") {
        const fs::path project = dir_.Path() / "project";
        fs::create_directories(project / "src/CMakeFiles/pg_x.dir");
        std::ofstream(project / "src/CMakeFiles/pg_x.dir/X.cpp.obj.d")
            << "src/CMakeFiles/pg_x.dir/X.cpp.obj: ../src/X.cpp \\\n " << headers << "\n";
        std::ofstream map(project / "pixgrab.map");
        map << "Archive member included to satisfy reference by file (symbol)\n\n"
            << "src/libpg_x.a(X.cpp.obj)\n                              (--whole-archive)\n"
            << "/usr/x86_64-w64-mingw32/lib/libmingwex.a(lib64_libmingwex_a-mingw_vfprintf.o)\n"
            << "                              src/libpg_x.a(X.cpp.obj) (__mingw_vfprintf)\n";
        if (!builtArchive.empty())
            map << builtArchive << "(jcapimin.c.obj)\n                              src/libpg_x.a(X.cpp.obj) (jpeg_CreateCompress)\n";
        map << "\nDiscarded input sections\n";
        map.close();
        return RunCommand("python3 " + Quoted(PIXGRAB_SOURCE_DIR "/cmake/notices.py") + " --map " +
                          Quoted((project / "pixgrab.map").string()) + " --link-dir " + Quoted(project.string()) +
                          " --project " + Quoted(project.string()) + " --libraries-dir " + Quoted(Libraries()) +
                          " --title 'pixgrab test' --output " + Quoted(Output()));
    }
    // A libraries folder as scripts/build-libraries.sh leaves it, with libjpeg-turbo.
    std::string BuiltJpeg() {
        const fs::path folder = fs::path(Libraries()) / "libjpeg-turbo";
        fs::create_directories(folder / "lib");
        fs::create_directories(folder / "include");
        std::ofstream(folder / "lib/libjpeg.a") << "!<arch>\n";
        std::ofstream(folder / "stamp") << "libjpeg-turbo 1:2.1.5-2 cmake Release\n";
        return (folder / "lib/libjpeg.a").string();
    }
    std::string Libraries() const { return dir_.File("libraries"); }
    std::string Output() const { return dir_.File("NOTICES.txt"); }
    std::string Text() const { return Unix(ReadFile(Output())); }
    pg::support::TTempDir dir_{"pg_notices"};
};

TEST_F(NoticesFromDependencies, NameAHeaderOnlyLibrary) {
    const auto result = Notices("/usr/include/stb/stb_image_resize.h");
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
    const std::string notices = Text();
    EXPECT_NE(notices.find("From Debian package libstb-dev "), std::string::npos) << notices.substr(0, 1200);
    EXPECT_NE(notices.find("ALTERNATIVE A - MIT License\nCopyright (c) 2017 Sean Barrett"), std::string::npos);
    EXPECT_NE(notices.find("From Debian package mingw-w64-x86-64-dev "), std::string::npos);
    EXPECT_NE(notices.find("In pixgrab.exe: libmingwex.a"), std::string::npos);
    EXPECT_NE(notices.find("MinGW-w64 runtime licensing"), std::string::npos);
    EXPECT_EQ(notices.find("nlohmann"), std::string::npos) << "only what the map and the .d files name";
}

TEST_F(NoticesFromDependencies, NameALibraryBuiltFromItsSourcePackage) {
    const std::string archive = BuiltJpeg();
    const auto result = Notices(Libraries() + "/libjpeg-turbo/include/jpeglib.h", archive);
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
    const std::string notices = Text();
    EXPECT_NE(notices.find("libjpeg-turbo\n====="), std::string::npos) << notices.substr(0, 1200);
    EXPECT_NE(notices.find("From Debian source package libjpeg-turbo 1:2.1.5-2 (compiled for pixgrab)"), std::string::npos)
        << notices.substr(0, 1200);
    EXPECT_NE(notices.find("In pixgrab.exe: libjpeg.a, headers"), std::string::npos);
    EXPECT_NE(notices.find("This software is based in part on the work of the Independent JPEG Group."),
              std::string::npos);
}

struct TRefusal {
    const char* Name;
    const char* Header;     // compiled into the project's object; "@" for a file of the test's own
    const char* Message;    // part of the line that stops the build
};
void PrintTo(const TRefusal& refusal, std::ostream* out) { *out << refusal.Name; }

class NoticesRefuse : public NoticesFromDependencies, public testing::WithParamInterface<TRefusal> {};

TEST_P(NoticesRefuse, StopTheBuildNamingWhat) {
    std::string header = GetParam().Header;
    if (header == "@") {
        header = dir_.File("vendored.h");
        std::ofstream(header) << "// copied from somewhere\n";
    }
    const auto result = Notices("/usr/include/stb/stb_image_resize.h " + header);
    EXPECT_NE(result.ExitCode, 0);
    EXPECT_NE(result.Output.find(GetParam().Message), std::string::npos) << result.Output;
    EXPECT_NE(result.Output.find(GetParam().Header[0] == '@' ? header : "libpng-dev"), std::string::npos)
        << result.Output;
    EXPECT_FALSE(fs::exists(Output()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoticesRefuse,
    testing::Values(TRefusal{"FileOfNoPackage", "@", "no package owns these, so their licence is unknown"},
                    TRefusal{"PackageOfNoComponent", "/usr/include/png.h",
                             "no component accounts for these packages, so their licence is unknown"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
