#include "pixgrab/Driver.h"

#include <new>
#include <string_view>

#include "CmdLineHelper/CmdLineHelper.h"
#include "pixgrab/CaptureSequence.h"
#include "platform/Exception.h"
#include "utils/WindowList.h"

#ifndef PIXGRAB_MAKER_WEB_ADDRESS
#define PIXGRAB_MAKER_WEB_ADDRESS ""
#endif

namespace pg {

TOptions Options;

namespace {

constexpr int kVersion = 2;

constexpr std::string_view kUsageBody[] = {
    "Captures desktop or specified window to clipboard or file.",
    "Usage:",
    "-c                 Perform desktop or window capture.",
    "-w [name]          Specify Name of window to capture,",
    "                    if not specified - captures all desktop.",
    "-l                 List available windows.",
    "-tf                Capture to file,",
    "                    if not specified captures to clipboard.",
    "-fn [filename]     Specify filename to capture to, ",
    "                    if not specified then filename is generated",
    "                    automatically using this format",
    "                    YYYY_MM_DD_H24_MI_SEC.PNG,",
    "                    (current year,month,day,hour,minute,second).",
    "-dir [directory]   Specify directory name where to put image,",
    "                    if not specified current directory is used.",
    "-ff [bmp,png]      Specifies file format (bmp or png), ",
    "                    if not specified - png is used.",
    "-activate          Brings specified window to front. If it ",
    "                    was minimized - restores window.",
    "-silent            No command line output.",
    "Example:",
    "to list windows that can be captured",
    "pixgrab -l",
    "to capture image of calculator window (activate it if it is minimized) use",
    "pixgrab -c -w \"Calculator\" -tf -activate",
};

void PrintUsage() {
    PrintLine("pixgrab - PixelGrabber command line V" + std::to_string(kVersion));
    PrintLine(PIXGRAB_MAKER_WEB_ADDRESS);
    for (std::string_view line : kUsageBody) PrintLine(std::string(line));
}

// Only the letters A to Z change; every other byte stays as it is.
std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string WithoutQuotes(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (c != '"') result += c;
    }
    return result;
}

// Appends the visible top-level windows to the window list.
void EnumerateWindows() {
    TPlatform& platform = Platform();
    platform.EnumChildWindows(platform.GetDesktopWindow(), EnumTopLevelProc, 1);
}

void ListWindows() {
    EnumerateWindows();
    for (int32_t k = 0; k < WindowList.WindowCount; ++k) PrintLine(WindowList.WindowNames[static_cast<size_t>(k)]);
}

void LookUpWindow(const std::string& value) {
    Options.WindowName = WithoutQuotes(value);
    if (Options.WindowName.empty()) {
        PrintLine("Must specify window name to fdind, for exaple -w \"some window\" or -w mywindow");
        return;
    }
    PrintLine("Window name to find is \"" + Options.WindowName + "\"");
    EnumerateWindows();

    Options.WindowFound = false;
    Options.TargetWindow = Platform().GetDesktopWindow();
    for (int32_t k = 0; k < WindowList.WindowCount; ++k) {
        if (WindowList.WindowNames[static_cast<size_t>(k)] == Options.WindowName) {
            Options.TargetWindow = WindowList.WindowHandles[static_cast<size_t>(k)];
            Options.WindowFound = true;
            break;
        }
    }

    if (Options.WindowFound) {
        PrintLine("Found window with name \"" + Options.WindowName + "\"");
        PrintLine("Handle of this window is \"" + std::to_string(static_cast<long long>(Options.TargetWindow)) + "\"");
    } else {
        PrintLine("Sorry, window not found \"" + Options.WindowName + "\" (check name spelling?)");
    }
}

void ReportError(std::string_view kind, std::string_view message) noexcept {
    try {
        std::string report;
        report.reserve(kind.size() + message.size() + 4);
        report.append(kind).append(": ").append(message).append("\r\n");
        Platform().WriteStdErr(report.data(), report.size());
    } catch (...) {
        // Nothing is left to report through.
    }
}

}  // namespace

void PrintLine(const std::string& text) {
    if (Options.Silent || Options.ConsoleLost) return;
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text).append("\r\n");
    try {
        Platform().WriteStdOut(line.data(), line.size());
    } catch (const EWriteError&) {
        Options.ConsoleLost = true;
    }
}

int MainRoutine() {
    Options.Silent = false;
    // The command line does not change while the program runs: count once.
    const int32_t count = ParamCountEx();
    if (count == 0) {
        PrintUsage();
        return 0;
    }

    Options.TargetWindow = Platform().GetDesktopWindow();
    int32_t i = 1;
    while (i <= count) {
        const std::string argument = ParamStrEx(i);
        if (argument == "-l") {
            ListWindows();
            i += 1;
        } else if (argument == "-w") {
            LookUpWindow(ParamStrEx(i + 1));
            i += 2;
        } else if (argument == "-c") {
            Options.CaptureRequested = true;
            i += 1;
        } else if (argument == "-tf") {
            Options.ToFile = true;
            i += 1;
        } else if (argument == "-fn") {
            Options.FileName = ParamStrEx(i + 1);
            i += 2;
        } else if (argument == "-ff") {
            Options.FileFormat = LowerAscii(ParamStrEx(i + 1));
            i += 2;
        } else if (argument == "-dir") {
            Options.Directory = LowerAscii(ParamStrEx(i + 1));
            i += 2;
        } else if (argument == "-activate") {
            Options.ActivateTarget = true;
            i += 1;
        } else if (argument == "-silent") {
            Options.Silent = true;
            i += 1;
        } else {
            PrintLine("Unknown argument " + argument);
            PrintLine("Terminating...");
            return 0;
        }
    }

    if (Options.CaptureRequested && !CaptureSequence(Options)) return 1;
    return 0;
}

int RunProgram() {
    Options = TOptions{};
    try {
        return MainRoutine();
    } catch (const Exception& e) {
        ReportError(e.ClassName(), e.Message());
    } catch (const std::bad_alloc&) {
        ReportError("EOutOfMemory", "Out of memory");
    } catch (const std::exception& e) {
        ReportError("Exception", e.what());
    } catch (...) {
        ReportError("Exception", "Unknown error");
    }
    return 1;
}

}  // namespace pg
