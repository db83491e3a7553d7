#include "utils/WindowInfo.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "utils/Capture.h"
#include "utils/WindowList.h"

namespace pg {

namespace {

int32_t CollectWindowInfo(WindowHandle window, intptr_t extra) {
    if (PassesWindowFilter(window)) reinterpret_cast<std::vector<TWindowInfo>*>(extra)->push_back(ReadWindowInfo(window));
    return 1;
}

int64_t Overlap(const TRect& a, const TRect& b) {
    const TRect shared = Intersection(a, b);
    return IsEmptyRect(shared) ? 0 : (int64_t{shared.Right} - shared.Left) * (int64_t{shared.Bottom} - shared.Top);
}

// How far apart two rectangles lie (squared gap; 0 when they touch or overlap).
int64_t GapSquared(const TRect& a, const TRect& b) {
    const int64_t dx = std::max<int64_t>({0, int64_t{b.Left} - a.Right, int64_t{a.Left} - b.Right});
    const int64_t dy = std::max<int64_t>({0, int64_t{b.Top} - a.Bottom, int64_t{a.Top} - b.Bottom});
    return dx * dx + dy * dy;
}

}  // namespace

int32_t MonitorIndexOf(const TRect& rect, const std::vector<TRect>& monitors) {
    // As MonitorFromWindow with MONITOR_DEFAULTTONEAREST chooses; a tie goes
    // to the monitor enumerated first.
    int32_t best = 0;
    int64_t bestOverlap = 0;
    for (size_t k = 0; k < monitors.size(); ++k) {
        const int64_t overlap = Overlap(rect, monitors[k]);
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            best = static_cast<int32_t>(k);
        }
    }
    if (bestOverlap > 0) return best;
    for (size_t k = 1; k < monitors.size(); ++k) {
        if (GapSquared(rect, monitors[k]) < GapSquared(rect, monitors[static_cast<size_t>(best)]))
            best = static_cast<int32_t>(k);
    }
    return best;
}

std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

TWindowInfo ReadWindowInfo(WindowHandle window) {
    TPlatform& system = Platform();
    TWindowInfo info;
    info.Handle = window;
    info.ProcessId = system.GetWindowProcessId(window);
    if (info.ProcessId != 0) info.Process = FileNameOf(system.ProcessImagePath(info.ProcessId));
    info.ClassName = system.GetClassNameUtf8(window);
    info.Title = system.GetWindowTextUtf8(window);
    const bool minimized = system.IsIconic(window);
    // A minimized window is parked off the screen; where it comes back to is
    // what a script can use.
    if (!minimized || !system.GetRestoredRect(window, info.Rect)) CaptureRectangle(window, info.Rect);
    info.State = minimized ? "minimized" : system.IsZoomed(window) ? "maximized" : "normal";
    info.Monitor = MonitorIndexOf(info.Rect, system.MonitorRects());
    return info;
}

std::vector<TWindowInfo> ReadWindowInfos() {
    TPlatform& system = Platform();
    std::vector<TWindowInfo> infos;
    system.EnumChildWindows(system.GetDesktopWindow(), CollectWindowInfo, reinterpret_cast<intptr_t>(&infos));
    return infos;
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
    // The platform hands out valid UTF-8; should a byte slip through, it
    // becomes U+FFFD rather than ending the run.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace pg
