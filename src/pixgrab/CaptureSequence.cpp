#include "pixgrab/CaptureSequence.h"

#include <cstdio>

#include "platform/Exception.h"
#include "platform/SafeFile.h"
#include "utils/Activate.h"
#include "platform/PhaseTiming.h"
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
// and a script has to learn of it.
void ReportFailure(const std::string& line) {
    const std::string text = line + "\r\n";
    Platform().WriteStdErr(text.data(), text.size());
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

bool CaptureSequence(TOptions& options) {
    TPlatform& system = Platform();

    if (options.TargetKind == TTargetKind::Missing) {
        ReportFailure(options.TargetLine);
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

    const bool generated = options.FileName.empty();
    if (generated) {
        // Two readings of the clock: the date first, then the time of day.
        const TSystemTime dateReading = system.GetLocalTime();
        const TSystemTime timeReading = system.GetLocalTime();
        options.FileName = GeneratedFileName(dateReading, timeReading);
    }

    if (options.FileFormat != "png" && options.FileFormat != "bmp") {
        PrintLine(options, "Will use png file type.");
        options.FileFormat = "png";
    }

    // Also after a name given with its own extension: shot.png becomes shot.png.png.
    options.FileName += "." + options.FileFormat;

    const bool directoryExists = !options.Directory.empty() && system.DirectoryExists(options.Directory);
    const std::string directoryPrefix = directoryExists ? options.Directory + "\\" : std::string();
    // A made-up name never replaces a file (two runs within one tick of the
    // clock make the same one): the first free numbered form is announced.
    if (generated && options.ToFile)
        options.FileName = FirstFreeName(directoryPrefix + options.FileName).substr(directoryPrefix.size());

    if (options.ToFile) PrintLine(options, "Will write to file " + options.FileName);

    if (!options.Directory.empty()) {
        if (directoryExists) {
            PrintLine(options, "Will use directory " + options.Directory);
            options.FileName = directoryPrefix + options.FileName;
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

    if (options.FileName.size() > MaxFileNameLength) {
        PrintLine(options, "Whoho, filename is too long, terminating.");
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

    TCaptureTarget target;
    target.Window = options.TargetKind == TTargetKind::Rectangle ? 0 : options.TargetWindow;
    target.Rect = options.TargetRect;
    target.ClientArea = options.ClientArea && options.WindowFound;
    target.DrawItself = options.DrawItself;
    target.Cursor = options.DrawCursor;
    TDrawItself drawItself{[&options] { PrintLine(options, "Window could not draw itself, captured from the screen."); }};
    PG_PHASE("capture sequence before the copy");
    TFileTarget fileTarget;
    if (generated) fileTarget.Existing = TExistingFile::Keep;
    const TCaptureResult result =
        Capture(target, options.ToFile, options.FileName, options.FileFormat, drawItself, nullptr, &fileTarget);
    PG_PHASE("capture returned");
    // Another program took the announced name between then and the move.
    if (result == TCaptureResult::Captured && options.ToFile && !fileTarget.Written.empty() && fileTarget.Written != options.FileName) {
        options.FileName = fileTarget.Written;
        PrintLine(options, "Will write to file " + options.FileName.substr(directoryPrefix.size()));
    }

    if (activate) ActivateWindow(options.PreviousForeground);

    if (result != TCaptureResult::Captured) {
        ReportFailure(result == TCaptureResult::WindowMinimized ? "Window is minimized, nothing of it is on the screen"
                                                                 : "Window closed before the capture");
        return false;
    }
    PrintLine(options, std::string("Seems everything ok ? if not - contact ") + SupportContact);
    return true;
}

}  // namespace pg
