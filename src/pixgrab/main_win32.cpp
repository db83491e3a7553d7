// pixgrab.exe: the main routine on the real Windows services.
#include "pixgrab/Driver.h"
#include "platform/Interrupt.h"
#include "platform/PhaseTiming.h"
#include "platform/win32/Win32Platform.h"

int main() {
    // Before anything else: a drive without media must not stop the run with
    // a dialog (the mode the parent gave is kept).
    pg::win32::FailCriticalErrorsSilently();
    PG_PHASE("main entered");
    int exitCode = 1;
    {
        pg::win32::TWin32Platform platform;
        pg::SetPlatform(&platform);
        pg::WatchInterrupts();
        PG_PHASE("backend ready");
        exitCode = pg::RunProgram();
        pg::SetPlatform(nullptr);
    }
    PG_PHASE("backend closed");
    return exitCode;
}
