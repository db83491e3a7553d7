#include "pixgrab/CaptureSequence.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "pixgrab/Messages.h"
#include "pixgrab/Targets.h"
#include "platform/Exception.h"
#include "platform/Interrupt.h"
#include "platform/PathLimits.h"
#include "platform/PhaseTiming.h"
#include "platform/SafeFile.h"
#include "utils/Activate.h"
#include "utils/Capture.h"
#include "utils/PictureFormats.h"
#include "utils/Selection.h"
#include "utils/WindowList.h"
#include "utils/SelfDrawn.h"

#ifndef PIXGRAB_SUPPORT_CONTACT
#define PIXGRAB_SUPPORT_CONTACT ""
#endif

namespace pg {

const char* const SupportContact = PIXGRAB_SUPPORT_CONTACT;

namespace {

const char* const kTooLong = "Whoho, filename is too long, terminating.";
const char* const kConsoleRefused =
    "Standard output is a console: -fn - writes the picture's bytes, so send them to a file or a program "
    "(-fn - > shot.png)";

// Zero-padded decimal of at least the given number of digits.
std::string Digits(unsigned value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*u", width, value);
    return text;
}

// True for a name that holds '?' or '*', which no Windows file or directory
// name may hold; a character of the command line that the ANSI code page
// lacks comes as '?'. The "\\?\" that starts a long path does not count.
bool HoldsWildcard(const std::string& name) {
    const size_t from = name.compare(0, 4, "\\\\?\\") == 0 ? 4 : 0;
    return name.find_first_of("?*", from) != std::string::npos;
}

// Why a file cannot be made under the name (or, for a directory, in it)
// because of its length; empty when it can. Counted as the system counts:
// UTF-16 units of the full path, each part against its volume's limit, the
// whole against the longest path (PathLimits.h).
std::string LengthRefusal(const std::string& name, bool directory) {
    TPlatform& system = Platform();
    std::string full = system.FullPathUtf8(name);
    // A file in the directory: its name's room is counted too.
    if (directory) full += "\\";
    const TPathLength length = CheckPathLength(full, system.MaxComponentLength(full));
    if (length.Fits()) return std::string();
    const std::string what = (directory ? "Directory \"" : "File name \"") + name + "\" is too long: ";
    if (length.Kind == TPathLength::TKind::LongComponent)
        return what + "a part of it has " + std::to_string(length.Length) + " characters, the volume takes at most " +
               std::to_string(length.Limit);
    return what + "its full path has " + std::to_string(length.Length) +
           " characters with the temporary name beside it, the system takes at most " + std::to_string(length.Limit);
}

// A made-up name never replaces a file (two runs within one tick of the
// clock make the same one): the first free numbered form of the name in
// the directory, without the directory.
std::string FreeName(const std::string& directoryPrefix, const std::string& name) {
    return FirstFreeName(directoryPrefix + name).substr(directoryPrefix.size());
}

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
    const bool noWindow = options.TargetKind == TTargetKind::Rectangle || options.TargetKind == TTargetKind::Selection;
    target.Window = noWindow ? 0 : options.TargetWindow;
    target.Rect = options.TargetRect;
    // A selection's click takes a window's client area.
    target.ClientArea = options.ClientArea && (options.WindowFound || options.TargetKind == TTargetKind::Selection);
    target.DrawItself = options.DrawItself;
    target.Cursor = options.DrawCursor;
    target.SettleMs = options.SettleMilliseconds;
    target.Cancel = options.Cancel;
    return target;
}

// The line that says why "-printwindow" took the screen copy.
std::string ScreenFallbackLine(TScreenFallback why) {
    switch (why) {
        case TScreenFallback::TooSlow:
            return "Window did not draw itself within " + std::to_string(kDrawItselfLimitMs / 1000) +
                   " s, captured from the screen.";
        case TScreenFallback::StillDrawing:
            return "Window is still drawing itself for an earlier picture, captured from the screen.";
        case TScreenFallback::CannotDraw: break;
    }
    return "Window could not draw itself, captured from the screen.";
}

std::string FailureOf(TCaptureResult result, const TPictureOutput& output, const TDelivered& delivered) {
    switch (result) {
        case TCaptureResult::OverFormatLimit: {
            const TPictureFormat* format = FindPictureFormat(output.Format);
            const std::string name = format != nullptr ? std::string(format->Name) : output.Format;
            const int32_t largest = format != nullptr ? format->LargestSide : 0;
            return "A " + name + " picture is at most " + std::to_string(largest) + " pixels on a side, and this one " +
                   "would be " + std::to_string(delivered.Width) + "x" + std::to_string(delivered.Height) +
                   ": -maxsize, -scale or -maxbytes make it smaller";
        }
        case TCaptureResult::WindowMinimized: return "Window is minimized, nothing of it is on the screen";
        case TCaptureResult::WindowProtected:
            return "Window is protected from screen capture, nothing of it was captured";
        case TCaptureResult::TooLarge:
            return "The picture does not fit in " + std::to_string(output.MaxBytes) + " bytes, not even at " +
                   std::to_string(kFitSmallestSide) + " pixels on its longer side";
        case TCaptureResult::SelectionCancelled: return "Selection cancelled";
        case TCaptureResult::SelectionTimedOut: return "No selection made";
        case TCaptureResult::SelectionBusy: return "Another selection is up: one at a time";
        case TCaptureResult::SelectionUnavailable: return "The selection could not be shown on this screen";
        case TCaptureResult::SelectionInterrupted: return "Selection interrupted";
        case TCaptureResult::Captured:
        case TCaptureResult::Unchanged:
        case TCaptureResult::WindowClosed: break;
    }
    return "Window closed before the capture";
}

// The picture is what the screen gave, but these windows are black or
// missing in it: one line for each.
void SayProtected(const TOptions& options, const std::vector<TProtectedWindow>& windows) {
    for (const TProtectedWindow& window : windows)
        PrintLine(options, "Window \"" + window.Name +
                               "\" is protected from screen capture: it is black or missing in the picture");
}

// One run of the steps: the options, the output the steps settled on, and
// where each picture goes.
struct TSequence {
    TOptions& Options;
    TPictureOutput Output;
    // Of the file, standard output or base64 text; null for "auto", which
    // each picture's encoding settles.
    const TPictureFormat* Format = nullptr;
    const TPictureHandler& OnPicture;
    TPictureMemory LastKept = {};  // "-changed"
};

// "-ff auto" with a budget: the format is chosen by the encoding, and the
// file is named after it then.
bool Automatic(const TOptions& options) { return IsAutoFormat(options.FileFormat) && options.MaxBytes > 0; }

// For "auto": the file's name once its format is known. options.FileName
// holds the name without its extension (after directoryPrefix); a name the
// program made up takes its first free form.
void NameAfterEncoding(TOptions& options, TPictureOutput& output, const std::string& directoryPrefix) {
    output.NameFile = [&options, &output, directoryPrefix](const TPictureFormat& format) {
        std::string name = options.FileName.substr(directoryPrefix.size()) + "." + std::string(format.Extension);
        if (output.Existing == TExistingFile::Keep) name = FreeName(directoryPrefix, name);
        options.FileName = directoryPrefix + name;
        return options.FileName;
    };
}

// What became of one picture: taken, the same as the last one kept
// ("-changed"), or neither, with the line that says why.
struct TShot {
    bool Taken = false;
    bool Unchanged = false;
    std::string Failure;
};

// Takes one picture, the index-th of the run, and hands it on.
// directoryPrefix: what stands before the announced name in the output's file
// name. The window in front ("-active") is looked up now.
TShot TakePicture(TSequence& sequence, const std::string& directoryPrefix, uint32_t index) {
    TOptions& options = sequence.Options;
    const TPictureOutput& output = sequence.Output;
    TShot shot;
    if (options.TargetKind == TTargetKind::Foreground && !TakeForegroundWindow(options, shot.Failure)) return shot;
    TDrawItself drawItself{[&options](TScreenFallback why) { PrintLine(options, ScreenFallbackLine(why)); }};
    TDelivered delivered;
    PG_PHASE("capture sequence before the copy");
    TCaptureTarget target = TargetOf(options);
    TSelectionAsk ask;
    const bool selecting = options.TargetKind == TTargetKind::Selection;
    if (selecting) {
        ask.Prompt = options.SelectPrompt;
        ask.TimeoutMs = options.SelectWaitMilliseconds > 0 ? options.SelectWaitMilliseconds : kDefaultSelectWaitMs;
        ask.Cancel = options.Cancel;
        ask.Shown = [&options](bool foreground) {
            PrintLine(options, foreground ? "Select: drag a rectangle or click a window; Esc or the right button cancels."
                                          : "Select: drag a rectangle or click a window; the right button cancels "
                                            "(the keys do not reach the selection).");
        };
        target.Select = &ask;
    }
    const TCaptureResult result = Capture(target, output, delivered, drawItself);
    PG_PHASE("capture returned");
    if (selecting && result == TCaptureResult::Captured) {
        // The pictures after it (a series) are fresh copies of what was
        // selected: the clicked window as "-hwnd" takes it, or the rectangle.
        if (delivered.Window != 0) {
            options.TargetKind = TTargetKind::Window;
            options.TargetWindow = delivered.Window;
            options.WindowFound = true;
            options.WindowName = WindowListName(delivered.Window);
            PrintLine(options, "Selected window \"" + options.WindowName + "\" (handle " +
                                   std::to_string(static_cast<long long>(delivered.Window)) + ")");
        } else {
            options.TargetKind = TTargetKind::Rectangle;
            options.TargetRect = delivered.Rect;
            options.TargetLine = "Will capture rectangle " + RectText(delivered.Rect);
            PrintLine(options, "Selected rectangle " + RectText(delivered.Rect));
        }
    }
    if (delivered.Settle) {
        const std::string waited = std::to_string(delivered.Settle->WaitedMs) + " ms";
        PrintLine(options, delivered.Settle->Settled
                               ? "Pixels settled after " + waited + "."
                               : "Pixels still changing after " + waited + ", captured as they were.");
    }
    if (result == TCaptureResult::Unchanged) {
        shot.Unchanged = true;
        return shot;
    }
    if (result != TCaptureResult::Captured) {
        shot.Failure = FailureOf(result, output, delivered);
        return shot;
    }
    SayProtected(options, delivered.Protected);
    const bool toFile = output.Destination == TDestination::File;
    if (sequence.Format == nullptr && delivered.Format != nullptr) {
        // "auto": the format and the file's name are known now.
        PrintLine(options, "Will use " + std::string(delivered.Format->Name) + " file type.");
        if (toFile) PrintLine(options, "Will write to file " + delivered.Written.substr(directoryPrefix.size()));
    } else if (toFile && !delivered.Written.empty() && delivered.Written != output.FileName) {
        // Another program took the announced name between then and the move.
        PrintLine(options, "Will write to file " + delivered.Written.substr(directoryPrefix.size()));
    }
    if (!delivered.KeptEarlier.empty()) PrintLine(options, "The earlier file is kept as " + delivered.KeptEarlier);
    TReportedCapture capture;
    if (toFile) capture.File = delivered.Written.empty() ? output.FileName : delivered.Written;
    if (output.Destination != TDestination::Clipboard)
        capture.Format = delivered.Format != nullptr ? delivered.Format : sequence.Format;
    capture.Index = index;
    if (sequence.OnPicture) sequence.OnPicture(capture, delivered);
    shot.Taken = true;
    return shot;
}

// "-every" with "-count": after "-delay", the pictures, each named when it is
// taken (with "-fn NAME" NAME_000001 on, else by the clock, never replacing a
// file), until the count is reached, a name is too long, or Ctrl+C or the
// closing of the console asks to stop (the caller defers interrupts for the
// whole series); that request waits for the picture being taken and ends the
// run before the next one. A series that took no picture failed.
//
// A moment without a picture does not end the series: a screen that cannot
// be copied (a locked session, a UAC prompt), or with "-active" a window in
// front that cannot be captured (the desktop, a protected or closing window;
// the next one may well be), skips that picture with a line (onSkipped) and
// counts it. A window target that closed, was minimized or is protected
// ends the series: it stays so, and every further picture would fail alike.
//
// Each picture of the count is taken or skipped; with "-changed" the count is
// of the pictures kept, and one the same as the last one kept is left out
// with a line and counted apart.
TCaptureOutcome TakeSeries(TSequence& sequence, const std::string& baseName, const TSkipHandler& onSkipped) {
    TOptions& options = sequence.Options;
    TPictureOutput& output = sequence.Output;
    TPlatform& system = Platform();
    TCaptureOutcome outcome;
    outcome.Series = true;
    const std::string directoryPrefix = options.Directory.empty() ? std::string() : options.Directory + "\\";
    outcome.Interrupted = options.DelayMilliseconds > 0 ? system.WaitUnlessInterrupted(options.DelayMilliseconds)
                                                        : InterruptRequested();
    if (options.KeepChanged) output.LastKept = &sequence.LastKept;
    const auto counted = [&] { return options.KeepChanged ? outcome.Taken : outcome.Taken + outcome.Skipped; };
    uint32_t start = system.GetTickCount();
    for (uint32_t attempts = 0; !outcome.Interrupted && counted() < options.Count; ++attempts) {
        if (attempts > 0) {
            // The next picture starts the interval after the start of the
            // last one, or at once when that one took longer.
            const uint32_t elapsed = system.GetTickCount() - start;
            const bool early = elapsed < options.EveryMilliseconds;
            if (early ? system.WaitUnlessInterrupted(options.EveryMilliseconds - elapsed) : InterruptRequested()) {
                outcome.Interrupted = true;
                break;
            }
            start = early ? start + options.EveryMilliseconds : system.GetTickCount();
        }
        if (output.Destination == TDestination::File) {
            const bool generated = baseName.empty();
            const std::string name = generated ? NameFromClock() : baseName + "_" + Digits(outcome.Taken + 1, 6);
            output.Existing = generated ? TExistingFile::Keep : TExistingFile::Replace;
            // "auto" names the file once the picture is encoded.
            if (sequence.Format != nullptr) {
                options.FileName = name + "." + std::string(sequence.Format->Extension);
                if (generated) options.FileName = FreeName(directoryPrefix, options.FileName);
                PrintLine(options, "Will write to file " + options.FileName);
            } else {
                options.FileName = name;
            }
            options.FileName = directoryPrefix + options.FileName;
            // The extension "auto" adds later counts already: png and jpg are
            // of one length.
            const char* laterExtension = sequence.Format == nullptr ? ".png" : "";
            if (std::string refusal = LengthRefusal(options.FileName + laterExtension, false); !refusal.empty()) {
                outcome.Result = TOutcome::TooLong;
                outcome.Error = std::move(refusal);
                break;
            }
            output.FileName = options.FileName;
        }
        TShot shot;
        bool passing = options.TargetKind == TTargetKind::Foreground;
        try {
            shot = TakePicture(sequence, directoryPrefix, outcome.Taken + 1);
        } catch (const EScreenUnavailable& e) {
            shot.Failure = e.Message();
            passing = true;
        }
        if (shot.Taken) {
            ++outcome.Taken;
        } else if (shot.Unchanged) {
            ++outcome.Unchanged;
            PrintLine(options, "Picture unchanged since the last one kept, left out.");
        } else if (passing) {
            ++outcome.Skipped;
            PrintLine(options, "Picture skipped: " + shot.Failure);
            if (onSkipped) onSkipped(shot.Failure);
        } else {
            outcome.Result = TOutcome::Failed;
            outcome.Error = shot.Failure;
            break;
        }
    }
    // The request to stop is answered.
    ForgetInterrupt();
    if (outcome.Taken == 0 && outcome.Result == TOutcome::Delivered) outcome.Result = TOutcome::Failed;
    return outcome;
}

TCaptureOutcome Failure(TOutcome result, std::string line) {
    TCaptureOutcome outcome;
    outcome.Result = result;
    outcome.Error = std::move(line);
    return outcome;
}

}  // namespace

