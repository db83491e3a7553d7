// The settings of one run: what its arguments (or a request's) asked for,
// and the few things the capture sequence fills in on its way. The command
// line and a request fill the same record through the same option rows
// (OptionTable.h), so both capture the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Cancel.h"
#include "platform/System.h"
#include "utils/WindowList.h"

namespace pg {

// Where the message lines of a run go: standard output (where they always went),
// standard error (the picture itself is on standard output), nowhere ("-json"
// prints one object instead), or to a function of the caller's (a request,
// whose standard output carries something else).
enum class TMessageRoute : uint8_t { StdOut, StdErr, None, Sink };

// What the target options settled on. "-w" and "-hwnd" pick a window or,
// failing, the whole screen (TargetWindow); "-rect" and "-monitor" a
// rectangle of the screen; "-pid" and "-process" a window, or nothing at all
// when there is none, so that a script that asked for one window never gets
// the whole screen. "-active" picks the window in front when each picture is
// taken (Foreground), which is not known while the arguments are read: a
// user who starts a capture from a terminal switches to the window meant
// during "-delay". The last target option given wins.
// "-select" lets a person choose the rectangle or the window on a frozen
// copy of the screen when the picture is taken (Selection); once chosen, a
// series goes on with that rectangle or window.
enum class TTargetKind : uint8_t { Window, Rectangle, Foreground, Missing, Selection };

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
    // A line could not be written: no more are tried. Changed by the
    // printing of a line, which only reads the rest.
    mutable bool ConsoleLost = false;
    // Options for scripts that shape the picture and its delivery.
    bool Base64 = false;                  // "-base64"
    bool Json = false;                    // "-json"
    bool Small = false;                   // "-small"
    bool Fast = false;                    // "-fast"
    int32_t Quality = 0;                  // "-quality" (1 to 100); 0 when not given
    double Scale = 1.0;                   // "-scale"
    int32_t MaxSize = 0;                  // "-maxsize"; 0 for none
    int64_t MaxBytes = 0;                 // "-maxbytes"; 0 for none
    // How long the target's pixels must stay the same before the picture is
    // taken ("-settle"); 0 for no wait.
    uint32_t SettleMilliseconds = 0;
    uint32_t EveryMilliseconds = 0;       // "-every"
    uint32_t Count = 0;                   // "-count"; 0 when not given
    // "-changed": a series keeps only the pictures that differ from the last
    // one it kept, and "-count" counts those.
    bool KeepChanged = false;
    // Where the message lines go, settled before the first argument takes
    // effect: to standard error when the picture goes to standard output
    // ("-fn -", "-base64"), nowhere with "-json" (which prints one object
    // instead).
    TMessageRoute Messages = TMessageRoute::StdOut;
    // With TMessageRoute::Sink: takes each line (without its line end).
    std::function<void(const std::string&)> LineSink;

    // The line uses an option beyond the first nine (or "-fn -"): its
    // exit code tells a refused line (2) and a failure (1) from a picture
    // delivered (0), and a value an option cannot take is refused. A line of
    // the first nine options alone keeps the exit codes they always had.
    bool ExitCodesTell = false;
    // The picture goes to a program, not to a person ("-json", "-base64",
    // "-fn -"): a "-w" or "-hwnd" that finds no window fails instead of
    // taking the whole screen, which the program could not tell from the
    // window it asked for.
    bool NoSubstitute = false;

    TTargetKind TargetKind = TTargetKind::Window;
    TRect TargetRect;                     // Rectangle: "-rect", "-monitor"
    // Rectangle: the line that announces the capture; Missing: the line for
    // standard error that says what is not there.
    std::string TargetLine;
    // Rectangle: a second line, after the announcement ("Rectangle cut to
    // the screen: X,Y,W,H"); empty for none.
    std::string TargetNote;
    bool ClientArea = false;              // "-client"
    bool DrawCursor = false;              // "-cursor"
    // "-selectwait": how long a selection waits for the person; 0 when not
    // given (the default, kDefaultSelectWaitMs).
    uint32_t SelectWaitMilliseconds = 0;
    std::string SelectPrompt;             // UTF-8, shown at the top of the overlay (a server's call)

    // Set by a caller that may give up on the run (a server's call): every
    // wait of the run checks it and stops with ECancelled. Null on a
    // command line, which Ctrl+C ends instead.
    const TCancelToken* Cancel = nullptr;
};

// The state one run of the front end works on: the options its arguments
// set and the window list its lookups append to and search. The command line
// uses the process's own list, which only grows (as "-l -l" shows); a
// request brings a fresh one, so that a program that serves many requests
// does not carry every earlier window along.
struct TRun {
    TOptions& Options;
    TWindowList& Windows;
    // Set by an option row that refuses its value with a line of its own;
    // otherwise the row's refusal text is used.
    std::string Refusal = {};
};

// The longest wait "-delay" takes, in milliseconds (ten minutes).
constexpr uint32_t MaxDelayMilliseconds = 600000;
// The bounds of "-every" (10 ms to a day), "-count" and "-maxsize".
constexpr uint32_t MinEveryMilliseconds = 10;
constexpr uint32_t MaxEveryMilliseconds = 86400000;
constexpr uint32_t MaxCount = 100000;
constexpr int32_t MinMaxSize = 16;
// The bounds of "-maxbytes": below a kilobyte hardly a picture fits; above
// 2^31 - 1 the byte counts of the streams end.
constexpr int64_t MinMaxBytes = 1024;
constexpr int64_t MaxMaxBytes = INT32_MAX;
// The "-fn" value that sends the picture to standard output.
constexpr const char* StdOutFileName = "-";

// The exit codes of a line that uses an added option (ExitCodesTell): the
// picture was delivered, the run failed, the line was refused. An
// interrupted run ends with the system's code for it (InterruptedExitCode,
// platform/Interrupt.h).
constexpr int ExitDelivered = 0;
constexpr int ExitFailed = 1;
constexpr int ExitRefused = 2;

}  // namespace pg
