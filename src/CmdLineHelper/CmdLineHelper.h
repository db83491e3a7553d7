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

// Position 1 is the first argument; past the last one the answer is empty.
// Index 0 or below gives our exe's full path from the module rather than the
// first token, which may be a relative or quoted name.
std::string ParamStrEx(int32_t index);

}  // namespace pg
