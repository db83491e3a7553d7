#include "pixgrab/Driver.h"

#include <cctype>
#include <charconv>
#include <map>
#include <new>
#include <string_view>

#include "CmdLineHelper/CmdLineHelper.h"
#include "pixgrab/CaptureSequence.h"
#include "pixgrab/JsonReport.h"
#include "platform/Exception.h"
#include "platform/PhaseTiming.h"
#include "platform/TextCase.h"
#include "utils/Monitors.h"
#include "utils/WindowInfo.h"
#include "utils/WindowList.h"
#include "utils/WindowState.h"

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

void PrintMoreOptions();

void PrintUsage() {
    PrintLine(Options, "pixgrab - PixelGrabber command line V" + std::to_string(PIXGRAB_VERSION_MAJOR));
    PrintLine(Options, PIXGRAB_MAKER_WEB_ADDRESS);
    for (std::string_view line : kUsageBody) PrintLine(Options, std::string(line));
    PrintLine(Options, "");
    PrintMoreOptions();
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
        PrintListLine(Options, WindowList.WindowNames[static_cast<size_t>(k)]);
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

    Options.TargetKind = TTargetKind::Window;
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
    Options.TargetKind = TTargetKind::Window;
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



// "-scale": a decimal number with a point (no exponent, no sign), above 0
// and at most 1.
bool ParseScale(const std::string& text, double& factor) {
    const char* const end = text.data() + text.size();
    double value = 0;
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) return false;
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (error != std::errc() || stop != end || !(value > 0.0 && value <= 1.0)) return false;
    factor = value;
    return true;
}

// A whole number from low to high, digits only.
bool ParseWhole(const std::string& text, uint32_t low, uint32_t high, uint32_t& number) {
    const char* const end = text.data() + text.size();
    uint32_t value = 0;
    const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    if (text.empty() || error != std::errc() || stop != end || value < low || value > high) return false;
    number = value;
    return true;
}

// "-delay": whole milliseconds, 0 to MaxDelayMilliseconds.
bool ParseDelay(const std::string& text, uint32_t& milliseconds) {
    return ParseWhole(text, 0, MaxDelayMilliseconds, milliseconds);
}

// --- the target options beyond "-w" and "-hwnd" --------------------------------

// A rectangle of the screen is the target: no window, nothing to activate.
void TakeRectangle(const TRect& rect, std::string announcement) {
    Options.TargetKind = TTargetKind::Rectangle;
    Options.WindowFound = false;
    Options.TargetWindow = Platform().GetDesktopWindow();
    Options.TargetRect = rect;
    Options.TargetLine = std::move(announcement);
}

// The target asked for is not there: the capture will fail with this line.
void TakeMissing(std::string line) {
    Options.TargetKind = TTargetKind::Missing;
    Options.WindowFound = false;
    Options.TargetWindow = Platform().GetDesktopWindow();
    Options.TargetLine = std::move(line);
}

// The window is the target as a found "-w" would make it, under the name "-l"
// gives it, with the same two lines; without one, the target is missing.
void TakeListedWindow(WindowHandle window, std::string missing) {
    if (window == 0) {
        TakeMissing(std::move(missing));
        return;
    }
    Options.TargetKind = TTargetKind::Window;
    Options.WindowFound = true;
    Options.TargetWindow = window;
    Options.WindowName = WindowListName(window);
    PrintLookupResult();
}

// Digits only, at most 32 bits: no sign, no spaces, no empty value.
bool ParseNumber(const std::string& text, uint32_t& number) { return ParseWhole(text, 0, UINT32_MAX, number); }

// "-rect X,Y,W,H": four 32-bit integers, X and Y may be negative; the right
// and bottom edges must be 32-bit numbers too. W or H of 0 or less reads, but
// is no rectangle to capture.
bool TakeRectOption(const std::string& value) {
    int32_t numbers[4] = {};
    const char* at = value.data();
    const char* const end = value.data() + value.size();
    for (int k = 0; k < 4; ++k) {
        if (k > 0) {
            if (at == end || *at != ',') return false;
            ++at;
        }
        const auto [stop, error] = std::from_chars(at, end, numbers[k], 10);
        if (error != std::errc() || stop == at) return false;
        at = stop;
    }
    if (at != end) return false;
    const auto [x, y, w, h] = numbers;
    const int64_t right = int64_t{x} + w, bottom = int64_t{y} + h;
    if (right > INT32_MAX || bottom > INT32_MAX || right < INT32_MIN || bottom < INT32_MIN) return false;

    const std::string text =
        std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," + std::to_string(h);
    const TRect rect{x, y, static_cast<int32_t>(right), static_cast<int32_t>(bottom)};
    if (w <= 0 || h <= 0)
        TakeMissing("Rectangle " + text + " is empty");
    else if (IsEmptyRect(Intersection(rect, VirtualScreen())))
        TakeMissing("Rectangle " + text + " lies outside the screen");
    else
        TakeRectangle(rect, "Will capture rectangle " + text);
    return true;
}

