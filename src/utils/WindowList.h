// What "-l" prints and "-w" searches. The list only grows: every enumeration
// appends what it finds, and nothing clears it during a run, so a second
// enumeration shows each window again. Scripts that read our output see that
// behaviour, so keep it; tests reset the list between runs instead.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/System.h"

namespace pg {

struct TWindowList {
    std::vector<std::string> WindowNames;     // entry k's name
    std::vector<WindowHandle> WindowHandles;  // entry k's handle
    int32_t WindowCount = 0;                  // entries in both arrays
};

extern TWindowList WindowList;

// The EnumChildWindows callback: appends a window that is a window, has no
// parent or owner, is visible and is not cloaked by the compositor, under its title (or its class name when the
// title is empty), at most 253 bytes. extra is ignored. Always nonzero.
int32_t EnumTopLevelProc(WindowHandle window, intptr_t extra);

// One enumeration that appends the windows that pass the filter to list:
// the process's own list through EnumTopLevelProc (with the extra value 1),
// any other list, a fresh one that a request brings, the same way but into
// that list.
void EnumerateInto(TWindowList& list);

// The filter of EnumTopLevelProc: IsWindow, no parent or owner (GetParent
// null), IsWindowVisible, tested in this order.
bool PassesWindowFilter(WindowHandle window);

// The name EnumTopLevelProc gives a window: its title, or its class name when
// the title is empty, at most 253 bytes of the ANSI code page, cut at a
// character boundary.
std::string WindowListName(WindowHandle window);

// The first window of an enumeration (the top of the z-order first) that
// passes the filter and that accept takes; 0 when there is none. The list is
// left as it is.
WindowHandle FindListedWindow(const std::function<bool(WindowHandle)>& accept);

// The foreground window when it is one the list could hold (it passes the
// filter and is not the desktop); 0 otherwise. Read when it is asked for, so
// a capture can take the window in front at that moment.
WindowHandle ForegroundListedWindow();

// Empties the list. Only for tests, which run many programs in one process.
void ResetWindowList();

}  // namespace pg
