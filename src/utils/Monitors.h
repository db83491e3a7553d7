// The monitors as "-lm" lists them and "-monitor", "-lj" and a capture's
// report number them. The system enumerates monitors in an order of its own,
// which it does not document and which differs from what the display
// settings show, so the numbers come from an order that a user can work out
// from the layout: 1 is the primary monitor, the others follow from left to
// right, and monitors with the same left edge from top to bottom.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/System.h"

namespace pg {

// The DPI of a monitor at 100 % scale, and what a system that cannot tell the
// DPI of each monitor (before Windows 8.1) is taken to have.
constexpr uint32_t kDefaultDpi = 96;

struct TMonitor {
    int32_t Number = 0;         // from 1, in the order above
    MonitorHandle Handle = 0;
    std::string Display;        // the device name, "\\.\DISPLAY2", in the ANSI code page
    TRect Rect;                 // the whole monitor, in screen coordinates (physical pixels)
    TRect Work;                 // without the taskbar and docked bars
    bool Primary = false;
    uint32_t Dpi = kDefaultDpi;  // effective DPI
};

// The effective DPI of a monitor; kDefaultDpi when the system cannot tell.
uint32_t MonitorDpi(MonitorHandle monitor);

// The monitors, numbered and in number order. A monitor that goes away while
// it is read is left out.
std::vector<TMonitor> ReadMonitors();

// The number of the monitor that MonitorFromWindow names for the window (for a
// minimized window, the one its restored rectangle lies on); 0 when it is none of these.
int32_t MonitorNumberOfWindow(WindowHandle window, const std::vector<TMonitor>& monitors);

// The number of the monitor holding most of rect, else the nearest one; 0 without monitors.
int32_t MonitorNumberOfRect(const TRect& rect, const std::vector<TMonitor>& monitors);

// The monitor with that number, or null.
const TMonitor* MonitorNumbered(int32_t number, const std::vector<TMonitor>& monitors);

// One line of JSON: number, display, rect and work ([left, top, right,
// bottom]), primary, dpi, scale (dpi / 96).
std::string MonitorJson(const TMonitor& monitor);

}  // namespace pg
