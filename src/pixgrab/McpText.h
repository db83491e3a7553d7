// Text crossing the server's edge. JSON is UTF-8; the options, the titles
// the ANSI calls read and the lines of the program are in the ANSI code
// page, which is UTF-8 only where the manifest's code page is honoured
// (Windows 10 1903 and later). On an older system (1252, 932, ...) each
// text is converted where it crosses, once, from the code page it is in.
#pragma once

#include <string>

namespace pg {

// A JSON string as an option's value, in the ANSI code page. False, with the
// line that says why, when a character has no place in the code page: the
// command line would give it as '?', which names no window, program or file,
// so the call is refused instead of looking for something else.
bool OptionTextFromJson(const std::string& text, std::string& value, std::string& refusal);

// The program's text (a refusal, a failure line with a title or a system
// message in it) as JSON's UTF-8.
std::string JsonTextFromProgram(const std::string& text);

}  // namespace pg
