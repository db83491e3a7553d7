#include "pixgrab/CaptureSequence.h"

#include <cstdio>

#include "pixgrab/JsonReport.h"
#include "platform/PhaseTiming.h"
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

// Takes one picture and delivers it; with "-json" prints its object, and a
// base64 picture without "-json" as its line. Anything but Captured when
// there was nothing to capture.
TCaptureResult TakePicture(const TOptions& options, const TPictureOutput& output) {
    TDrawItself drawItself{[&options] { PrintLine(options, "Window could not draw itself, captured from the screen."); }};
    TDelivered delivered;
    PG_PHASE("capture sequence before the copy");
    const TCaptureResult result =
        CaptureWindow(options.TargetWindow, output, delivered, options.DrawItself ? &drawItself : nullptr);
    PG_PHASE("capture returned");
    if (result != TCaptureResult::Captured) return result;
    const bool base64 = output.Destination == TDestination::Base64;
    if (options.Json) {
        TReportedCapture capture;
        if (output.Destination == TDestination::File) capture.File = output.FileName;
        if (output.Destination != TDestination::Clipboard) capture.Format = output.Format;
        if (options.WindowFound) capture.Window = options.TargetWindow;
        WriteCaptureJson(capture, delivered, base64);
    } else if (base64) {
        TPlatform& system = Platform();
        system.WriteStdOut(delivered.Base64.data(), delivered.Base64.size());
        system.WriteStdOut("\r\n", 2);
    }
    return TCaptureResult::Captured;
}

// "-every" with "-count": the pictures, each named when it is taken (with
// "-fn NAME" NAME_000001 on, else by the clock), until the count is reached,
// a name is too long, or Ctrl+C or the closing of the console asks to stop;
// that request waits for the picture being taken and ends the run before the
// next one. Anything but Captured when a picture found nothing to capture.
TCaptureResult TakeSeries(TOptions& options, TPictureOutput& output, const std::string& baseName) {
    TPlatform& system = Platform();
    system.DeferInterrupts();
    TCaptureResult result = TCaptureResult::Captured;
    uint32_t taken = 0;
    uint32_t start = system.GetTickCount();
    while (taken < options.Count) {
        if (taken > 0) {
            // The next picture starts the interval after the start of the
            // last one, or at once when that one took longer.
            const uint32_t elapsed = system.GetTickCount() - start;
            const bool early = elapsed < options.EveryMilliseconds;
            if (early ? system.WaitUnlessInterrupted(options.EveryMilliseconds - elapsed) : system.InterruptRequested())
                break;
            start = early ? start + options.EveryMilliseconds : system.GetTickCount();
        }
        if (output.Destination == TDestination::File) {
            const std::string name = baseName.empty() ? NameFromClock() : baseName + "_" + Digits(taken + 1, 6);
            options.FileName = name + "." + options.FileFormat;
            if (!options.Directory.empty()) options.FileName = options.Directory + "\\" + options.FileName;
            PrintLine(options, "Will write to file " + options.FileName);
            if (options.FileName.size() > MaxFileNameLength) {
                PrintFailure(options, "Whoho, filename is too long, terminating.");
                break;
            }
            output.FileName = options.FileName;
        }
        result = TakePicture(options, output);
        if (result != TCaptureResult::Captured) break;
        ++taken;
    }
    PrintLine(options, "Took " + std::to_string(taken) + (taken == 1 ? " picture." : " pictures."));
    return result;
}

}  // namespace

bool CaptureSequence(TOptions& options) {
    TPlatform& system = Platform();

    if (options.WindowFound)
        PrintLine(options, "Will capture window \"" + options.WindowName + "\"");
    else
        PrintLine(options, "Will capture all screen.");

    const TDestination destination = DestinationOf(options);
    const bool toFile = destination == TDestination::File;
    // Several pictures are named one by one as they are taken.
    const bool repeated = options.Count > 0;
    const std::string baseName = options.FileName;
    if (options.FileName.empty() && !repeated && destination != TDestination::Base64)
        options.FileName = NameFromClock();

    if (options.FileFormat != "png" && options.FileFormat != "bmp") {
        PrintLine(options, "Will use png file type.");
        options.FileFormat = "png";
    }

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
        if (options.ToFile) PrintLine(options, "Will write to file " + options.FileName);
    }

    if (!options.Directory.empty()) {
        if (system.DirectoryExists(options.Directory)) {
            PrintLine(options, "Will use directory " + options.Directory);
            if (!repeated) options.FileName = options.Directory + "\\" + options.FileName;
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

    const TCaptureResult result = repeated ? TakeSeries(options, output, baseName) : TakePicture(options, output);

    if (activate) ActivateWindow(options.PreviousForeground);

    if (result != TCaptureResult::Captured) {
        // Not a message for -silent to hide: the run failed, as an escaping
        // error would, and a script has to learn of it.
        const std::string line = result == TCaptureResult::WindowMinimized
                                     ? "Window is minimized, nothing of it is on the screen"
                                     : "Window closed before the capture";
        system.WriteStdErr(line.data(), line.size());
        system.WriteStdErr("\r\n", 2);
        if (options.Json) PrintFailure(options, line);
        return false;
    }
    PrintLine(options, std::string("Seems everything ok ? if not - contact ") + SupportContact);
    return true;
}

}  // namespace pg
