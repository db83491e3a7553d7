// The last stage of a run that asked for a capture: announces the target,
// completes the output file name (generated name, format, extension,
// directory, length limit), activates the target when asked, captures, gives
// the foreground back and prints the closing line.
#pragma once

#include <string>

#include "pixgrab/Driver.h"
#include "platform/System.h"

namespace pg {

// Returns false when the target window closed before the capture: nothing was
// captured, standard error got "Window closed before the capture" and the
// closing line was not printed. True for every other end.
bool CaptureSequence(TOptions& options);

// The generated file name: date "yyyymmdd" from the first reading, "_", and
// time "hhnnsszzz" from the second (for 31 January 2024 at 13:45:02.123:
// 20240131_134502123).
std::string GeneratedFileName(const TSystemTime& dateReading, const TSystemTime& timeReading);

// The contact printed at the end of the closing line (a build setting).
extern const char* const SupportContact;

// The longest full file name accepted, in bytes.
constexpr size_t MaxFileNameLength = 255;

}  // namespace pg
