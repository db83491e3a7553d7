/*
 * Both counting and cutting rest on one test: a byte whose top two bits are 10 continues a
 * character.
 */
#include "pixgrab/Echo.h"

namespace pg {

std::string Echoed(const std::string& value) {
    size_t characters = 0;
    size_t cut = value.size();
    for (size_t k = 0; k < value.size(); ++k) {
        if ((static_cast<unsigned char>(value[k]) & 0xC0) == 0x80) continue;
        // The 81st character starts here, so 80 stay; counting goes on for the length shown.
        if (characters == kEchoedCharacters) cut = k;
        ++characters;
    }
    if (characters <= kEchoedCharacters) return value;
    return value.substr(0, cut) + "... (" + std::to_string(characters) + " characters)";
}

size_t Utf8Characters(const std::string& text) {
    size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

std::string CutUtf8(const std::string& text, size_t bytes) {
    if (text.size() <= bytes) return text;
    // Steps back while the first dropped byte is a continuation: a two-byte character cut to 1
    // byte vanishes.
    size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

}  // namespace pg
