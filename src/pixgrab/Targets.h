// What the target options of a run pick, found while the arguments are read
// (so their lines appear in argument order): a window by its name ("-w"), by
// its handle ("-hwnd") or by its process ("-pid", "-process"); a rectangle of
// the screen ("-rect", "-monitor"). The window in front ("-active") is found
// when each picture is taken, and its lines come then. Each
// leaves in the run's options the one target a capture takes, or a missing
// target with the line that says what is not there. The last one given wins.
#pragma once

#include <string>

#include "pixgrab/Options.h"

namespace pg {

// One enumeration into the run's window list, then every entry printed as a
// list line ("-l"): entries of earlier enumerations of the run come again.
void ListWindows(TRun& run);

// "-w": the first entry of the run's window list, after one more enumeration,
// whose name is exactly the value (its double quotes removed). Not found: the
// whole screen, or a missing target when the run takes no substitute. False
// when the name is empty and the run refuses a missing value (the run's
// Refusal says so); an empty name otherwise only prints the not-found line.
bool LookUpWindow(TRun& run, const std::string& value);

// "-hwnd": the window with this handle (decimal as "-lj" prints it, or 0x
// and at most 8 hexadecimal digits) when it is one "-l" could list, under the
// name "-l" would give it; otherwise as a "-w" that found nothing, naming the
// value as it was given. False for a value that is no handle at all, when
// the run refuses such values.
bool LookUpHandle(TRun& run, const std::string& value);

// "-rect X,Y,W,H", "-monitor N", "-pid N", "-process NAME": false for a value
// of the wrong form; a well-formed value that names nothing capturable makes
// the target missing.
bool TakeRectOption(TRun& run, const std::string& value);
bool TakeMonitorOption(TRun& run, const std::string& value);
bool TakePidOption(TRun& run, const std::string& value);
bool TakeProcessOption(TRun& run, const std::string& value);

// "-active": the window in front when a picture is taken; nothing is looked
// up yet.
void TakeActiveWindow(TRun& run);

// "-select": a person selects when the picture is taken.
void TakeSelection(TRun& run);

// The window in front now becomes the options' window, as a found "-w" makes
// it, under the name "-l" gives it and with the same two lines. False, with
// the line that says why in missing, when it is none the list would offer
// (the desktop, an owned dialog, no window at all); the options stay as they
// were.
bool TakeForegroundWindow(TOptions& options, std::string& missing);

}  // namespace pg
