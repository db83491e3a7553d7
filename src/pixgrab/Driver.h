// The program's main routine: reads the arguments from left to right, acting
// on each as it is read, and runs the capture sequence at the end when "-c"
// asked for it. Every console line goes through PrintLine.
#pragma once

#include <string>

#include "platform/System.h"

namespace pg {

// The settings of one run, filled by the argument loop and completed by the
// capture sequence.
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
    bool ConsoleLost = false;             // a line could not be written: no more are tried
};

extern TOptions Options;

// Writes text and CR LF to standard output unless Options.Silent is set.
// The lines only inform: when one cannot be written (standard output closed
// or full), the run goes on without printing more.
void PrintLine(const std::string& text);

// The main routine. Returns the exit code of a run that it ends itself: 0,
// or 1 when the target window closed before the capture. Errors of the
// platform and the codec pass through.
int MainRoutine();

// One run of the program: starts from fresh options, calls MainRoutine and
// turns an error that escapes it into a report on standard error ("Kind:
// message" and CR LF). Returns the exit code: 0, or 1 after such an error.
int RunProgram();

}  // namespace pg
