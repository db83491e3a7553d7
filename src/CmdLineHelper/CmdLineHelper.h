// Our own argument splitter over the raw command line, instead of the C
// runtime's argv: the runtime's rules for quotes and backslashes have changed
// between versions, and we want the same split whatever runtime the exe was
// linked with. It keeps no state, so tests can swap the command line freely;
// the lines are short enough that scanning again per query costs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pg {

// Scans one token from cursor and leaves cursor just behind it. destination,
// when given, receives the token's text (no NUL); length, when given, is set to
// 0 first and then to the number of bytes of the text. Returns false when cursor
// is null or only whitespace (bytes 1 to 32) remains; cursor then stands on the NUL.
bool NextToken(const char*& cursor, char* destination, size_t* length);

// Number of tokens after the program name.
int32_t ParamCountEx();

// index >= 1: the token at that position after the program name, or empty when
// there are fewer. index <= 0: the full path of the program's own file.
std::string ParamStrEx(int32_t index);

}  // namespace pg