std::string GeneratedFileName(const TSystemTime& dateReading, const TSystemTime& timeReading) {
    return Digits(dateReading.Year, 4) + Digits(dateReading.Month, 2) + Digits(dateReading.Day, 2) + "_" +
           Digits(timeReading.Hour, 2) + Digits(timeReading.Minute, 2) + Digits(timeReading.Second, 2) +
           Digits(timeReading.Milliseconds, 3);
}

TCaptureOutcome RunCapture(TOptions& options, const TPictureHandler& onPicture, const TSkipHandler& onSkipped) {
    TPlatform& system = Platform();

    if (options.TargetKind == TTargetKind::Missing) return Failure(TOutcome::Failed, options.TargetLine);
    const TDestination destination = DestinationOf(options);
    // A console shows a picture's bytes as a screenful of symbols and may
    // take some of them for commands; nobody reads the picture there.
    if (destination == TDestination::StandardOutput && system.StdOutIsConsole())
        return Failure(TOutcome::Failed, kConsoleRefused);

    if (options.TargetKind == TTargetKind::Rectangle || options.TargetKind == TTargetKind::Selection) {
        PrintLine(options, options.TargetLine);
        if (!options.TargetNote.empty()) PrintLine(options, options.TargetNote);
    } else if (options.WindowFound || options.TargetKind == TTargetKind::Foreground) {
        PrintLine(options, options.WindowFound ? "Will capture window \"" + options.WindowName + "\""
                                               : std::string("Will capture the foreground window"));
        if (options.ClientArea) PrintLine(options, "Will capture the client area");
    } else {
        PrintLine(options, "Will capture all screen.");
    }

    const bool toFile = destination == TDestination::File;
    // Several pictures are named one by one as they are taken.
    const bool repeated = options.Count > 0;
    const std::string baseName = options.FileName;
    const bool generated = options.FileName.empty() && !repeated && destination != TDestination::Base64;
    if (generated) options.FileName = NameFromClock();

    // "auto" settles the format with each picture's encoding.
    const bool automatic = Automatic(options);
    const TPictureFormat* format = automatic ? nullptr : FindPictureFormat(options.FileFormat);
    if (format == nullptr && !automatic) {
        PrintLine(options, "Will use png file type.");
        format = &DefaultPictureFormat();
    }
    if (format != nullptr) options.FileFormat = format->Name;

    // A directory too long for the system is never taken for a missing one:
    // the picture would land in the current directory instead.
    if (!options.Directory.empty() && destination != TDestination::StandardOutput &&
        destination != TDestination::Base64) {
        if (std::string refusal = LengthRefusal(options.Directory, true); !refusal.empty())
            return Failure(TOutcome::TooLong, std::move(refusal));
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
    } else if (!repeated && !automatic) {
        // Also after a name given with its own extension: shot.png becomes shot.png.png.
        options.FileName += "." + std::string(format->Extension);
        // A made-up name is announced in its first free form.
        if (generated && toFile) options.FileName = FreeName(directoryPrefix, options.FileName);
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
        } else if (options.Json && toFile) {
            // The script reads the file's path from the record, but asked
            // for this directory: a picture elsewhere is not the one it wants.
            return Failure(TOutcome::Failed, "Whoho, directory does not exist " + options.Directory);
        } else {
            PrintLine(options, "Whoho, directory does not exist " + options.Directory);
            PrintLine(options, "Will use current directory.");
            options.Directory.clear();
        }
    }

    if (!repeated) {
        // "auto" adds its extension after the encoding: png and jpg are of one length.
        const char* laterExtension = automatic && toFile ? ".png" : "";
        if (std::string refusal = LengthRefusal(options.FileName + laterExtension, false); !refusal.empty())
            return Failure(TOutcome::TooLong, std::move(refusal));
    }

    // A series answers an interrupt by stopping and saying how many pictures
    // it took, from before its window is raised; a single capture is ended
    // by it, its temporary file removed, unless the picture is being moved
    // into place (then it finishes).
    std::optional<TDeferInterrupts> deferForSeries;
    if (repeated) deferForSeries.emplace();

    const bool activate = options.ActivateTarget && options.WindowFound;
    if (activate) {
        options.PreviousForeground = system.GetForegroundWindow();
        ActivateWindow(options.TargetWindow);
    }

    // The wait comes after the activation, so a raised window has time to
    // finish drawing, and a menu opened by hand time to open. A series waits
    // as it waits between its pictures, so that an interrupt ends the wait.
    if (options.DelayMilliseconds > 0 && !repeated) system.Sleep(options.DelayMilliseconds);

    TSequence sequence{options, TPictureOutput{}, format, onPicture};
    TPictureOutput& output = sequence.Output;
    output.Destination = destination;
    output.Format = format != nullptr ? std::string(format->Name) : std::string(kAutoFormatName);
    output.FileName = options.FileName;
    output.Scale = options.Scale;
    output.MaxSize = options.MaxSize;
    output.MaxBytes = options.MaxBytes;
    output.Cancel = options.Cancel;
    output.Small = options.Small;
    output.Fast = options.Fast;
    output.Quality = options.Quality;
    if (generated) output.Existing = TExistingFile::Keep;
    if (automatic && toFile) NameAfterEncoding(options, output, directoryPrefix);

    TCaptureOutcome outcome;
    if (repeated) {
        outcome = TakeSeries(sequence, baseName, onSkipped);
    } else if (TShot shot = TakePicture(sequence, directoryPrefix, 1); !shot.Taken) {
        outcome = Failure(TOutcome::Failed, std::move(shot.Failure));
    }

    if (activate) ActivateWindow(options.PreviousForeground);
    return outcome;
}