bool TakeMonitorOption(const std::string& value) {
    uint32_t number = 0;
    if (!ParseNumber(value, number)) return false;
    const std::vector<TMonitor> monitors = ReadMonitors();
    const TMonitor* monitor = number <= INT32_MAX ? MonitorNumbered(static_cast<int32_t>(number), monitors) : nullptr;
    if (monitor == nullptr)
        TakeMissing("There is no monitor " + std::to_string(number) + "; -lm lists the monitors");
    else
        TakeRectangle(monitor->Rect, "Will capture monitor " + std::to_string(number) + " (" + monitor->Display + ")");
    return true;
}

void TakeActiveWindow() {
    TPlatform& system = Platform();
    const WindowHandle foreground = system.GetForegroundWindow();
    // The desktop passes the filter but is no window of the list.
    const bool listed = foreground != 0 && foreground != system.GetDesktopWindow() && PassesWindowFilter(foreground);
    TakeListedWindow(listed ? foreground : 0, "The foreground window is not one that can be captured");
}

bool TakePidOption(const std::string& value) {
    uint32_t processId = 0;
    if (!ParseNumber(value, processId)) return false;
    const WindowHandle found =
        FindListedWindow([&](WindowHandle window) { return WindowProcessId(window) == processId; });
    TakeListedWindow(found, "No window of process " + value + " can be captured");
    return true;
}

bool TakeProcessOption(const std::string& value) {
    if (value.empty()) return false;
    TPlatform& system = Platform();
    // A program's windows share its process: its name is read once.
    std::map<uint32_t, bool> matches;
    const WindowHandle found = FindListedWindow([&](WindowHandle window) {
        const uint32_t processId = WindowProcessId(window);
        if (processId == 0) return false;
        auto known = matches.find(processId);
        if (known == matches.end()) {
            const std::string fileName = FileNameOf(system.ProcessImagePath(processId));
            known = matches.emplace(processId, ProcessNameMatches(fileName, value)).first;
        }
        return known->second;
    });
    TakeListedWindow(found, "No window of process " + value + " can be captured");
    return true;
}

// "-lm": one JSON object per monitor, in number order.
void ListMonitorsJson() {
    for (const TMonitor& monitor : ReadMonitors()) PrintLine(Options, MonitorJson(monitor));
}

// "-lj": one JSON object per window on a line of its own.
void ListWindowsJson() {
    for (const TWindowInfo& info : ReadWindowInfos()) PrintListLine(Options, WindowInfoJson(info));
}

// --- the options beyond the first nine -------------------------------------------

// One row per option that the usage's first 27 lines do not name. The argument
// loop looks an argument up here once the first nine options did not match it,
// and the "More options:" block of the usage text is printed from the same
// rows, so an option cannot be accepted without being listed, or the reverse.
struct TMoreOption {
    std::string_view Name;
    // The value's placeholder in the usage line ("[ms]"); empty for an option
    // that takes no value. An option with a value takes the next argument,
    // whatever it looks like, as the first nine do.
    std::string_view Value;
    std::string_view Help;  // the rest of the usage line
    // Acts on the option, with its value (empty for an option that takes none,
    // or when the option is the last argument). False when the value is not
    // one the option takes: the run then ends with Refusal (by default
    // "Invalid value for " and the name) and "Terminating...", and captures
    // nothing.
    bool (*Apply)(const std::string& value);
    std::string_view Refusal = {};
};

