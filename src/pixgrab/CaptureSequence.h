// What happens after the arguments are in, when one of them was "-c": the
// target announced, the file name completed, the window raised, the picture
// (or a series of them) taken and delivered, the foreground given back. The
// command line and a request run the same steps (RunCapture); the command
// line adds its own printing around them (CaptureSequence). Both write the
// final file name back into the options, so callers see what was used.
#pragma once

#include <functional>
#include <string>

#include "pixgrab/JsonReport.h"
#include "pixgrab/Options.h"
#include "platform/System.h"

namespace pg {

enum class TOutcome : uint8_t {
    // Every picture asked for was delivered; for a series, it ran to its end
    // or was interrupted after its first picture.
    Delivered,
    // The file name is too long for the system (a part of it longer than
    // its volume takes, or the whole path longer than the longest path), or
    // the directory is: ends without a capture (a message line, and exit 0
    // on a line of the first nine options alone).
    TooLong,
    // Nothing, or not every picture asked for, was captured: a target that is
    // not there, a window that closed or is minimized, a "-dir" that does not
    // exist under "-json", a series without a picture.
    Failed,
};

// What became of a run of the capture sequence.
struct TCaptureOutcome {
    TOutcome Result = TOutcome::Delivered;
    // The line that says why, when not delivered; empty for a series that
    // was stopped before its first picture.
    std::string Error;
    // A series ("-count"): pictures taken, pictures skipped (a moment the
    // screen gave none, or "-active" found no window to take), pictures left
    // out as the same as the last one kept ("-changed"), and whether an
    // interrupt ended it.
    bool Series = false;
    uint32_t Taken = 0;
    uint32_t Skipped = 0;
    uint32_t Unchanged = 0;
    bool Interrupted = false;

    bool Delivered() const { return Result == TOutcome::Delivered; }
};

// Called for each picture as it is delivered, with what its record needs.
using TPictureHandler = std::function<void(const TReportedCapture& capture, TDelivered& delivered)>;
// Called for each picture of a series that was skipped, with the line that says why.
using TSkipHandler = std::function<void(const std::string& why)>;

// The steps every capture takes, from options the arguments or a request
// set: announce the target, complete the file name, activate, wait, take the
// picture or the series, give the foreground back. Message lines go through
// PrintLine (the options' route); each picture goes to onPicture, each one a
// series skipped to onSkipped; failures are returned, not printed. Platform
// and codec errors pass through.
TCaptureOutcome RunCapture(TOptions& options, const TPictureHandler& onPicture, const TSkipHandler& onSkipped = {});

// The command line's capture sequence: RunCapture with each picture's record
// (-json) or base64 line printed on standard output, the failure reported,
// for a series its last line ("Took 3 pictures, skipped 0.") and under
// -json its closing record, then the closing line when it did not fail.
TCaptureOutcome CaptureSequence(TOptions& options);

// The generated file name: date "yyyymmdd" from the first reading, "_", and
// time "hhnnsszzz" from the second (for 31 January 2024 at 13:45:02.123:
// 20240131_134502123).
std::string GeneratedFileName(const TSystemTime& dateReading, const TSystemTime& timeReading);

// Who to write to when a capture looks wrong; set at build time
// (PIXGRAB_SUPPORT_CONTACT) so a redistributor can put their own address.
extern const char* const SupportContact;

}  // namespace pg
