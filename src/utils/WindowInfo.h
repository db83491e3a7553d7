// The window details that "-lj" prints for scripts: one JSON object per window
// that passes the window list's filter, in enumeration order. Reading them
// leaves the window list of "-l" and "-w" alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/System.h"
#include "utils/Monitors.h"

namespace pg {

struct TWindowInfo {
    WindowHandle Handle = 0;
    uint32_t ProcessId = 0;     // 0 when unknown
    std::string Process;        // file name of the executable, UTF-8; empty when unknown
    std::string ClassName;      // UTF-8
    std::string Title;          // UTF-8, whole
    TRect Rect;                 // the capture rectangle; for a minimized window the restored one
    std::string State;          // "normal", "minimized" or "maximized"
    int32_t Monitor = 0;        // number of the window's monitor, as "-lm" numbers them; 0: none
    std::string Display;        // that monitor's device name (ANSI code page)
};

// Enumerates the top-level windows and reads the details of those that pass
// the window list's filter.
std::vector<TWindowInfo> ReadWindowInfos();

// The details of one window (the filter is not applied), its monitor among
// these (ReadMonitors).
TWindowInfo ReadWindowInfo(WindowHandle window, const std::vector<TMonitor>& monitors);

// One line of JSON: handle, pid, process, class, title, rect
// ([left, top, right, bottom]), state, monitor, display.
std::string WindowInfoJson(const TWindowInfo& info);

// Whether an executable's file name (UTF-8) is the one asked for (in the
// ANSI code page, as the command line gives it): compared as the file system
// compares names, letters in any case (TPlatform::SameFileName), and ".exe"
// may be left out of the name asked for ("Notepad" is notepad.exe).
bool ProcessNameMatches(const std::string& fileName, const std::string& wanted);

// The process a window stands for: the one that owns it, except for the
// frame of a Store app, which the frame host owns (a top-level window of
// class ApplicationFrameWindow): there it is the process of the app's core
// window inside the frame (class Windows.UI.Core.CoreWindow), when the frame
// holds one. 0 when unknown.
uint32_t WindowProcessId(WindowHandle window);

// The file name of a Windows path (after the last backslash or slash).
std::string FileNameOf(const std::string& path);

}  // namespace pg
