#include "TextCase.h"

#include "System.h"

namespace pg {

std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string LowerAsciiInCodePage(std::string text) {
    TPlatform& system = Platform();
    for (size_t k = 0; k < text.size(); ++k) {
        const auto byte = static_cast<uint8_t>(text[k]);
        if (system.IsDBCSLeadByte(byte))
            ++k;  // over the trail byte
        else if (byte >= 'A' && byte <= 'Z')
            text[k] = static_cast<char>(byte - 'A' + 'a');
    }
    return text;
}

std::string UpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

namespace {

// One character of UTF-8 text: its code point and how many bytes it takes;
// a byte that starts no valid sequence counts as a character of its own
// (code point -1), so such text passes through unchanged.
struct TDecoded {
    int32_t Code;
    size_t Length;
};

TDecoded Decode(const std::string& text, size_t at) {
    const auto byte = static_cast<uint8_t>(text[at]);
    if (byte < 0x80) return {byte, 1};
    const size_t length = byte >= 0xF0 && byte < 0xF8 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 && byte < 0xE0 ? 2 : 0;
    if (length == 0 || at + length > text.size()) return {-1, 1};
    int32_t code = byte & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<uint8_t>(text[at + k]);
        if ((next & 0xC0) != 0x80) return {-1, 1};
        code = (code << 6) | (next & 0x3F);
    }
    return {code, length};
}

int32_t SimpleUpper(int32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
    if (c == 0xFF) return 0x178;
    // Latin Extended-A: upper and lower case alternate, the capital first
    // except in the two runs that start with an odd code.
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return c % 2 == 1 ? c - 1 : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 0 ? c - 1 : c;
    if (c == 0x3C2) return 0x3A3;  // final sigma
    if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB)) return c - 0x20;
    if (c == 0x3AC) return 0x386;
    if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    return c;
}

}  // namespace

void AppendUtf8(char32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string SimpleUpperUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const TDecoded character = Decode(text, at);
        if (character.Code < 0)
            out += text[at];
        else
            AppendUtf8(static_cast<char32_t>(SimpleUpper(character.Code)), out);
        at += character.Length;
    }
    return out;
}

std::string WithoutCutCharacter(std::string text) {
    TPlatform& system = Platform();
    if (system.GetACP() == kUtf8CodePage) {
        // Back over the continuation bytes to the byte that starts the last character.
        size_t start = text.size();
        while (start > 0 && text.size() - start < 4 && (static_cast<uint8_t>(text[start - 1]) & 0xC0) == 0x80) --start;
        if (start == 0) return text;
        const auto lead = static_cast<uint8_t>(text[start - 1]);
        const size_t wanted = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (wanted > 1 && text.size() - (start - 1) < wanted) text.resize(start - 1);
        return text;
    }
    // A second byte can look like a lead byte, so the characters are counted from the start.
    for (size_t at = 0; at < text.size(); ++at) {
        if (!system.IsDBCSLeadByte(static_cast<uint8_t>(text[at]))) continue;
        if (at + 1 == text.size()) {
            text.resize(at);
            break;
        }
        ++at;
    }
    return text;
}

}  // namespace pg
