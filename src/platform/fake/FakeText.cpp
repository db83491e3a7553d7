// The fake desktop's ANSI code pages: what MultiByteToWideChar would make of
// the program's 8-bit text on a system older than Windows 10 1903, where the
// manifest's UTF-8 code page is not honoured and the text is in the system's
// own code page.
#include <map>

#include "platform/TextCase.h"
#include "platform/fake/FakePlatform.h"

namespace pg::fake {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Code page 1252 where it differs from Latin-1 (0x80 to 0x9F); the five
// bytes it leaves out map to nothing.
constexpr char32_t kWindows1252[32] = {
    0x20AC, kReplacement, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, kReplacement, 0x017D, kReplacement, kReplacement, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, kReplacement, 0x017E, 0x0178,
};

// The double-byte characters of code page 932 that the tests use.
const std::map<uint16_t, char32_t>& ShiftJisPart() {
    static const std::map<uint16_t, char32_t> table = {
        {0x83B6, 0x03A9},  // Ω
        {0x83D6, 0x03C9},  // ω
        {0x8358, 0x30B9},  // ス
        {0x834E, 0x30AF},  // ク
        {0x8356, 0x30B7},  // シ
        {0x8387, 0x30E7},  // ョ
        {0x89E6, 0x753B},  // 画
        {0x96CA, 0x9762},  // 面
    };
    return table;
}

bool ShiftJisLead(uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

}  // namespace

void TFakePlatform::UseCodePage(uint32_t codePage) {
    CodePage = codePage;
    LeadBytes.clear();
    if (codePage != 932) return;
    for (int byte = 0; byte < 256; ++byte)
        if (ShiftJisLead(static_cast<uint8_t>(byte))) LeadBytes.insert(static_cast<uint8_t>(byte));
}

std::string TFakePlatform::AnsiToUtf8(const std::string& text) {
    Log("AnsiToUtf8(" + text + ")");
    return ConvertAnsi(text);
}

std::string TFakePlatform::ConvertAnsi(const std::string& text) const {
    if (CodePage == kUtf8CodePage) return text;
    std::string out;
    for (size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<uint8_t>(text[at]);
        if (byte < 0x80) {
            out += static_cast<char>(byte);
        } else if (CodePage == 1252) {
            AppendUtf8(byte < 0xA0 ? kWindows1252[byte - 0x80] : char32_t{byte}, out);
        } else if (CodePage == 932 && byte >= 0xA1 && byte <= 0xDF) {
            AppendUtf8(0xFF61 + (byte - 0xA1), out);  // half-width katakana
        } else if (CodePage == 932 && ShiftJisLead(byte) && at + 1 < text.size()) {
            const auto pair = static_cast<uint16_t>(byte << 8 | static_cast<uint8_t>(text[++at]));
            const auto known = ShiftJisPart().find(pair);
            AppendUtf8(known != ShiftJisPart().end() ? known->second : kReplacement, out);
        } else {
            AppendUtf8(kReplacement, out);
        }
    }
    return out;
}

namespace {

// The next character of UTF-8 text and its length; U+FFFD for a byte that
// starts no valid sequence.
char32_t NextCharacter(const std::string& text, size_t at, size_t& length) {
    const auto lead = static_cast<uint8_t>(text[at]);
    length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size()) {
        length = 1;
        return kReplacement;
    }
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<uint8_t>(text[at + k]);
        if ((next & 0xC0) != 0x80) {
            length = 1;
            return kReplacement;
        }
        code = code << 6 | (next & 0x3F);
    }
    return code;
}

}  // namespace

// As WideCharToMultiByte with WC_NO_BEST_FIT_CHARS and "?" for what the code
// page lacks.
bool TFakePlatform::Utf8ToAnsi(const std::string& text, std::string& ansi) {
    Log("Utf8ToAnsi(" + text + ")");
    ansi.clear();
    if (CodePage == kUtf8CodePage) {
        ansi = text;
        return true;
    }
    bool whole = true;
    for (size_t at = 0, length = 0; at < text.size(); at += length) {
        const char32_t code = NextCharacter(text, at, length);
        if (code < 0x80) {
            ansi += static_cast<char>(code);
            continue;
        }
        if (CodePage == 1252) {
            if (code >= 0xA0 && code <= 0xFF) {
                ansi += static_cast<char>(code);
                continue;
            }
            bool found = false;
            for (int k = 0; k < 32 && !found; ++k) {
                if (kWindows1252[k] != code || code == kReplacement) continue;
                ansi += static_cast<char>(0x80 + k);
                found = true;
            }
            if (found) continue;
        } else if (CodePage == 932) {
            if (code >= 0xFF61 && code <= 0xFF9F) {
                ansi += static_cast<char>(0xA1 + (code - 0xFF61));
                continue;
            }
            bool found = false;
            for (const auto& [pair, character] : ShiftJisPart()) {
                if (character != code) continue;
                ansi += static_cast<char>(pair >> 8);
                ansi += static_cast<char>(pair & 0xFF);
                found = true;
                break;
            }
            if (found) continue;
        }
        ansi += '?';
        whole = false;
    }
    return whole;
}

}  // namespace pg::fake
