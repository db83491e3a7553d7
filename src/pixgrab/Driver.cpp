#include "pixgrab/Driver.h"

#include <charconv>
#include <new>
#include <string_view>

#include "CmdLineHelper/CmdLineHelper.h"
#include "pixgrab/CaptureSequence.h"
#include "platform/Exception.h"
#include "platform/PhaseTiming.h"
#include "platform/TextCase.h"
#include "utils/WindowInfo.h"
#include "utils/WindowList.h"

#ifndef PIXGRAB_MAKER_WEB_ADDRESS
#define PIXGRAB_MAKER_WEB_ADDRESS ""
#endif
// The major number of project() in the top-level CMakeLists.txt.
#ifndef PIXGRAB_VERSION_MAJOR
#error "PIXGRAB_VERSION_MAJOR comes from the build"
#endif

namespace pg {

TOptions Options;

namespace {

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

// The options for scripts, after the 27 lines above and one empty line.
constexpr std::string_view kUsageMoreOptions[] = {
    "More options:",
    "-hwnd [handle]     Capture the window with this handle (decimal or 0x hex).",
    "-lj                List available windows as JSON Lines.",
    "-printwindow       Let the window draw itself (covered parts included).",
    "-delay [ms]        Wait this many milliseconds (0-600000) before capture.",
};

void PrintUsage() {
    PrintLine(Options, "pixgrab - PixelGrabber command line V" + std::to_string(PIXGRAB_VERSION_MAJOR));
    PrintLine(Options, PIXGRAB_MAKER_WEB_ADDRESS);
    for (std::string_view line : kUsageBody) PrintLine(Options, std::string(line));
    PrintLine(Options, "");
    for (std::string_view line : kUsageMoreOptions) PrintLine(Options, std::string(line));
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
    for (int32_t k = 0; k < WindowList.WindowCount; ++k)
        PrintLine(Options, WindowList.WindowNames[static_cast<size_t>(k)]);
}

// The lines that end a lookup, for "-w" and "-hwnd" alike.
void PrintLookupResult() {
    if (Options.WindowFound) {
        PrintLine(Options, "Found window with name \"" + Options.WindowName + "\"");
        PrintLine(Options, "Handle of this window is \"" + std::to_string(static_cast<long long>(Options.TargetWindow)) + "\"");
    } else {
        PrintLine(Options, "Sorry, window not found \"" + Options.WindowName + "\" (check name spelling?)");
    }
}

void LookUpWindow(const std::string& value) {
    Options.WindowName = WithoutQuotes(value);
    if (Options.WindowName.empty()) {
        PrintLine(Options, "Must specify window name to fdind, for exaple -w \"some window\" or -w mywindow");
        return;
    }
    PrintLine(Options, "Window name to find is \"" + Options.WindowName + "\"");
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

    PrintLookupResult();
}

// A handle in a form that "-lj" prints: signed decimal, or hexadecimal of at
// most 8 digits after "0x". Window handles carry 32 significant bits and are
// sign-extended when they widen, so the hexadecimal value is read that way:
// 0xFFED2979 is the handle printed as -1234567. False for anything else.
bool ParseHandle(const std::string& text, WindowHandle& handle) {
    const char* const end = text.data() + text.size();
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        uint32_t value = 0;
        const auto [stop, error] = std::from_chars(text.data() + 2, end, value, 16);
        if (text.size() > 10 || error != std::errc() || stop != end) return false;
        handle = static_cast<WindowHandle>(static_cast<int32_t>(value));
        return true;
    }
    intptr_t value = 0;
    const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    if (error != std::errc() || stop != end) return false;
    handle = value;
    return true;
}

// True when the enumeration of top-level windows delivers this very handle
// and the list would take the window. The window manager also finds a window
// by the low word of its handle, or by a 64-bit value whose upper half it
// drops (131178, 0x2006A, answers to 106 and to 0x10002006A), so asking it
// whether the value is a window would accept names that "-lj" never prints.
bool IsListedHandle(WindowHandle handle) {
    struct TSearch {
        WindowHandle Wanted;
        bool Found;
    } search{handle, false};
    const TEnumWindowsProc match = [](WindowHandle window, intptr_t extra) -> int32_t {
        auto& s = *reinterpret_cast<TSearch*>(extra);
        if (window != s.Wanted) return 1;
        s.Found = PassesWindowFilter(window);
        return 0;
    };
    TPlatform& system = Platform();
    system.EnumChildWindows(system.GetDesktopWindow(), match, reinterpret_cast<intptr_t>(&search));
    return search.Found;
}

// "-hwnd": takes the window when it is one that "-l" could list, under the
// name "-l" would give it; otherwise falls back to the whole screen as a
// failed "-w" does, naming the value as it was given.
void LookUpHandle(const std::string& value) {
    TPlatform& system = Platform();
    Options.WindowFound = false;
    Options.TargetWindow = system.GetDesktopWindow();
    Options.WindowName = value;
    WindowHandle handle = 0;
    if (ParseHandle(value, handle) && IsListedHandle(handle)) {
        Options.WindowName = WindowListName(handle);
        Options.TargetWindow = handle;
        Options.WindowFound = true;
    }
    PrintLookupResult();
}

// "-delay": whole milliseconds, 0 to MaxDelayMilliseconds, digits only.
bool ParseDelay(const std::string& text, uint32_t& milliseconds) {
    const char* const end = text.data() + text.size();
    uint32_t value = 0;
    const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    if (text.empty() || error != std::errc() || stop != end || value > MaxDelayMilliseconds) return false;
    milliseconds = value;
    return true;
}

// "-lj": one JSON object per window on a line of its own.
void ListWindowsJson() {
    for (const TWindowInfo& info : ReadWindowInfos()) PrintLine(Options, WindowInfoJson(info));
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

void PrintLine(const TOptions& options, const std::string& text) {
    if (options.Silent || options.ConsoleLost) return;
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

    PG_PHASE("command line counted");
    Options.TargetWindow = Platform().GetDesktopWindow();
    PG_PHASE("desktop window");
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
            Options.Directory = LowerAsciiInCodePage(ParamStrEx(i + 1));
            i += 2;
        } else if (argument == "-activate") {
            Options.ActivateTarget = true;
            i += 1;
        } else if (argument == "-silent") {
            Options.Silent = true;
            i += 1;
        } else if (argument == "-hwnd") {
            LookUpHandle(ParamStrEx(i + 1));
            i += 2;
        } else if (argument == "-lj") {
            ListWindowsJson();
            i += 1;
        } else if (argument == "-printwindow") {
            Options.DrawItself = true;
            i += 1;
        } else if (argument == "-delay") {
            if (!ParseDelay(ParamStrEx(i + 1), Options.DelayMilliseconds)) {
                PrintLine(Options, "Delay must be 0 to " + std::to_string(MaxDelayMilliseconds) + " milliseconds");
                PrintLine(Options, "Terminating...");
                return 0;
            }
            i += 2;
        } else {
            PrintLine(Options, "Unknown argument " + argument);
            PrintLine(Options, "Terminating...");
            return 0;
        }
    }

    PG_PHASE("arguments read");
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
