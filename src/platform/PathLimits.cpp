/*
 * Measures UTF-8 paths in UTF-16 units and reports the first kind of limit a path breaks.
 * CheckPathLength walks the parts between separators, measuring each with Utf16Length, and returns
 * a too-long part before it looks at the whole path. Only when every part fits is the total
 * compared with kLongestPath, prefix and room for the neighbouring names included.
 */
#include "PathLimits.h"

namespace pg {

size_t Utf16Length(std::string_view utf8) {
    size_t units = 0;
    for (size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<uint8_t>(utf8[at]);
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        // The bounds test comes first, so a sequence cut off at the end never reads past the view.
        // E2 82 without its third byte counts as two units, one per byte.
        bool whole = length != 0 && at + length <= utf8.size();
        for (size_t k = 1; whole && k < length; ++k) whole = (static_cast<uint8_t>(utf8[at + k]) & 0xC0) == 0x80;
        if (!whole) {
            ++units;
            ++at;
            continue;
        }
        units += length == 4 ? 2 : 1;
        at += length;
    }
    return units;
}

TPathLength CheckPathLength(std::string_view fullPath, uint32_t maxComponent) {
    TPathLength result;
    // The namespace prefix is no part of a name.
    size_t from = 0;
    size_t prefixUnits = 4;  // "\\?\" before a drive
    if (fullPath.substr(0, 8) == "\\\\?\\UNC\\") {
        from = 8;
        prefixUnits = 0;
    } else if (fullPath.substr(0, 4) == "\\\\?\\" || fullPath.substr(0, 4) == "\\\\.\\") {
        from = 4;
        prefixUnits = 0;
    } else if (fullPath.substr(0, 2) == "\\\\") {
        from = 2;
        prefixUnits = 6;  // "\\server" becomes "\\?\UNC\server"
    }
    size_t total = Utf16Length(fullPath) + prefixUnits;
    size_t last = 0;
    // A trailing separator still gives one more, empty part, so last becomes 0 and the full
    // beside-name length is added below.
    for (size_t start = from; start <= fullPath.size();) {
        size_t end = fullPath.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = fullPath.size();
        const size_t units = Utf16Length(fullPath.substr(start, end - start));
        // Of several parts over the limit, the longest is reported.
        if (units > maxComponent && units > result.Length) {
            result.Kind = TPathLength::TKind::LongComponent;
            result.Length = units;
            result.Limit = maxComponent;
        }
        last = units;
        start = end + 1;
    }
    if (result.Kind != TPathLength::TKind::Fits) return result;
    // The temporary file and the backup lie beside the file, and may be the
    // longer names.
    if (last < kBesideNameLength) total += kBesideNameLength - last;
    if (total > kLongestPath) {
        result.Kind = TPathLength::TKind::LongPath;
        result.Length = total;
        result.Limit = kLongestPath;
    }
    return result;
}

}  // namespace pg
