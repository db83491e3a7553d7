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

}  // namespace pg