const TMoreOption kMoreOptions[] = {
    {"-hwnd", "[handle]", "Capture the window with this handle (decimal or 0x hex).",
     [](const std::string& value) {
         LookUpHandle(value);
         return true;
     }},
    {"-lj", "", "List available windows as JSON Lines.",
     [](const std::string&) {
         ListWindowsJson();
         return true;
     }},
    {"-printwindow", "", "Let the window draw itself (covered parts included).",
     [](const std::string&) {
         Options.DrawItself = true;
         return true;
     }},
    {"-delay", "[ms]", "Wait this many milliseconds (0-600000) before capture.",
     [](const std::string& value) { return ParseDelay(value, Options.DelayMilliseconds); },
     "Delay must be 0 to 600000 milliseconds"},
    {"-rect", "[x,y,w,h]", "Capture this rectangle of the screen (last target wins).", TakeRectOption},
    {"-monitor", "[n]", "Capture monitor n as -lm numbers it (last target wins).", TakeMonitorOption},
    {"-lm", "", "List the monitors as JSON Lines.",
     [](const std::string&) {
         ListMonitorsJson();
         return true;
     }},
    {"-active", "", "Capture the foreground window (last target wins).",
     [](const std::string&) {
         TakeActiveWindow();
         return true;
     }},
    {"-pid", "[pid]", "Capture the top window of process pid (last target wins).", TakePidOption},
    {"-process", "[name]", "Capture the top window of program name (last target wins).", TakeProcessOption},
    {"-client", "", "Capture only the client area of the window.",
     [](const std::string&) {
         Options.ClientArea = true;
         return true;
     }},
    {"-cursor", "", "Draw the mouse cursor into the picture.",
     [](const std::string&) {
         Options.DrawCursor = true;
         return true;
     }},
    {"-base64", "", "With -tf: the picture as one line of base64 on stdout.",
     [](const std::string&) {
         Options.Base64 = true;
         return true;
     }},
    {"-json", "", "Print one JSON object: file, size, rect, scale, window.",
     [](const std::string&) {
         Options.Json = true;
         return true;
     }},
    {"-scale", "[f]", "Scale the picture by f (0 < f <= 1, as 0.5) first.",
     [](const std::string& value) { return ParseScale(value, Options.Scale); },
     "Scale must be a decimal number above 0 and at most 1"},
    {"-maxsize", "[n]", "Shrink so the longer side is at most n pixels (n >= 16).",
     [](const std::string& value) {
         uint32_t size = 0;
         if (!ParseWhole(value, MinMaxSize, INT32_MAX, size)) return false;
         Options.MaxSize = static_cast<int32_t>(size);
         return true;
     },
     "Maxsize must be a whole number of pixels, 16 or more"},
    {"-small", "", "PNG: smallest file (best filters, zlib level 9); slower.",
     [](const std::string&) {
         Options.Small = true;
         return true;
     }},
    {"-every", "[ms]", "Take pictures this many milliseconds (10-86400000) apart.",
     [](const std::string& value) {
         return ParseWhole(value, MinEveryMilliseconds, MaxEveryMilliseconds, Options.EveryMilliseconds);
     },
     "Every must be 10 to 86400000 milliseconds"},
    {"-count", "[n]", "With -every: take n pictures (1-100000), named _000001 on.",
     [](const std::string& value) { return ParseWhole(value, 1, MaxCount, Options.Count); },
     "Count must be 1 to 100000"},
};

// The first nine options' lines put the description at the 20th character.
constexpr size_t kUsageHelpColumn = 19;

std::string UsageLine(const TMoreOption& option) {
    std::string line(option.Name);
    if (!option.Value.empty()) line.append(" ").append(option.Value);
    if (line.size() < kUsageHelpColumn) line.resize(kUsageHelpColumn, ' ');
    return line.append(option.Help);
}

void PrintMoreOptions() {
    PrintLine(Options, "More options:");
    for (const TMoreOption& option : kMoreOptions) PrintLine(Options, UsageLine(option));
}

const TMoreOption* FindMoreOption(const std::string& argument) {
    for (const TMoreOption& option : kMoreOptions)
        if (argument == option.Name) return &option;
    return nullptr;
}

