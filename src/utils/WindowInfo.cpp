#include "utils/WindowInfo.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "utils/Capture.h"
#include "utils/WindowList.h"

namespace pg {

namespace {

// What the enumeration callback collects into.
struct TCollected {
    std::vector<TWindowInfo> Infos;
    std::vector<TMonitor> Monitors;
};

int32_t CollectWindowInfo(WindowHandle window, intptr_t extra) {
    auto* collected = reinterpret_cast<TCollected*>(extra);
    if (PassesWindowFilter(window)) collected->Infos.push_back(ReadWindowInfo(window, collected->Monitors));
    return 1;
}

}  // namespace

std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ProcessNameMatches(const std::string& fileName, const std::string& wanted) {
    if (wanted.empty()) return false;
    TPlatform& system = Platform();
    const std::string asked = system.AnsiToUtf8(wanted);
    return system.SameFileName(fileName, asked) || system.SameFileName(fileName, asked + ".exe");
}

namespace {

struct TCoreWindowSearch {
    WindowHandle Frame;
    uint32_t FrameProcess;
    uint32_t Found = 0;
};

int32_t FindCoreWindow(WindowHandle window, intptr_t extra) {
    auto* search = reinterpret_cast<TCoreWindowSearch*>(extra);
    TPlatform& system = Platform();
    // A direct child of the frame, of the app's own process.
    if (system.GetParent(window) != search->Frame || system.GetClassNameUtf8(window) != "Windows.UI.Core.CoreWindow")
        return 1;
    const uint32_t processId = system.GetWindowProcessId(window);
    if (processId == 0 || processId == search->FrameProcess) return 1;
    search->Found = processId;
    return 0;
}

}  // namespace

uint32_t WindowProcessId(WindowHandle window) {
    TPlatform& system = Platform();
    const uint32_t processId = system.GetWindowProcessId(window);
    if (processId == 0 || system.GetClassNameUtf8(window) != "ApplicationFrameWindow") return processId;
    // Only the frame host makes such frames; a program that merely borrowed
    // the class name keeps its own process. A host that cannot be read is
    // taken for the frame host.
    const std::string host = FileNameOf(system.ProcessImagePath(processId));
    if (!host.empty() && !system.SameFileName(host, "ApplicationFrameHost.exe")) return processId;
    TCoreWindowSearch search{window, processId};
    system.EnumChildWindows(window, FindCoreWindow, reinterpret_cast<intptr_t>(&search));
    // A minimized or suspended app has taken its core window out of the frame.
    return search.Found != 0 ? search.Found : processId;
}

TWindowInfo ReadWindowInfo(WindowHandle window, const std::vector<TMonitor>& monitors) {
    TPlatform& system = Platform();
    TWindowInfo info;
    info.Handle = window;
    info.ProcessId = WindowProcessId(window);
    if (info.ProcessId != 0) info.Process = FileNameOf(system.ProcessImagePath(info.ProcessId));
    info.ClassName = system.GetClassNameUtf8(window);
    info.Title = system.GetWindowTextUtf8(window);
    const bool minimized = system.IsIconic(window);
    // A minimized window is parked off the screen; where it comes back to is
    // what a script can use.
    if (!minimized || !system.GetRestoredRect(window, info.Rect)) CaptureRectangle(window, info.Rect);
    info.State = minimized ? "minimized" : system.IsZoomed(window) ? "maximized" : "normal";
    info.Monitor = MonitorNumberOfWindow(window, monitors);
    if (const TMonitor* monitor = MonitorNumbered(info.Monitor, monitors)) info.Display = monitor->Display;
    return info;
}

std::vector<TWindowInfo> ReadWindowInfos() {
    TPlatform& system = Platform();
    TCollected collected;
    collected.Monitors = ReadMonitors();
    system.EnumChildWindows(system.GetDesktopWindow(), CollectWindowInfo, reinterpret_cast<intptr_t>(&collected));
    return std::move(collected.Infos);
}

std::string WindowInfoJson(const TWindowInfo& info) {
    // Keys in this order, so the lines read the same in every run.
    nlohmann::ordered_json line;
    line["handle"] = static_cast<int64_t>(info.Handle);
    line["pid"] = info.ProcessId;
    line["process"] = info.Process;
    line["class"] = info.ClassName;
    line["title"] = info.Title;
    line["rect"] = {info.Rect.Left, info.Rect.Top, info.Rect.Right, info.Rect.Bottom};
    line["state"] = info.State;
    line["monitor"] = info.Monitor;
    line["display"] = Platform().AnsiToUtf8(info.Display);  // GetMonitorInfoA's text
    // The platform hands out valid UTF-8; should a byte slip through, it
    // becomes U+FFFD rather than ending the run.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace pg
