// The run of a command line. Each argument takes effect as soon as it is
// read, which is why "-l -l" lists twice and why an unknown argument stops
// the run with the earlier ones already done. The capture is the exception:
// "-c" only sets a flag, because the options that shape it (-tf, -fn, -ff,
// -dir, -activate) may come after it on the line.
#pragma once

#include "pixgrab/Messages.h"
#include "pixgrab/Options.h"

namespace pg {

// The options of the command line's run, as its argument loop left them.
extern TOptions Options;

// The main routine. Returns the exit code of a run that it ends itself: on a
// line of the first nine options alone 0, or 1 when the target window closed
// before the capture or is minimized; on a line that uses an option beyond
// them, 0 when the picture was delivered, 1 when the run failed, 2 when the
// line was refused. Errors of the platform and the codec pass through.
int MainRoutine();

// One run of the program: starts from fresh options, calls MainRoutine and
// turns an error that escapes it into a report on standard error ("Kind:
// message" and CR LF; with "-json" also as the error object). Returns the exit
// code: MainRoutine's, or 1 after such an error.
int RunProgram();

}  // namespace pg
