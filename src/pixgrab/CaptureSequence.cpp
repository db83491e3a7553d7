#include "pixgrab/CaptureSequence.h"

#include <cstdio>

#include "pixgrab/JsonReport.h"
#include "platform/Exception.h"
#include "platform/Interrupt.h"
#include "platform/PhaseTiming.h"
#include "platform/SafeFile.h"
#include "utils/Activate.h"
#include "utils/Capture.h"

#ifndef PIXGRAB_SUPPORT_CONTACT
#define PIXGRAB_SUPPORT_CONTACT ""
#endif

namespace pg {

const char* const SupportContact = PIXGRAB_SUPPORT_CONTACT;

namespace {

// Zero-padded decimal of at least the given number of digits.
std::string Digits(unsigned value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*u", width, value);
    return text;
}

// Not a line for -silent to hide: the run failed, as an escaping error would,
// and a script has to learn of it; with "-json" the object says it too.
void ReportFailure(const TOptions& options, const std::string& line) {
    const std::string text = line + "\r\n";
    Platform().WriteStdErr(text.data(), text.size());
    if (options.Json) PrintFailure(options, line);
}

// True for a name that holds '?' or '*', which no Windows file or directory
// name may hold; a character of the command line that the ANSI code page
// lacks comes as '?'. The "\\?\" that starts a long path does not count.
bool HoldsWildcard(const std::string& name) {
    const size_t from = name.compare(0, 4, "\\\\?\\") == 0 ? 4 : 0;
    return name.find_first_of("?*", from) != std::string::npos;
}

}  // namespace

std::string GeneratedFileName(const TSystemTime& dateReading, const TSystemTime& timeReading) {
    return Digits(dateReading.Year, 4) + Digits(dateReading.Month, 2) + Digits(dateReading.Day, 2) + "_" +
           Digits(timeReading.Hour, 2) + Digits(timeReading.Minute, 2) + Digits(timeReading.Second, 2) +
           Digits(timeReading.Milliseconds, 3);
}

namespace {

TDestination DestinationOf(const TOptions& options) {
    if (!options.ToFile) return TDestination::Clipboard;
    if (options.Base64) return TDestination::Base64;
    return options.FileName == StdOutFileName ? TDestination::StandardOutput : TDestination::File;
}

// The generated name, from two readings of the clock: the date first, then
// the time of day.
std::string NameFromClock() {
    TPlatform& system = Platform();
    const TSystemTime dateReading = system.GetLocalTime();
    const TSystemTime timeReading = system.GetLocalTime();
    return GeneratedFileName(dateReading, timeReading);
}

// What the options settled on to capture.
TCaptureTarget TargetOf(const TOptions& options) {
    TCaptureTarget target;
    target.Window = options.TargetKind == TTargetKind::Rectangle ? 0 : options.TargetWindow;
    target.Rect = options.TargetRect;
    target.ClientArea = options.ClientArea && options.WindowFound;
    target.DrawItself = options.DrawItself;
    target.Cursor = options.DrawCursor;
    return target;
}

// Takes one picture and delivers it; with "-json" prints its object, and a
// base64 picture without "-json" as its line. directoryPrefix: what stands
// before the announced name in output.FileName. Anything but Captured when
// there was nothing to capture.
TCaptureResult TakePicture(const TOptions& options, const TPictureOutput& output, const std::string& directoryPrefix) {
    TDrawItself drawItself{[&options] { PrintLine(options, "Window could not draw itself, captured from the screen."); }};
    TDelivered delivered;
    PG_PHASE("capture sequence before the copy");
    const TCaptureResult result = Capture(TargetOf(options), output, delivered, drawItself);
    PG_PHASE("capture returned");
    if (result != TCaptureResult::Captured) return result;
    const bool toFile = output.Destination == TDestination::File;
    // Another program took the announced name between then and the move.
    if (toFile && !delivered.Written.empty() && delivered.Written != output.FileName)
        PrintLine(options, "Will write to file " + delivered.Written.substr(directoryPrefix.size()));
    if (!delivered.KeptEarlier.empty()) PrintLine(options, "The earlier file is kept as " + delivered.KeptEarlier);
    const bool base64 = output.Destination == TDestination::Base64;
    if (options.Json) {
        TReportedCapture capture;
        if (toFile) capture.File = delivered.Written.empty() ? output.FileName : delivered.Written;
        if (output.Destination != TDestination::Clipboard) capture.Format = output.Format;
        WriteCaptureJson(capture, delivered, base64);
    } else if (base64) {
        TPlatform& system = Platform();
        system.WriteStdOut(delivered.Base64.data(), delivered.Base64.size());
        system.WriteStdOut("\r\n", 2);
    }
    return TCaptureResult::Captured;
}

// "-every" with "-count": the pictures, each named when it is taken (with
// "-fn NAME" NAME_000001 on, else by the clock, never replacing a file), until
// the count is reached, a name is too long, or Ctrl+C or the closing of the
// console asks to stop; that request waits for the picture being taken and
// ends the run before the next one. Anything but Captured when a picture
// found nothing to capture.
TCaptureResult TakeSeries(TOptions& options, TPictureOutput& output, const std::string& baseName) {
    TPlatform& system = Platform();
    const TDeferInterrupts defer;
    TCaptureResult result = TCaptureResult::Captured;
    uint32_t taken = 0;
    uint32_t start = system.GetTickCount();
    const std::string directoryPrefix = options.Directory.empty() ? std::string() : options.Directory + "\\";
    while (taken < options.Count) {
        if (taken > 0) {
            // The next picture starts the interval after the start of the
            // last one, or at once when that one took longer.
            const uint32_t elapsed = system.GetTickCount() - start;
            const bool early = elapsed < options.EveryMilliseconds;
            if (early ? system.WaitUnlessInterrupted(options.EveryMilliseconds - elapsed) : InterruptRequested())
                break;
            start = early ? start + options.EveryMilliseconds : system.GetTickCount();
        }
        if (output.Destination == TDestination::File) {
            const bool generated = baseName.empty();
            const std::string name = generated ? NameFromClock() : baseName + "_" + Digits(taken + 1, 6);
            options.FileName = name + "." + options.FileFormat;
            if (generated) options.FileName = FirstFreeName(directoryPrefix + options.FileName).substr(directoryPrefix.size());
            output.Existing = generated ? TExistingFile::Keep : TExistingFile::Replace;
            PrintLine(options, "Will write to file " + options.FileName);
            options.FileName = directoryPrefix + options.FileName;
            if (options.FileName.size() > MaxFileNameLength) {
                PrintFailure(options, "Whoho, filename is too long, terminating.");
                break;
            }
            output.FileName = options.FileName;
        }
        result = TakePicture(options, output, directoryPrefix);
        if (result != TCaptureResult::Captured) break;
        ++taken;
    }
    // The request to stop is answered.
    ForgetInterrupt();
    PrintLine(options, "Took " + std::to_string(taken) + (taken == 1 ? " picture." : " pictures."));
    return result;
}

}  // namespace

bool CaptureSequence(TOptions& options) {
    TPlatform& system = Platform();

    if (options.TargetKind == TTargetKind::Missing) {
        ReportFailure(options, options.TargetLine);
        return false;
    }
    if (options.TargetKind == TTargetKind::Rectangle) {
        PrintLine(options, options.TargetLine);
    } else if (options.WindowFound) {
        PrintLine(options, "Will capture window \"" + options.WindowName + "\"");
        if (options.ClientArea) PrintLine(options, "Will capture the client area");
    } else {
        PrintLine(options, "Will capture all screen.");
    }

    const TDestination destination = DestinationOf(options);
    const bool toFile = destination == TDestination::File;
    // Several pictures are named one by one as they are taken.
    const bool repeated = options.Count > 0;
    const std::string baseName = options.FileName;
    const bool generated = options.FileName.empty() && !repeated && destination != TDestination::Base64;
    if (generated) options.FileName = NameFromClock();

    if (options.FileFormat != "png" && options.FileFormat != "bmp") {
        PrintLine(options, "Will use png file type.");
        options.FileFormat = "png";
    }

    const bool directoryExists = !options.Directory.empty() && system.DirectoryExists(options.Directory);
    const std::string directoryPrefix = directoryExists ? options.Directory + "\\" : std::string();
    if (!toFile && destination != TDestination::Clipboard) {
        PrintLine(options, destination == TDestination::Base64 ? "Will write base64 to standard output."
                                                                 : "Will write to standard output.");
        if (!options.Directory.empty()) {
            PrintLine(options, "Will not use directory " + options.Directory + ": the picture goes to standard output.");
            options.Directory.clear();
        }
    } else if (!repeated) {
        // Also after a name given with its own extension: shot.png becomes shot.png.png.
        options.FileName += "." + options.FileFormat;
        // A made-up name never replaces a file (two runs within one tick of
        // the clock make the same one): the first free numbered form is announced.
        if (generated && toFile)
            options.FileName = FirstFreeName(directoryPrefix + options.FileName).substr(directoryPrefix.size());
        if (options.ToFile) PrintLine(options, "Will write to file " + options.FileName);
    }

    if (!options.Directory.empty()) {
        if (directoryExists) {
            PrintLine(options, "Will use directory " + options.Directory);
            if (!repeated) options.FileName = directoryPrefix + options.FileName;
        } else if (options.ToFile && HoldsWildcard(options.Directory)) {
            // No directory can have such a name; in the current directory the
            // picture would land where it was not asked to go.
            throw EFCreateError("Cannot create file \"" + options.Directory + "\\" + options.FileName +
                                "\". The directory name holds a character outside the system's code page (shown as "
                                "?) or a wildcard.");
        } else {
            PrintLine(options, "Whoho, directory does not exist " + options.Directory);
            PrintLine(options, "Will use current directory.");
            options.Directory.clear();
        }
    }

    if (!repeated && options.FileName.size() > MaxFileNameLength) {
        PrintFailure(options, "Whoho, filename is too long, terminating.");
        return true;
    }

    const bool activate = options.ActivateTarget && options.WindowFound;
    if (activate) {
        options.PreviousForeground = system.GetForegroundWindow();
        ActivateWindow(options.TargetWindow);
    }

    // The wait comes after the activation, so a raised window has time to
    // finish drawing, and a menu opened by hand time to open.
    if (options.DelayMilliseconds > 0) system.Sleep(options.DelayMilliseconds);

    TPictureOutput output;
    output.Destination = destination;
    output.Format = options.FileFormat;
    output.FileName = options.FileName;
    output.Scale = options.Scale;
    output.MaxSize = options.MaxSize;
    output.Small = options.Small;
    if (generated) output.Existing = TExistingFile::Keep;

    const TCaptureResult result = repeated ? TakeSeries(options, output, baseName)
                                           : TakePicture(options, output, directoryPrefix);

    if (activate) ActivateWindow(options.PreviousForeground);

    if (result != TCaptureResult::Captured) {
        ReportFailure(options, result == TCaptureResult::WindowMinimized   ? "Window is minimized, nothing of it is on the screen"
                               : result == TCaptureResult::WindowProtected ? "Window is protected from screen capture, nothing of it was captured"
                                                                           : "Window closed before the capture");
        return false;
    }
    PrintLine(options, std::string("Seems everything ok ? if not - contact ") + SupportContact);
    return true;
}

}  // namespace pg
