// Reads the version block (RT_VERSION) of a Windows executable from its file,
// as Explorer's Details tab shows it, without Windows: the PE headers lead to
// the resource section, its directory to the version resource, and that to
// the fixed versions and the string table.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace pg::release {

struct TPeVersionInfo {
    bool Pe32Plus = false;                     // a 64-bit image (PE32+)
    std::array<uint16_t, 4> FileVersion{};     // VS_FIXEDFILEINFO, most significant first
    std::array<uint16_t, 4> ProductVersion{};
    std::map<std::string, std::string> Strings;  // the first string table, values in UTF-8
};

// Throws std::runtime_error naming what is missing or malformed.
TPeVersionInfo ReadPeVersionInfo(const std::string& path);

}  // namespace pg::release
