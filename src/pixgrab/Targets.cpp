#include "pixgrab/Targets.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <vector>

#include "pixgrab/Echo.h"
#include "pixgrab/Messages.h"
#include "pixgrab/OptionTable.h"
#include "utils/Monitors.h"
#include "utils/Selection.h"
#include "utils/WindowInfo.h"
#include "utils/WindowList.h"
#include "utils/WindowState.h"

namespace pg {

namespace {

const char* const kAskForName = "Must specify window name to fdind, for exaple -w \"some window\" or -w mywindow";

std::string WithoutQuotes(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (c != '"') result += c;
    }
    return result;
}

// A name as the lines repeat it: cut to its first characters on a line of
// the added options (a program may send anything, and a value of megabytes
// would be written again and again); whole on a line of the first nine
// options alone, as it always was.
std::string Repeated(const TOptions& options, const std::string& name) {
    return options.ExitCodesTell ? Echoed(name) : name;
}

std::string NotFoundLine(const TOptions& options) {
    return "Sorry, window not found \"" + Repeated(options, options.WindowName) + "\" (check name spelling?)";
}

// A handle that names no window is named as a handle, in both the forms
// "-lj" prints: "No window has handle 123456 (0x1E240)".
std::string NoHandleLine(WindowHandle handle) {
    // A 32-bit handle in the form "-lj" prints; a value beyond (no handle
    // at all) as it is.
    const long long value = static_cast<long long>(handle);
    const bool narrow = value >= INT32_MIN && value <= INT32_MAX;
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%llX",
                  narrow ? static_cast<unsigned long long>(static_cast<uint32_t>(value)) : static_cast<unsigned long long>(value));
    return "No window has handle " + std::to_string(static_cast<long long>(handle)) + " (" + hex + ")";
}

// The target becomes of this kind, with no window found yet: the desktop
// window stands in until one is. A note said of the target before is not
// said of this one.
void ClearTarget(TOptions& options, TTargetKind kind) {
    options.TargetKind = kind;
    options.WindowFound = false;
    options.TargetWindow = Platform().GetDesktopWindow();
    options.TargetNote.clear();
}

// The target asked for is not there: the capture will fail with this line.
void TakeMissing(TOptions& options, std::string line) {
    ClearTarget(options, TTargetKind::Missing);
    options.TargetLine = std::move(line);
}

// A rectangle of the screen is the target: no window, nothing to activate.
void TakeRectangle(TOptions& options, const TRect& rect, std::string announcement) {
    ClearTarget(options, TTargetKind::Rectangle);
    options.TargetRect = rect;
    options.TargetLine = std::move(announcement);
}

// The lines that end a lookup, for "-w" and "-hwnd" alike. A lookup that
// found nothing leaves the whole screen as the target, or, for a run that
// takes no substitute, a missing target whose failure says what was not
// found (a line printed now would only repeat it).
void EndLookUp(TOptions& options) {
    if (options.WindowFound) {
        PrintLine(options, "Found window with name \"" + options.WindowName + "\"");
        PrintLine(options, "Handle of this window is \"" +
                               std::to_string(static_cast<long long>(options.TargetWindow)) + "\"");
    } else if (options.NoSubstitute) {
        TakeMissing(options, NotFoundLine(options));
    } else {
        PrintLine(options, NotFoundLine(options));
    }
}

// The window is the target as a found "-w" would make it, under the name "-l"
// gives it, with the same two lines; without one, the target is missing.
void TakeListedWindow(TOptions& options, WindowHandle window, std::string missing) {
    if (window == 0) {
        TakeMissing(options, std::move(missing));
        return;
    }
    options.TargetKind = TTargetKind::Window;
    options.WindowFound = true;
    options.TargetWindow = window;
    options.WindowName = WindowListName(window);
    EndLookUp(options);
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

}  // namespace

void ListWindows(TRun& run) {
    EnumerateInto(run.Windows);
    for (int32_t k = 0; k < run.Windows.WindowCount; ++k)
        PrintListLine(run.Options, run.Windows.WindowNames[static_cast<size_t>(k)]);
}