// Where the message lines go must be known before the first argument prints
// one: "-json" and a picture on standard output change the lines of the
// arguments before them too. So the arguments are walked once ahead, as the
// loop will take them (a value is never read as an option), up to where the
// loop would stop.
void RouteMessages(int32_t count) {
    static constexpr std::string_view kWithValue[] = {"-w", "-fn", "-ff", "-dir"};
    static constexpr std::string_view kWithout[] = {"-l", "-c", "-tf", "-activate", "-silent"};
    const auto among = [](const std::string& argument, const auto& names) {
        for (std::string_view name : names)
            if (argument == name) return true;
        return false;
    };
    std::string fileName;
    bool json = false, base64 = false;
    for (int32_t i = 1; i <= count;) {
        const std::string argument = ParamStrEx(i);
        if (argument == "-fn") fileName = ParamStrEx(i + 1);
        json = json || argument == "-json";
        base64 = base64 || argument == "-base64";
        const TMoreOption* option = FindMoreOption(argument);
        if (among(argument, kWithValue) || (option != nullptr && !option->Value.empty())) {
            i += 2;
        } else if (among(argument, kWithout) || option != nullptr) {
            i += 1;
        } else {
            break;
        }
    }
    if (json)
        Options.Messages = TMessageRoute::None;
    else if (base64 || fileName == StdOutFileName)
        Options.Messages = TMessageRoute::StdErr;
}

// The options that cannot work together, checked before any capture: the
// line that refuses the first one found, or empty.
std::string Refusal(const TOptions& options) {
    const bool toStdOut = options.FileName == StdOutFileName;
    if (options.Json && toStdOut)
        return "-json and -fn - would share standard output: use -base64 for the picture";
    if (options.Base64 && toStdOut) return "-base64 and -fn - would both write the picture to standard output";
    if (options.Base64 && !options.ToFile) return "-base64 needs -tf: without it the picture goes to the clipboard";
    if (options.EveryMilliseconds > 0 && options.Count == 0) return "-every needs -count";
    if ((options.EveryMilliseconds > 0 || options.Count > 0) && !options.ToFile)
        return "-every and -count need -tf: the clipboard holds one picture";
    return std::string();
}

// On standard error, and with "-json" also as the run's result.
void ReportError(std::string_view kind, std::string_view message) noexcept {
    try {
        std::string report;
        report.reserve(kind.size() + message.size() + 4);
        report.append(kind).append(": ").append(message);
        if (Options.Json) {
            const std::string json = ErrorJson(report) + "\r\n";
            Platform().WriteStdOut(json.data(), json.size());
        }
        report.append("\r\n");
        Platform().WriteStdErr(report.data(), report.size());
    } catch (...) {
        // Nothing is left to report through.
    }
}

}  // namespace

namespace {

void WriteLine(const std::string& text, bool toStdErr) {
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text).append("\r\n");
    if (toStdErr) {
        Platform().WriteStdErr(line.data(), line.size());
        return;
    }
    try {
        Platform().WriteStdOut(line.data(), line.size());
    } catch (const EWriteError&) {
        Options.ConsoleLost = true;
    }
}

}  // namespace

void PrintLine(const TOptions& options, const std::string& text) {
    if (options.Silent || options.ConsoleLost || options.Messages == TMessageRoute::None) return;
    WriteLine(text, options.Messages == TMessageRoute::StdErr);
}

void PrintListLine(const TOptions& options, const std::string& text) {
    if (options.Silent || options.ConsoleLost) return;
    WriteLine(text, options.Messages == TMessageRoute::StdErr);
}

void PrintFailure(const TOptions& options, const std::string& text) {
    if (!options.Json) {
        PrintLine(options, text);
        return;
    }
    const std::string line = ErrorJson(text) + "\r\n";
    Platform().WriteStdOut(line.data(), line.size());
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
    RouteMessages(count);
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
        } else if (const TMoreOption* option = FindMoreOption(argument)) {
            const bool takesValue = !option->Value.empty();
            if (!option->Apply(takesValue ? ParamStrEx(i + 1) : std::string())) {
                PrintFailure(Options, option->Refusal.empty() ? "Invalid value for " + argument
                                                               : std::string(option->Refusal));
                PrintLine(Options, "Terminating...");
                return 0;
            }
            i += takesValue ? 2 : 1;
        } else {
            PrintFailure(Options, "Unknown argument " + argument);
            PrintLine(Options, "Terminating...");
            return 0;
        }
    }

    PG_PHASE("arguments read");
    if (!Options.CaptureRequested) return 0;
    if (const std::string refusal = Refusal(Options); !refusal.empty()) {
        PrintFailure(Options, refusal);
        return 1;
    }
    if (!CaptureSequence(Options)) return 1;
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
