// Case folding and whole characters of the program's 8-bit text.
//
// ASCII case folding: only the letters A-Z and a-z change; every other byte,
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

// Appends the character's UTF-8 bytes.
void AppendUtf8(char32_t code, std::string& out);

// The text with its letters in upper case by the simple one-to-one Unicode
// mappings of the common alphabets (ASCII, Latin-1, Latin Extended-A, Greek,
// Cyrillic), which is how file names compare without regard to case; other
// characters, and bytes that are no UTF-8, stay as they are.
std::string SimpleUpperUtf8(const std::string& text);

// The text without the piece of a character that a copy into a buffer of
// fixed size may leave at its end: an incomplete UTF-8 sequence, or the lead
// byte of a double-byte character without its second byte. The text is in
// the ANSI code page (TPlatform::GetACP, IsDBCSLeadByte).
std::string WithoutCutCharacter(std::string text);

}  // namespace pg
