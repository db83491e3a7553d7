// Writing text to a console window. A console takes UTF-16 text
// (WriteConsoleW), and not in any amount: a large write can fail with
// ERROR_NOT_ENOUGH_MEMORY, and a write may take only part of what it was
// given. So the text goes in pieces of at most kConsolePiece units, a
// surrogate pair never split between two of them, each piece written until
// all of it is taken. The rule is here, apart from the system call, so that
// every console write of the program follows it.
#pragma once

#include <cstddef>
#include <functional>

namespace pg {

constexpr size_t kConsolePiece = 16 * 1024;

// One call of the console: writes at most length units of text and says how
// many it took (written); false when it failed.
using TConsoleWrite = std::function<bool(const char16_t* text, size_t length, size_t& written)>;

// How many units of text, from its start, make the next piece: at most
// limit, one less when the piece would end between the two halves of a
// surrogate pair (unless that pair is all there is room for).
size_t ConsolePieceLength(const char16_t* text, size_t length, size_t limit = kConsolePiece);

// Writes all of the text through write, piece by piece, again from where a
// partial write stopped. A piece the console refuses is tried again in
// halves, down to 64 units, since the console's own buffer is what may be
// short; false when it still fails, or takes nothing of a piece.
bool WriteConsoleText(const char16_t* text, size_t length, const TConsoleWrite& write);

}  // namespace pg
