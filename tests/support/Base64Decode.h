// Reading base64 text back in the tests: a plain decoder, kept apart from the
// program's own encoder so that the two check each other.
#pragma once

#include <cstdint>
#include <string>

namespace pg::support {

inline std::string DecodeBase64(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        bits = (bits << 6) | uint32_t(alphabet.find(c));
        if ((count += 6) >= 8) out += char((bits >> (count -= 8)) & 0xFF);
    }
    return out;
}

}  // namespace pg::support
