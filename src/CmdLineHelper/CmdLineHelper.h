// Splits the process's command line into arguments by the Windows rules for
// double quotes and backslashes. Every query scans the raw line again from its
// start; nothing is cached. The first token is the program name and is not
// counted.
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
