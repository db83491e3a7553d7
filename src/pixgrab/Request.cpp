/*
 * Runs one capture for a calling program. The constructor fixes the settings that bring the
 * picture and the lines back to the caller, Apply changes them through the option rows, and
 * Capture checks the combination, runs the sequence and packs the outcome. All three work on the
 * one options_ record, so an option counts only when it is applied before Capture.
 */
#include "pixgrab/Request.h"

#include "pixgrab/Echo.h"
#include "pixgrab/OptionTable.h"

namespace pg {

namespace {

// Options that would send something elsewhere than back to the caller, or
// take more than one picture.
constexpr std::string_view kNotForRequests[] = {"-l", "-lj", "-lm", "-fn", "-dir", "-every", "-count", "-changed"};

}  // namespace

TRequest::TRequest(std::function<void(const std::string&)> lines) {
    options_.TargetWindow = Platform().GetDesktopWindow();
    options_.CaptureRequested = true;
    options_.ToFile = true;
    options_.Base64 = true;
    options_.ExitCodesTell = true;
    options_.NoSubstitute = true;
    options_.Messages = TMessageRoute::Sink;
    options_.LineSink = std::move(lines);
    // A server's call that is given up stops the capture where it waits.
    options_.Cancel = CurrentCancelToken();
}

bool TRequest::Apply(std::string_view name, const std::string& value, std::string& refusal) {
    for (std::string_view refused : kNotForRequests) {
        if (name == refused) {
            refusal = std::string(name) + " does not apply here: a request takes one picture and hands it back";
            return false;
        }
    }
    const TOptionRow* option = FindOption(name);
    if (option == nullptr) {
        refusal = "Unknown argument " + Echoed(std::string(name));
        return false;
    }
    // A value given to an option that takes none is dropped, not refused: the row then gets an
    // empty string.
    return ApplyOption(run_, *option, option->Value.empty() ? std::string() : value, refusal);
}

TRequestResult TRequest::Capture() {
    TRequestResult result;
    if (const std::string refusal = RefusedCombination(options_); !refusal.empty()) {
        result.ExitCode = ExitRefused;
        result.Error = refusal;
        return result;
    }
    // The record is made before the base64 text is moved out, so CaptureRecord still sees
    // delivered whole.
    const TPictureHandler keep = [&result](const TReportedCapture& capture, TDelivered& delivered) {
        result.Record = CaptureRecord(capture, delivered);
        result.Base64 = std::move(delivered.Base64);
        if (capture.Format != nullptr) result.Mime = capture.Format->Mime;
    };
    const TCaptureOutcome outcome = RunCapture(options_, keep);
    if (!outcome.Delivered()) {
        // The handler may have filled result before the run failed, so it starts afresh and
        // carries no picture.
        result = TRequestResult{};
        result.ExitCode = ExitFailed;
        result.Error = outcome.Error;
    }
    return result;
}

}  // namespace pg
