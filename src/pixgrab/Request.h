// One capture asked for by a program rather than typed on a command line: a
// long-running caller (a server taking one request after another) builds it
// from fresh options and a fresh window list, applies options through the
// same rows as the argument loop, and gets the outcome, the record and the
// encoded picture back instead of having them printed. Nothing of a request
// reaches standard output; its message lines go to the sink it was given.
//
//   TRequest request([](const std::string& line) { /* log it, or drop it */ });
//   std::string refusal;
//   if (!request.Apply("-w", "Calculator", refusal) || !request.Apply("-maxsize", "1568", refusal))
//       return Refuse(refusal);                      // exit code 2's case
//   const TRequestResult result = request.Capture();
//   if (!result.Delivered()) return Fail(result.Error);   // result.ExitCode is 1 (or 2)
//   Send(result.Mime, result.Base64, result.Record);      // record without the data
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "pixgrab/CaptureSequence.h"
#include "pixgrab/JsonReport.h"
#include "pixgrab/Options.h"
#include "utils/WindowList.h"

namespace pg {

// What became of a request.
struct TRequestResult {
    // ExitDelivered, ExitFailed or ExitRefused: what a command line asking
    // for the same picture would have ended with.
    int ExitCode = ExitDelivered;
    std::string Error;   // the line that says why, when not delivered
    TJson Record;        // the picture's record (CaptureRecord), without its data; null when not delivered
    std::string Base64;  // the encoded picture as base64 text
    std::string Mime;    // its media type ("image/png")

    bool Delivered() const { return ExitCode == ExitDelivered; }
};

class TRequest {
public:
    // Fresh options for one picture of the whole screen as base64 text in the
    // default format: a target that is not there fails (never the whole
    // screen instead), a value an option cannot take is refused. Message
    // lines go to lines; without one they are dropped. The capture checks
    // the calling thread's CurrentCancelToken (platform/Cancel.h) where it
    // waits, and stops there with ECancelled once it is set.
    explicit TRequest(std::function<void(const std::string&)> lines = {});
    TRequest(const TRequest&) = delete;
    TRequest& operator=(const TRequest&) = delete;

    // Applies one option as the command line would: name as the command line
    // spells it ("-w", "-rect", "-maxsize", "-ff", "-settle"), value for an option that
    // takes one. False, with the line that says why in refusal, for a name
    // that is no option, one that would send something elsewhere than back
    // to the caller (a list, a file, the clipboard, a series), or a value the
    // option does not take. Lookups happen now, as on the command line.
    bool Apply(std::string_view name, const std::string& value, std::string& refusal);

    // Takes the picture: activation, delay, capture and encoding as a command
    // line's "-c -tf -base64" would. Platform and codec errors pass through.
    TRequestResult Capture();

    TOptions& Options() { return options_; }

private:
    TOptions options_;
    TWindowList windows_;
    TRun run_{options_, windows_};
};

}  // namespace pg
