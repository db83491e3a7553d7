// ASCII case folding. Only the letters A-Z and a-z change; every other byte,
// including the upper half of a code page, stays as it is, whatever the C
// locale says. Option values, extensions and the fake file system all fold
// case this way, so they agree on what counts as the same name.
#pragma once

#include <string>

namespace pg {

std::string LowerAscii(std::string text);
std::string UpperAscii(std::string text);

// LowerAscii for text in the ANSI code page of a double-byte system
// (Chinese, Japanese, Korean): the second byte of a two-byte character can be
// a letter A-Z and stays as it is, so a name never turns into another one.
// The platform's IsDBCSLeadByte tells the two-byte characters.
std::string LowerAsciiInCodePage(std::string text);

}  // namespace pg
