// A value a caller gave, shown back in a line that refuses it or says it
// found nothing: cut, so that a line stays a line whatever was sent.
#pragma once

#include <string>

namespace pg {

// The most characters of a value a line shows.
constexpr size_t kEchoedCharacters = 80;

// The value as it is when it has at most kEchoedCharacters characters;
// else its first kEchoedCharacters characters (whole UTF-8 characters:
// continuation bytes do not count), "..." and its length:
// "aaaa...aaa... (15000000 characters)".
std::string Echoed(const std::string& value);

// How many UTF-8 characters the text holds: continuation bytes do not count.
size_t Utf8Characters(const std::string& text);

// The UTF-8 text cut to at most bytes bytes, at the end of a whole
// character.
std::string CutUtf8(const std::string& text, size_t bytes);

}  // namespace pg
