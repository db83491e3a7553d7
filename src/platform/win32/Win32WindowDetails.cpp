// The Windows backend's window details for scripts: owner process, texts in
// UTF-8 through the wide-character calls, window state, monitors, a window
// drawing itself; and a file's full path in UTF-8.
#include "platform/System.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32Support.h"

#include <windows.h>

#include <vector>

namespace pg::win32 {

namespace {

HWND ToHwnd(WindowHandle window) { return reinterpret_cast<HWND>(window); }

TRect FromRect(const RECT& r) { return TRect{r.left, r.top, r.right, r.bottom}; }

BOOL CALLBACK CollectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM extra) {
    reinterpret_cast<std::vector<MonitorHandle>*>(extra)->push_back(reinterpret_cast<MonitorHandle>(monitor));
    return TRUE;
}

// GetDpiForMonitor lives in shcore.dll, which came with Windows 8.1: looked up
// at first use, from the system directory only, so that the program still
// starts on older systems. Null when the DLL or the call is missing.
using TGetDpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

TGetDpiForMonitor DpiCall() {
    static const TGetDpiForMonitor call = SystemCall<TGetDpiForMonitor>(
        ::LoadLibraryExA("shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), "GetDpiForMonitor");
    return call;
}

constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI (shellscalingapi.h)

}  // namespace

uint32_t TWin32Platform::GetWindowProcessId(WindowHandle window) {
    DWORD processId = 0;
    if (::GetWindowThreadProcessId(ToHwnd(window), &processId) == 0) return 0;
    return processId;
}

std::string TWin32Platform::ProcessImagePath(uint32_t processId) {
    // The limited right is granted for most processes, elevated ones included.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) return std::string();
    std::vector<wchar_t> path(32768);
    DWORD size = static_cast<DWORD>(path.size());
    const BOOL ok = QueryFullProcessImageNameW(process, 0, path.data(), &size);
    CloseHandle(process);
    return ok ? Utf8(path.data(), static_cast<int>(size)) : std::string();
}

std::string TWin32Platform::GetWindowTextUtf8(WindowHandle window) {
    // The length may grow between the two calls; the text is what the second one copied.
    const int length = GetWindowTextLengthW(ToHwnd(window));
    if (length <= 0) return std::string();
    std::vector<wchar_t> text(static_cast<size_t>(length) + 1);
    const int copied = GetWindowTextW(ToHwnd(window), text.data(), length + 1);
    return Utf8(text.data(), copied);
}

std::string TWin32Platform::GetClassNameUtf8(WindowHandle window) {
    wchar_t name[257];  // class names are at most 256 characters
    const int copied = GetClassNameW(ToHwnd(window), name, 257);
    return Utf8(name, copied);
}

bool TWin32Platform::IsZoomed(WindowHandle window) { return ::IsZoomed(ToHwnd(window)) != FALSE; }

bool TWin32Platform::GetClientRect(WindowHandle window, TRect& rect) {
    RECT r{};
    if (!::GetClientRect(ToHwnd(window), &r)) return false;
    rect = FromRect(r);
    return true;
}

bool TWin32Platform::MapWindowPoints(WindowHandle from, WindowHandle to, TRect& rect) {
    POINT corners[2] = {{rect.Left, rect.Top}, {rect.Right, rect.Bottom}};
    // 0 is also the answer of a mapping that moves nothing: only the error
    // code tells a failure.
    ::SetLastError(ERROR_SUCCESS);
    if (::MapWindowPoints(ToHwnd(from), ToHwnd(to), corners, 2) == 0 && ::GetLastError() != ERROR_SUCCESS) return false;
    rect = TRect{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    return true;
}

namespace {

// GetWindowDisplayAffinity came with Windows 7: looked up at first use, so
// that the program still starts on Vista. Null where it is missing.
using TGetWindowDisplayAffinity = BOOL(WINAPI*)(HWND, DWORD*);

TGetWindowDisplayAffinity AffinityCall() {
    static const TGetWindowDisplayAffinity call =
        SystemCall<TGetWindowDisplayAffinity>(::GetModuleHandleA("user32.dll"), "GetWindowDisplayAffinity");
    return call;
}

}  // namespace

bool TWin32Platform::GetWindowDisplayAffinity(WindowHandle window, uint32_t& affinity) {
    const TGetWindowDisplayAffinity call = AffinityCall();
    DWORD value = 0;
    if (call == nullptr || !call(ToHwnd(window), &value)) return false;
    affinity = value;
    return true;
}

bool TWin32Platform::GetUpdateRect(WindowHandle window) { return ::GetUpdateRect(ToHwnd(window), nullptr, FALSE) != 0; }

std::vector<MonitorHandle> TWin32Platform::EnumDisplayMonitors() {
    std::vector<MonitorHandle> monitors;
    ::EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

bool TWin32Platform::GetMonitorInfoA(MonitorHandle monitor, TMonitorInfo& info) {
    MONITORINFOEXA details{};
    details.cbSize = sizeof details;
    if (!::GetMonitorInfoA(reinterpret_cast<HMONITOR>(monitor), &details)) return false;
    info.Rect = FromRect(details.rcMonitor);
    info.Work = FromRect(details.rcWork);
    info.Primary = (details.dwFlags & MONITORINFOF_PRIMARY) != 0;
    info.Device = details.szDevice;
    return true;
}

MonitorHandle TWin32Platform::MonitorFromWindow(WindowHandle window) {
    return reinterpret_cast<MonitorHandle>(::MonitorFromWindow(ToHwnd(window), MONITOR_DEFAULTTONEAREST));
}

MonitorHandle TWin32Platform::MonitorFromPoint(int32_t x, int32_t y) {
    return reinterpret_cast<MonitorHandle>(::MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST));
}

uint32_t TWin32Platform::GetDpiForMonitor(MonitorHandle monitor) {
    const TGetDpiForMonitor call = DpiCall();
    UINT x = 0, y = 0;
    if (call == nullptr || FAILED(call(reinterpret_cast<HMONITOR>(monitor), kEffectiveDpi, &x, &y))) return 0;
    return x;
}

bool TWin32Platform::GetRestoredRect(WindowHandle window, TRect& rect) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!GetWindowPlacement(ToHwnd(window), &placement)) return false;
    RECT r = placement.rcNormalPosition;
    // The placement of a window that is not a tool window is in workspace
    // coordinates: relative to the work area of its monitor, which a taskbar
    // at the top or the left moves away from the monitor's corner.
    TMonitorInfo info;
    if ((GetWindowLongPtrA(ToHwnd(window), GWL_EXSTYLE) & WS_EX_TOOLWINDOW) == 0 &&
        GetMonitorInfoA(reinterpret_cast<MonitorHandle>(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST)), info))
        OffsetRect(&r, info.Work.Left - info.Rect.Left, info.Work.Top - info.Rect.Top);
    rect = TRect{r.left, r.top, r.right, r.bottom};
    return true;
}

bool TWin32Platform::PrintWindow(WindowHandle window, DCHandle dc, uint32_t flags) {
    const bool drawn = ::PrintWindow(ToHwnd(window), reinterpret_cast<HDC>(dc), flags) != FALSE;
    // GDI may hold the drawing in this thread's batch; the bitmap's memory is
    // read straight after, so it is done now.
    ::GdiFlush();
    return drawn;
}

std::string TWin32Platform::FullPathUtf8(const std::string& fileName) {
    // The name is in the ANSI code page, as the file calls take it.
    const int length = MultiByteToWideChar(CP_ACP, 0, fileName.c_str(), -1, nullptr, 0);
    if (length <= 0) return fileName;
    std::vector<wchar_t> name(static_cast<size_t>(length));
    MultiByteToWideChar(CP_ACP, 0, fileName.c_str(), -1, name.data(), length);
    const DWORD size = GetFullPathNameW(name.data(), 0, nullptr, nullptr);
    if (size == 0) return fileName;
    std::vector<wchar_t> path(size);
    const DWORD written = GetFullPathNameW(name.data(), size, path.data(), nullptr);
    return written > 0 && written < size ? Utf8(path.data(), static_cast<int>(written)) : fileName;
}

}  // namespace pg::win32
