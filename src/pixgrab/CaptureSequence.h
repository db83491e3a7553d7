// What happens after the arguments are in, when one of them was "-c". It is
// apart from the driver so the tests can hand it a prepared TOptions and
// check the name it settles on and the lines it prints, without going
// through a command line. It writes the final file name back into the
// options, so callers see what was actually used.
#pragma once

#include <string>

#include "pixgrab/Driver.h"
#include "platform/System.h"

namespace pg {

// Returns false when the target is not there (standard error gets the line
// the target options left, and nothing else is printed) or when the target
// window closed before the capture (standard error gets "Window closed before
// the capture" and the closing line is not printed): either way nothing was
// captured. True for every other end.
bool CaptureSequence(TOptions& options);

// The generated file name: date "yyyymmdd" from the first reading, "_", and
// time "hhnnsszzz" from the second (for 31 January 2024 at 13:45:02.123:
// 20240131_134502123).
std::string GeneratedFileName(const TSystemTime& dateReading, const TSystemTime& timeReading);

// Who to write to when a capture looks wrong; set at build time
// (PIXGRAB_SUPPORT_CONTACT) so a redistributor can put their own address.
extern const char* const SupportContact;

// The longest full file name accepted, in bytes.
constexpr size_t MaxFileNameLength = 255;

}  // namespace pg
