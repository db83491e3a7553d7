// The command-line front end. Each argument takes effect as soon as it is
// read, which is why "-l -l" lists twice and why an unknown argument stops
// the run with the earlier ones already done. The capture is the exception:
// "-c" only sets a flag, because the options that shape it (-tf, -fn, -ff,
// -dir, -activate) may come after it on the line.
#pragma once

#include <cstdint>
#include <string>

#include "platform/System.h"

namespace pg {

enum class TMessageRoute : uint8_t { StdOut, StdErr, None };

// What the target options settled on. "-w" and "-hwnd" pick a window or,
// failing, the whole screen (TargetWindow); "-rect" and "-monitor" a
// rectangle of the screen; "-active", "-pid" and "-process" a window, or
// nothing at all when there is none, so that a script that asked for one
// window never gets the whole screen. The last target option given wins.
enum class TTargetKind : uint8_t { Window, Rectangle, Missing };

// Everything the arguments asked for. The capture sequence fills in what was
// left open (file name, format) and notes whose foreground it took.
struct TOptions {
    std::string WindowName;               // "-w"
    WindowHandle TargetWindow = 0;        // the desktop window once the loop begins
    WindowHandle PreviousForeground = 0;  // set by the capture sequence
    bool WindowFound = false;             // cleared and set by each "-w" lookup
    bool CaptureRequested = false;        // "-c"
    bool ToFile = false;                  // "-tf"
    bool ActivateTarget = false;          // "-activate"
    bool Silent = false;                  // "-silent"
    std::string FileName;                 // "-fn", completed by the capture sequence
    std::string FileFormat;               // "-ff" (lower-cased), completed by the capture sequence
    std::string Directory;                // "-dir" (lower-cased)
    bool DrawItself = false;              // "-printwindow"
    uint32_t DelayMilliseconds = 0;       // "-delay", waited after activation
    bool ConsoleLost = false;             // a line could not be written: no more are tried
    // Options for scripts that shape the picture and its delivery.
    bool Base64 = false;                  // "-base64"
    bool Json = false;                    // "-json"
    bool Small = false;                   // "-small"
    double Scale = 1.0;                   // "-scale"
    int32_t MaxSize = 0;                  // "-maxsize"; 0 for none
    uint32_t EveryMilliseconds = 0;       // "-every"
    uint32_t Count = 0;                   // "-count"; 0 when not given
    // Where the message lines go, settled before the first argument takes
    // effect: to standard error when the picture goes to standard output
    // ("-fn -", "-base64"), nowhere with "-json" (which prints one object
    // instead).
    TMessageRoute Messages = TMessageRoute::StdOut;

    TTargetKind TargetKind = TTargetKind::Window;
    TRect TargetRect;                     // Rectangle: "-rect", "-monitor"
    // Rectangle: the line that announces the capture; Missing: the line for
    // standard error that says what is not there.
    std::string TargetLine;
    bool ClientArea = false;              // "-client"
    bool DrawCursor = false;              // "-cursor"
};

// The longest wait "-delay" takes, in milliseconds (ten minutes).
constexpr uint32_t MaxDelayMilliseconds = 600000;
// The bounds of "-every" (10 ms to a day), "-count" and "-maxsize".
constexpr uint32_t MinEveryMilliseconds = 10;
constexpr uint32_t MaxEveryMilliseconds = 86400000;
constexpr uint32_t MaxCount = 100000;
constexpr int32_t MinMaxSize = 16;
// The "-fn" value that sends the picture to standard output.
constexpr const char* StdOutFileName = "-";

extern TOptions Options;

// Writes text and CR LF to standard output unless the options say -silent.
// The options are a parameter so that a line is silenced by the same object
// the caller works on, not by whichever one happens to be global. The lines
// only inform: when one cannot be written (standard output closed or full),
// the run goes on without printing more.
void PrintLine(const TOptions& options, const std::string& text);

// A line of a window list ("-l", "-lj"): the list is what was asked for, so
// "-json" keeps it on standard output; with the picture on standard output
// it goes to standard error. -silent silences it.
void PrintListLine(const TOptions& options, const std::string& text);

// Reports what ends the run unsuccessfully: the message line, or with
// "-json" the object {"error": text} on standard output instead (-silent
// does not silence that object: it is the run's result).
void PrintFailure(const TOptions& options, const std::string& text);

// The main routine. Returns the exit code of a run that it ends itself: 0,
// or 1 when the target window closed before the capture. Errors of the
// platform and the codec pass through.
int MainRoutine();

// One run of the program: starts from fresh options, calls MainRoutine and
// turns an error that escapes it into a report on standard error ("Kind:
// message" and CR LF). Returns the exit code: 0, or 1 after such an error.
int RunProgram();

}  // namespace pg
