/*
 * Takes a snapshot of the system's monitors as a sorted, numbered list, which the lookups then
 * search without reading the monitors again. Callers read the list once and pass it to each
 * lookup, so that the numbers agree with one another. Nothing is cached here, and a list goes
 * stale when the layout changes.
 */
#include "utils/Monitors.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace pg {

uint32_t MonitorDpi(MonitorHandle monitor) {
    const uint32_t dpi = Platform().GetDpiForMonitor(monitor);
    // Never 0, so a caller may divide by the result, as the cursor's scaling does.
    return dpi != 0 ? dpi : kDefaultDpi;
}

std::vector<TMonitor> ReadMonitors() {
    TPlatform& system = Platform();
    std::vector<TMonitor> monitors;
    for (const MonitorHandle handle : system.EnumDisplayMonitors()) {
        TMonitorInfo info;
        if (!system.GetMonitorInfoA(handle, info)) continue;
        TMonitor monitor;
        monitor.Handle = handle;
        monitor.Display = info.Device;
        monitor.Rect = info.Rect;
        monitor.Work = info.Work;
        monitor.Primary = info.Primary;
        monitor.Dpi = MonitorDpi(handle);
        monitors.push_back(std::move(monitor));
    }
    // Stable: two monitors at the same place keep the system's order.
    std::stable_sort(monitors.begin(), monitors.end(), [](const TMonitor& a, const TMonitor& b) {
        // With the primary at left edge 0 and others at -1920 and 1920, the numbers become 1, 2
        // and 3 in that order.
        if (a.Primary != b.Primary) return a.Primary;
        if (a.Rect.Left != b.Rect.Left) return a.Rect.Left < b.Rect.Left;
        return a.Rect.Top < b.Rect.Top;
    });
    // Numbered only after skipping and sorting, so the numbers have no gaps.
    for (size_t k = 0; k < monitors.size(); ++k) monitors[k].Number = static_cast<int32_t>(k + 1);
    return monitors;
}

int32_t MonitorNumberOfWindow(WindowHandle window, const std::vector<TMonitor>& monitors) {
    const MonitorHandle handle = Platform().MonitorFromWindow(window);
    for (const TMonitor& monitor : monitors)
        if (monitor.Handle == handle) return monitor.Number;
    return 0;
}

int32_t MonitorNumberOfRect(const TRect& rect, const std::vector<TMonitor>& monitors) {
    // The index below is used unchecked, so an empty list must end here.
    if (monitors.empty()) return 0;
    std::vector<TRect> rects;
    rects.reserve(monitors.size());
    for (const TMonitor& monitor : monitors) rects.push_back(monitor.Rect);
    return monitors[static_cast<size_t>(MonitorIndexOf(rect, rects))].Number;
}

// The pointer leads into the caller's vector and is valid only while that is neither changed nor
// destroyed.
const TMonitor* MonitorNumbered(int32_t number, const std::vector<TMonitor>& monitors) {
    for (const TMonitor& monitor : monitors)
        if (monitor.Number == number) return &monitor;
    return nullptr;
}

std::string MonitorJson(const TMonitor& monitor) {
    // The ordered type keeps the keys as inserted; plain json would sort them by name.
    nlohmann::ordered_json line;
    line["number"] = monitor.Number;
    line["display"] = Platform().AnsiToUtf8(monitor.Display);
    line["rect"] = {monitor.Rect.Left, monitor.Rect.Top, monitor.Rect.Right, monitor.Rect.Bottom};
    line["work"] = {monitor.Work.Left, monitor.Work.Top, monitor.Work.Right, monitor.Work.Bottom};
    line["primary"] = monitor.Primary;
    line["dpi"] = monitor.Dpi;
    // Cast first, as integer division would turn 144 / 96 into 1, not 1.5.
    line["scale"] = static_cast<double>(monitor.Dpi) / kDefaultDpi;
    // A byte that is still not UTF-8 becomes U+FFFD.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace pg
