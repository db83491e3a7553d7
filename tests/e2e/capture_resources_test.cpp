// pixgrab.exe carries its application manifest (DPI awareness, so that window
// rectangles and the screen copy are in physical pixels on scaled displays;
// asInvoker) and its version block. Both sit uncompressed in the file's
// resource section, the manifest as UTF-8 and the version strings as UTF-16.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "WineHarness.h"

namespace pg::e2e {
namespace {

std::string ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// The UTF-16 value that follows a key of the version block (after the key's
// terminator and the alignment padding).
std::string VersionValue(const std::string& exe, const std::string& key) {
    size_t at = exe.find(Utf16(key));
    if (at == std::string::npos) return "<no key " + key + ">";
    at += Utf16(key).size();
    while (at < exe.size() && exe[at] == '\0') ++at;
    std::string value;
    for (; at + 1 < exe.size() && exe[at] != '\0' && exe[at + 1] == '\0'; at += 2) value += exe[at];
    return value;
}

TEST(CaptureResources, ExecutableCarriesManifestAndVersion) {
    const std::string exe = ReadAll(PixgrabExe());
    ASSERT_FALSE(exe.empty()) << "not built: " << PixgrabExe();
    for (const char* text :
         {"<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>",
          "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, "
          "PerMonitor</dpiAwareness>",
          "level=\"asInvoker\"", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        EXPECT_NE(exe.find(text), std::string::npos) << text;
    EXPECT_NE(exe.find(Utf16("VS_VERSION_INFO")), std::string::npos);
    EXPECT_EQ(VersionValue(exe, "ProductName"), "pixgrab");
    EXPECT_EQ(VersionValue(exe, "FileVersion"), "2.0.0");
    EXPECT_EQ(VersionValue(exe, "ProductVersion"), "2.0.0");
}

}  // namespace
}  // namespace pg::e2e
