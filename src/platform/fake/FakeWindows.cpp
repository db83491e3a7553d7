// The fake desktop's window manager, process, console, clock and files.
//
// Calls are logged as Name(args) with handles and numbers in decimal, flags in
// hex, booleans as 0/1 and null pointers as "null". Output buffers are not
// logged: GetWindowTextA(65537,254). A rectangle is logged as {l,t,r,b}.
// CharNextA, WriteStdOut and WriteStdErr are not logged (one entry per byte
// or per line would bury the rest; StdOut and StdErr hold what was written).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "platform/Exception.h"
#include "platform/fake/FakePlatform.h"

namespace pg::fake {

namespace {

std::string Dec(intptr_t value) { return std::to_string(static_cast<long long>(value)); }

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

std::string Bool(bool value) { return value ? "1" : "0"; }

std::string RectText(const TRect* rect) {
    if (rect == nullptr) return "null";
    return "{" + Dec(rect->Left) + "," + Dec(rect->Top) + "," + Dec(rect->Right) + "," + Dec(rect->Bottom) + "}";
}

// What Windows' text calls do: at most maxCount - 1 bytes and a NUL.
int32_t CopyText(const std::string& text, char* buffer, int32_t maxCount) {
    if (buffer == nullptr || maxCount <= 0) return 0;
    const size_t n = std::min(text.size(), static_cast<size_t>(maxCount - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int32_t>(n);
}

bool SamePath(std::string a, std::string b) {
    auto trim = [](std::string& s) {
        while (s.size() > 1 && (s.back() == '\\' || s.back() == '/')) s.pop_back();
        for (char& c : s) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
    };
    trim(a);
    trim(b);
    return a == b;
}

bool Alive(const std::map<WindowHandle, TFakeWindow>& windows, WindowHandle handle) {
    auto it = windows.find(handle);
    return it != windows.end() && it->second.Alive;
}

}  // namespace

TFakePlatform::TFakePlatform() = default;
TFakePlatform::~TFakePlatform() = default;

// --- building the desktop ---

WindowHandle TFakePlatform::AddWindow(TFakeWindow window) {
    // A handle chosen by the test is kept (say, one that prints negative);
    // otherwise the next free one is given.
    if (window.Handle == 0) {
        while (Windows.count(NextHandle) != 0 || NextHandle == Desktop || NextHandle == ScreenDC) ++NextHandle;
        window.Handle = NextHandle++;
    } else if (Windows.count(window.Handle) != 0 || window.Handle == Desktop) {
        throw std::invalid_argument("fake desktop: window handle already in use");
    }
    if (window.Parent == Desktop) window.Parent = 0;
    window.Alive = true;
    const WindowHandle handle = window.Handle;
    Windows.emplace(handle, std::move(window));
    ZOrder.push_back(handle);
    return handle;
}

TFakeWindow& TFakePlatform::Window(WindowHandle handle) {
    auto it = Windows.find(handle);
    if (it == Windows.end()) throw std::out_of_range("fake desktop: no such window");
    return it->second;
}

void TFakePlatform::DestroyWindow(WindowHandle handle) {
    auto it = Windows.find(handle);
    if (it == Windows.end() || !it->second.Alive) return;
    it->second.Alive = false;
    ZOrder.erase(std::remove(ZOrder.begin(), ZOrder.end(), handle), ZOrder.end());
    if (Foreground == handle) Foreground = 0;
    // Children and owned windows go with it, as on Windows.
    std::vector<WindowHandle> dependants;
    for (const auto& [h, w] : Windows) {
        if (w.Alive && (w.Parent == handle || w.Owner == handle)) dependants.push_back(h);
    }
    for (WindowHandle h : dependants) DestroyWindow(h);
}

TColor TFakePlatform::ScreenPixel(int32_t x, int32_t y) const {
    // Top-level windows from the top of the z-order down; each window's
    // children lie above it, in their own z-order; a child is clipped to its
    // parent's rectangle.
    auto inside = [x, y](const TRect& r) { return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom; };
    auto childrenTopFirst = [this](WindowHandle parent) {
        std::vector<WindowHandle> result;
        for (auto it = ZOrder.rbegin(); it != ZOrder.rend(); ++it) {
            auto w = Windows.find(*it);
            if (w != Windows.end() && w->second.Parent == parent) result.push_back(*it);
        }
        return result;
    };
    std::function<bool(WindowHandle, TColor&, int)> hit = [&](WindowHandle handle, TColor& color, int depth) {
        const TFakeWindow& w = Windows.at(handle);
        if (depth > 1000 || !w.Alive || !w.Visible || w.Minimized || !inside(w.Rect)) return false;
        for (WindowHandle child : childrenTopFirst(handle)) {
            if (hit(child, color, depth + 1)) return true;
        }
        color = w.Paint ? w.Paint(x - w.Rect.Left, y - w.Rect.Top) : w.Color;
        return true;
    };
    TColor color = DesktopColor;
    for (WindowHandle top : childrenTopFirst(0)) {
        if (hit(top, color, 0)) return color;
    }
    return DesktopColor;
}

// --- window manager ---

WindowHandle TFakePlatform::GetDesktopWindow() {
    Calls.push_back("GetDesktopWindow()");
    return Desktop;
}

bool TFakePlatform::EnumChildWindows(WindowHandle parent, TEnumWindowsProc proc, intptr_t extra) {
    Calls.push_back("EnumChildWindows(" + Dec(parent) + "," + Dec(extra) + ")");
    const WindowHandle root = parent == Desktop ? 0 : parent;
    if (root != 0 && (Windows.count(root) == 0 || !Windows.at(root).Alive)) return false;
    // The windows are gathered first, depth first with each window's children
    // right after it, siblings top of the z-order first; a window destroyed by
    // the callback before its turn is skipped.
    std::vector<WindowHandle> order;
    std::function<void(WindowHandle, int)> gather = [&](WindowHandle p, int depth) {
        if (depth > 1000) return;
        for (auto it = ZOrder.rbegin(); it != ZOrder.rend(); ++it) {
            const TFakeWindow& w = Windows.at(*it);
            if (w.Alive && w.Parent == p) {
                order.push_back(*it);
                gather(*it, depth + 1);
            }
        }
    };
    gather(root, 0);
    for (WindowHandle h : order) {
        if (!Windows.at(h).Alive) continue;
        if (proc(h, extra) == 0) break;
    }
    return true;
}

bool TFakePlatform::IsWindow(WindowHandle window) {
    Calls.push_back("IsWindow(" + Dec(window) + ")");
    if (window == Desktop) return true;
    auto it = Windows.find(window);
    return it != Windows.end() && it->second.Alive;
}

WindowHandle TFakePlatform::GetParent(WindowHandle window) {
    Calls.push_back("GetParent(" + Dec(window) + ")");
    auto it = Windows.find(window);
    if (it == Windows.end() || !it->second.Alive) return 0;
    return it->second.Parent != 0 ? it->second.Parent : it->second.Owner;
}

bool TFakePlatform::IsWindowVisible(WindowHandle window) {
    Calls.push_back("IsWindowVisible(" + Dec(window) + ")");
    if (window == Desktop) return true;
    // Visible only if every ancestor is visible too; minimized windows count as visible.
    for (int depth = 0; window != 0 && depth < 1000; ++depth) {
        auto it = Windows.find(window);
        if (it == Windows.end() || !it->second.Alive || !it->second.Visible) return false;
        window = it->second.Parent;
    }
    return true;
}

int32_t TFakePlatform::GetWindowTextLengthA(WindowHandle window) {
    Calls.push_back("GetWindowTextLengthA(" + Dec(window) + ")");
    auto it = Windows.find(window);
    if (it == Windows.end() || !it->second.Alive) return 0;
    return static_cast<int32_t>(it->second.Title.size());
}

int32_t TFakePlatform::GetWindowTextA(WindowHandle window, char* buffer, int32_t maxCount) {
    Calls.push_back("GetWindowTextA(" + Dec(window) + "," + Dec(maxCount) + ")");
    auto it = Windows.find(window);
    const bool alive = it != Windows.end() && it->second.Alive;
    return CopyText(alive ? it->second.Title : std::string(), buffer, maxCount);
}

int32_t TFakePlatform::GetClassNameA(WindowHandle window, char* buffer, int32_t maxCount) {
    Calls.push_back("GetClassNameA(" + Dec(window) + "," + Dec(maxCount) + ")");
    if (window == Desktop) return CopyText("#32769", buffer, maxCount);
    auto it = Windows.find(window);
    if (it == Windows.end() || !it->second.Alive) {
        CopyText(std::string(), buffer, maxCount);
        return 0;
    }
    return CopyText(it->second.ClassName, buffer, maxCount);
}

bool TFakePlatform::GetWindowRect(WindowHandle window, TRect& rect) {
    Calls.push_back("GetWindowRect(" + Dec(window) + ")");
    if (window == Desktop) {
        rect = ScreenRect;
        return true;
    }
    auto it = Windows.find(window);
    if (it == Windows.end() || !it->second.Alive) return false;
    rect = it->second.Rect;
    return true;
}

bool TFakePlatform::InvalidateRect(WindowHandle window, const TRect* rect, bool erase) {
    Calls.push_back("InvalidateRect(" + Dec(window) + "," + RectText(rect) + "," + Bool(erase) + ")");
    return window == 0 || window == Desktop || Alive(Windows, window);
}

bool TFakePlatform::UpdateWindow(WindowHandle window) {
    Calls.push_back("UpdateWindow(" + Dec(window) + ")");
    return window == Desktop || Alive(Windows, window);
}

bool TFakePlatform::RedrawWindow(WindowHandle window, const TRect* rect, intptr_t region, uint32_t flags) {
    Calls.push_back("RedrawWindow(" + Dec(window) + "," + RectText(rect) + "," + Dec(region) + "," + Hex(flags) + ")");
    return window == 0 || window == Desktop || Alive(Windows, window);
}

WindowHandle TFakePlatform::GetForegroundWindow() {
    Calls.push_back("GetForegroundWindow()");
    return Foreground;
}

bool TFakePlatform::SetForegroundWindow(WindowHandle window) {
    Calls.push_back("SetForegroundWindow(" + Dec(window) + ")");
    if (window == Desktop || !Alive(Windows, window)) return false;
    Foreground = window;
    return true;
}

uint32_t TFakePlatform::GetWindowThreadProcessId(WindowHandle window) {
    Calls.push_back("GetWindowThreadProcessId(" + Dec(window) + ")");
    auto it = Windows.find(window);
    if (it == Windows.end() || !it->second.Alive) return 0;
    return it->second.ThreadId;
}

bool TFakePlatform::AttachThreadInput(uint32_t attach, uint32_t attachTo, bool doAttach) {
    Calls.push_back("AttachThreadInput(" + Dec(attach) + "," + Dec(attachTo) + "," + Bool(doAttach) + ")");
    return attach != 0 && attachTo != 0 && attach != attachTo;
}

bool TFakePlatform::BringWindowToTop(WindowHandle window) {
    Calls.push_back("BringWindowToTop(" + Dec(window) + ")");
    if (!Alive(Windows, window)) return false;
    ZOrder.erase(std::remove(ZOrder.begin(), ZOrder.end(), window), ZOrder.end());
    ZOrder.push_back(window);
    return true;
}

bool TFakePlatform::ShowWindow(WindowHandle window, int32_t command) {
    Calls.push_back("ShowWindow(" + Dec(window) + "," + Dec(command) + ")");
    if (!Alive(Windows, window)) return false;
    TFakeWindow& w = Windows.at(window);
    const bool wasVisible = w.Visible;
    switch (command) {
        case SW_HIDE:
            w.Visible = false;
            break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
            w.Visible = true;
            w.Minimized = false;
            w.Maximized = false;
            break;
        case SW_SHOWMINIMIZED:
            w.Visible = true;
            w.Minimized = true;
            w.Maximized = false;
            break;
        case SW_SHOWMAXIMIZED:
            w.Visible = true;
            w.Minimized = false;
            w.Maximized = true;
            break;
        default:
            w.Visible = true;
            break;
    }
    return wasVisible;
}

// --- process, console, clock, files ---

const char* TFakePlatform::GetCommandLineA() {
    Calls.push_back("GetCommandLineA()");
    return CommandLine.c_str();
}

uint32_t TFakePlatform::GetModuleFileNameA(char* buffer, uint32_t size) {
    Calls.push_back("GetModuleFileNameA(null," + Dec(size) + ")");
    if (buffer == nullptr || size == 0) return 0;
    // As Windows does it: a name that does not fit is cut to size - 1 bytes
    // and a NUL, and the full size is reported.
    if (ModuleFileName.size() >= size) {
        std::memcpy(buffer, ModuleFileName.data(), size - 1);
        buffer[size - 1] = '\0';
        return size;
    }
    std::memcpy(buffer, ModuleFileName.data(), ModuleFileName.size());
    buffer[ModuleFileName.size()] = '\0';
    return static_cast<uint32_t>(ModuleFileName.size());
}

const char* TFakePlatform::CharNextA(const char* p) {
    if (CharNextRule) return CharNextRule(p);
    return *p != '\0' ? p + 1 : p;
}

void TFakePlatform::WriteStdOut(const char* data, size_t length) {
    if (FailStdOut) {
        ++FailedStdOutWrites;
        throw EWriteError("Stream write error");
    }
    StdOut.append(data, length);
}

void TFakePlatform::WriteStdErr(const char* data, size_t length) { StdErr.append(data, length); }

TSystemTime TFakePlatform::GetLocalTime() {
    Calls.push_back("GetLocalTime()");
    if (ClockReadings.empty()) return TSystemTime{};
    const TSystemTime reading = ClockReadings.front();
    if (ClockReadings.size() > 1) ClockReadings.erase(ClockReadings.begin());
    return reading;
}

bool TFakePlatform::DirectoryExists(const std::string& path) {
    Calls.push_back("DirectoryExists(" + path + ")");
    // Windows compares paths without regard to case and takes a trailing separator.
    return std::any_of(Directories.begin(), Directories.end(),
                       [&](const std::string& d) { return SamePath(d, path); });
}

}  // namespace pg::fake