bool LookUpWindow(TRun& run, const std::string& value) {
    TOptions& options = run.Options;
    options.WindowName = WithoutQuotes(value);
    if (options.WindowName.empty()) {
        if (options.ExitCodesTell) {
            run.Refusal = kAskForName;
            return false;
        }
        PrintLine(options, kAskForName);
        return true;
    }
    PrintLine(options, "Window name to find is \"" + Repeated(options, options.WindowName) + "\"");
    EnumerateInto(run.Windows);

    ClearTarget(options, TTargetKind::Window);
    const TWindowList& list = run.Windows;
    for (int32_t k = 0; k < list.WindowCount; ++k) {
        if (list.WindowNames[static_cast<size_t>(k)] == options.WindowName) {
            options.TargetWindow = list.WindowHandles[static_cast<size_t>(k)];
            options.WindowFound = true;
            break;
        }
    }
    EndLookUp(options);
    return true;
}

bool LookUpHandle(TRun& run, const std::string& value) {
    TOptions& options = run.Options;
    WindowHandle handle = 0;
    const bool wellFormed = ParseHandle(value, handle);
    if (!wellFormed && options.ExitCodesTell) return false;
    ClearTarget(options, TTargetKind::Window);
    options.WindowName = value;
    if (wellFormed && IsListedHandle(handle)) {
        options.WindowName = WindowListName(handle);
        options.TargetWindow = handle;
        options.WindowFound = true;
    } else if (wellFormed && options.ExitCodesTell) {
        // Named as what it is, a handle, not as a window's name.
        if (options.NoSubstitute)
            TakeMissing(options, NoHandleLine(handle));
        else
            PrintLine(options, NoHandleLine(handle));
        return true;
    }
    EndLookUp(options);
    return true;
}

bool TakeRectOption(TRun& run, const std::string& value) {
    // Four 32-bit integers, X and Y may be negative; the right and bottom
    // edges must be 32-bit numbers too. W or H of 0 or less reads, but is no
    // rectangle to capture.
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
    // Only what lies on the virtual screen's bounding box can be copied: the
    // rest is cut off before anything is allocated, and said.
    const TRect shown = Intersection(rect, VirtualScreen());
    if (w <= 0 || h <= 0) {
        TakeMissing(run.Options, "Rectangle " + text + " is empty");
    } else if (IsEmptyRect(shown)) {
        TakeMissing(run.Options, "Rectangle " + text + " lies outside the screen");
    } else {
        TakeRectangle(run.Options, shown, "Will capture rectangle " + text);
        if (!SameRect(shown, rect)) run.Options.TargetNote = "Rectangle cut to the screen: " + RectText(shown);
    }
    return true;
}

bool TakeMonitorOption(TRun& run, const std::string& value) {
    uint32_t number = 0;
    if (!ParseWhole(value, 0, UINT32_MAX, number)) return false;
    const std::vector<TMonitor> monitors = ReadMonitors();
    const TMonitor* monitor = number <= INT32_MAX ? MonitorNumbered(static_cast<int32_t>(number), monitors) : nullptr;
    if (monitor == nullptr)
        TakeMissing(run.Options, "There is no monitor " + std::to_string(number) + "; -lm lists the monitors");
    else
        TakeRectangle(run.Options, monitor->Rect,
                      "Will capture monitor " + std::to_string(number) + " (" + monitor->Display + ")");
    return true;
}

void TakeActiveWindow(TRun& run) {
    TOptions& options = run.Options;
    ClearTarget(options, TTargetKind::Foreground);
    options.WindowName.clear();
}

void TakeSelection(TRun& run) {
    TOptions& options = run.Options;
    ClearTarget(options, TTargetKind::Selection);
    options.WindowName.clear();
    options.TargetLine = "Will capture what is selected with the mouse";
}

bool TakeForegroundWindow(TOptions& options, std::string& missing) {
    const WindowHandle window = ForegroundListedWindow();
    if (window == 0) {
        missing = "The foreground window is not one that can be captured";
        return false;
    }
    options.WindowFound = true;
    options.TargetWindow = window;
    options.WindowName = WindowListName(window);
    EndLookUp(options);
    return true;
}

bool TakePidOption(TRun& run, const std::string& value) {
    uint32_t processId = 0;
    if (!ParseWhole(value, 0, UINT32_MAX, processId)) return false;
    const WindowHandle found =
        FindListedWindow([&](WindowHandle window) { return WindowProcessId(window) == processId; });
    TakeListedWindow(run.Options, found, "No window of process " + value + " can be captured");
    return true;
}

bool TakeProcessOption(TRun& run, const std::string& value) {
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
    TakeListedWindow(run.Options, found, "No window of process " + Echoed(value) + " can be captured");
    return true;
}

}  // namespace pg
