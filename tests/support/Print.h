// Readable parameters in test names and failure messages: GoogleTest prints a
// parameter it knows nothing about as raw bytes, so each table's case type
// gets a PrintTo built from these.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace pg::support {

// The text in double quotes, with quotes, backslashes and bytes outside
// printable ASCII written as C escapes.
inline std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// {"a", "b"}
inline std::string QuotedList(const std::vector<std::string>& items) {
    std::string out = "{";
    for (size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : ", ") + Quoted(items[i]);
    return out + "}";
}

// A case's description as a test name, which takes letters, digits and '_'
// only: the letters and digits kept, everything else '_'.
inline std::string CaseName(std::string_view what) {
    std::string name;
    for (const char c : what) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name += kept ? c : '_';
    }
    return name;
}

}  // namespace pg::support
