// How long a file's path may be on Windows, counted as the system counts it:
// in UTF-16 code units, each part of the path against its volume's limit
// (GetVolumeInformationW's maximum component length, commonly 255) and the
// whole path against the 32,767 units the wide-character calls take in the
// "\\?\" form. A path of MAX_PATH units or more goes to those calls in that
// form, which the system takes whether or not it lets the program use long
// paths otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pg {

// The longest path the wide-character file calls take, "\\?\" included and
// the terminating NUL not.
constexpr size_t kLongestPath = 32767;
// Windows' MAX_PATH: a path this long or longer (with its NUL more than
// MAX_PATH) is given in the "\\?\" form.
constexpr size_t kShortPathLimit = 260;
// The bytes a buffer needs for the longest path in the program's 8-bit text
// with its NUL: a UTF-16 unit is at most three bytes of UTF-8, and a
// double-byte code page takes two for a unit.
constexpr size_t kLongestPathBytes = 3 * kLongestPath + 1;
// What a part of a path may hold when the volume does not say.
constexpr uint32_t kCommonComponentLimit = 255;
// The longest name the safe writer puts beside a file ("~pgXXXX.tmp",
// "~pgXXXX.bak"): a path must leave room for it in its directory.
constexpr size_t kBesideNameLength = 11;

// UTF-16 code units of UTF-8 text: one for a character of the basic plane,
// two for one beyond it; a byte that starts no valid sequence counts as one
// (it becomes U+FFFD).
size_t Utf16Length(std::string_view utf8);

// The "\\?\" form of a full path (as GetFullPathNameW gives it) when it is
// kShortPathLimit units or longer: "C:\a" becomes "\\?\C:\a",
// "\\server\share\a" "\\?\UNC\server\share\a". A path already in the "\\?\"
// or the device ("\\.\") namespace, and a shorter one, stays as it is.
template <typename TString>
TString LongPathForm(const TString& full) {
    using TChar = typename TString::value_type;
    const auto starts = [&full](const char* prefix) {
        size_t k = 0;
        for (; prefix[k] != '\0'; ++k)
            if (k >= full.size() || full[k] != static_cast<TChar>(prefix[k])) return false;
        return true;
    };
    if (full.size() < kShortPathLimit || starts("\\\\?\\") || starts("\\\\.\\")) return full;
    const bool unc = starts("\\\\");
    TString result;
    for (const char* p = unc ? "\\\\?\\UNC\\" : "\\\\?\\"; *p != '\0'; ++p) result.push_back(static_cast<TChar>(*p));
    result.append(full, unc ? 2 : 0, TString::npos);
    return result;
}

// What keeps a file of that path from being made, if anything.
struct TPathLength {
    enum class TKind : uint8_t {
        Fits,
        LongComponent,  // a part is longer than the volume takes
        LongPath,       // the whole, in the "\\?\" form, is longer than kLongestPath
    };
    TKind Kind = TKind::Fits;
    size_t Length = 0;  // of the longest part, or of the whole path
    size_t Limit = 0;   // what the volume or the system takes
    bool Fits() const { return Kind == TKind::Fits; }
};

// Checks a full path in UTF-8 (as GetFullPathName gives it; both slashes
// separate its parts) for a file the safe writer makes: every part at most
// maxComponent units, and the path in the "\\?\" form at most kLongestPath
// units also with the writer's temporary and backup names in its directory.
TPathLength CheckPathLength(std::string_view fullPath, uint32_t maxComponent);

}  // namespace pg
