#include "utils/Protected.h"

#include "utils/WindowList.h"
#include "utils/WindowState.h"

namespace pg {

namespace {

struct TScan {
    TRect Rect;
    std::vector<TProtectedWindow> Found;
};

int32_t ScanWindow(WindowHandle window, intptr_t extra) {
    auto* scan = reinterpret_cast<TScan*>(extra);
    TRect bounds;
    if (!ShownProtected(window) || !VisibleBounds(window, bounds) || IsEmptyRect(Intersection(bounds, scan->Rect)))
        return 1;
    TProtectedWindow found;
    found.Handle = window;
    found.Name = WindowListName(window);
    found.Title = Platform().GetWindowTextUtf8(window);
    found.Bounds = bounds;
    scan->Found.push_back(std::move(found));
    return scan->Found.size() < kMostProtectedWindows ? 1 : 0;
}

}  // namespace

bool ShownProtected(WindowHandle window) {
    TPlatform& system = Platform();
    // The affinity first: nearly every window has none, and then that one
    // call is all it costs.
    return WindowProtected(window) && system.IsWindowVisible(window) && !system.IsIconic(window) &&
           !system.IsWindowCloaked(window);
}

std::vector<TProtectedWindow> ProtectedWindowsOver(const TRect& rect) {
    // Off the screen a copy holds black whatever lies there.
    TScan scan{Intersection(rect, VirtualScreen()), {}};
    Platform().EnumWindows(ScanWindow, reinterpret_cast<intptr_t>(&scan));
    return std::move(scan.Found);
}

}  // namespace pg
