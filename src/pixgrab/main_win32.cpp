// pixgrab.exe: the main routine on the real Windows services.
#include "pixgrab/Driver.h"
#include "platform/win32/Win32Platform.h"

int main() {
    int exitCode = 1;
    {
        pg::win32::TWin32Platform platform;
        pg::SetPlatform(&platform);
        exitCode = pg::RunProgram();
        pg::SetPlatform(nullptr);
    }
    return exitCode;
}