TCaptureOutcome CaptureSequence(TOptions& options) {
    const TPictureHandler print = [&options](const TReportedCapture& capture, TDelivered& delivered) {
        // "-base64" without "-tf" is refused before any capture.
        const bool base64 = options.ToFile && options.Base64;
        if (options.Json) {
            WriteCaptureJson(CaptureRecord(capture, delivered), base64 ? &delivered.Base64 : nullptr);
        } else if (base64) {
            TPlatform& system = Platform();
            system.WriteStdOut(delivered.Base64.data(), delivered.Base64.size());
            system.WriteStdOut("\r\n", 2);
        }
    };
    const TSkipHandler skipped = [&options](const std::string& why) {
        if (options.Json) WriteCaptureJson(SkippedRecord(why, Platform().GetSystemTime()), nullptr);
    };
    const TCaptureOutcome outcome = RunCapture(options, print, skipped);
    if (outcome.Result == TOutcome::TooLong) {
        // A line of the first nine options alone ends as it always ended,
        // after the line that says which limit the name is over.
        if (options.ExitCodesTell) {
            PrintFailure(options, outcome.Error);
        } else {
            PrintLine(options, outcome.Error);
            PrintFailure(options, kTooLong);
        }
    } else if (outcome.Result == TOutcome::Failed && !outcome.Error.empty()) {
        ReportFailure(options, outcome.Error);
    }
    if (outcome.Series) {
        std::string last = "Took " + std::to_string(outcome.Taken) + (outcome.Taken == 1 ? " picture" : " pictures") +
                           ", skipped " + std::to_string(outcome.Skipped);
        if (options.KeepChanged) last += ", unchanged " + std::to_string(outcome.Unchanged);
        PrintLine(options, last + ".");
        if (options.Json) {
            const std::optional<uint32_t> unchanged =
                options.KeepChanged ? std::optional<uint32_t>(outcome.Unchanged) : std::nullopt;
            WriteCaptureJson(SeriesRecord(outcome.Taken, outcome.Skipped, outcome.Interrupted, unchanged), nullptr);
        }
    }
    if (outcome.Result == TOutcome::Delivered)
        PrintLine(options, std::string("Seems everything ok ? if not - contact ") + SupportContact);
    return outcome;
}

}  // namespace pg
