// The selection overlay of the Windows backend: a topmost popup over the
// whole virtual screen that shows the frozen copy, dimmed but where the sink's
// view is bright, and forwards the mouse, the keys and a tick to the sink.
// The process is per-monitor DPI aware (its manifest says so), so the window
// and its mouse coordinates are in physical pixels on every monitor; only
// the text is scaled, to the DPI of the monitor under the cursor.
#include "platform/SelectionOverlay.h"
#include "platform/System.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32Support.h"

#include <windows.h>

#include <cstring>

namespace pg::win32 {

namespace {

const wchar_t kOverlayClass[] = L"PixgrabSelection";
// Also how a test finds the window.
const wchar_t kOverlayTitle[] = L"pixgrab selection";
// One selection at a time in the session: a second one would put a second
// frozen screen over the first.
const wchar_t kSelectionMutex[] = L"Local\\PixgrabSelectionOverlay";
constexpr UINT_PTR kTickTimer = 1;
constexpr int kFrame = 2;                     // the outline's width, outside the bright area
constexpr COLORREF kFrameColor = RGB(0, 120, 215);
constexpr int kLabelOffset = 16;              // the label's distance from the cursor, at 96 DPI

// A 32-bit top-down DIB section selected into a memory DC of its own.
struct TDib {
    HDC DC = nullptr;
    HBITMAP Bitmap = nullptr;
    HGDIOBJ Previous = nullptr;
    uint8_t* Bits = nullptr;

    bool Make(int width, int height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* memory = nullptr;
        Bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
        if (Bitmap == nullptr || memory == nullptr) return false;
        Bits = static_cast<uint8_t*>(memory);
        DC = ::CreateCompatibleDC(nullptr);
        if (DC == nullptr) return false;
        Previous = ::SelectObject(DC, Bitmap);
        return true;
    }
    ~TDib() {
        if (DC != nullptr) {
            ::SelectObject(DC, Previous);
            ::DeleteDC(DC);
        }
        if (Bitmap != nullptr) ::DeleteObject(Bitmap);
    }
};

struct TOverlay {
    const TOverlayRequest* Request = nullptr;
    TOverlaySink* Sink = nullptr;
    HWND Window = nullptr;
    int Width = 0, Height = 0;
    bool Ended = false;
    TDib Bright, Dim, Back;  // the copy as it was, dimmed (with the prompt), and the scene being drawn
    TOverlayView View;       // what is drawn now
    RECT LabelRect{};        // where the label is drawn now, window coordinates; empty for none
    HFONT Font = nullptr;
    uint32_t FontDpi = 0;
    ~TOverlay() {
        if (Font != nullptr) ::DeleteObject(Font);
    }
};

RECT ToWindow(const TOverlay& overlay, const TRect& rect) {
    const TRect& screen = overlay.Request->Screen;
    return RECT{rect.Left - screen.Left, rect.Top - screen.Top, rect.Right - screen.Left, rect.Bottom - screen.Top};
}

HFONT FontFor(TOverlay& overlay, uint32_t dpi) {
    if (overlay.Font != nullptr && overlay.FontDpi == dpi) return overlay.Font;
    if (overlay.Font != nullptr) ::DeleteObject(overlay.Font);
    overlay.Font = ::CreateFontW(-::MulDiv(10, static_cast<int>(dpi), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                 DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                                 DEFAULT_PITCH | FF_SWISS, L"Segoe UI");
    overlay.FontDpi = dpi;
    return overlay.Font;
}

// Where the label of the view goes: beside the cursor, on the side that
// keeps it on the screen.
RECT LabelRectOf(TOverlay& overlay, const TOverlayView& view) {
    if (view.Label.empty()) return RECT{};
    const std::wstring text = Wide(CP_UTF8, view.Label.data(), view.Label.size());
    HGDIOBJ previous = ::SelectObject(overlay.Back.DC, FontFor(overlay, view.Dpi));
    SIZE size{};
    ::GetTextExtentPoint32W(overlay.Back.DC, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(overlay.Back.DC, previous);
    const int pad = ::MulDiv(4, static_cast<int>(view.Dpi), 96);
    const int offset = ::MulDiv(kLabelOffset, static_cast<int>(view.Dpi), 96);
    const int width = size.cx + 2 * pad, height = size.cy + 2 * pad;
    int x = view.CursorX - overlay.Request->Screen.Left + offset;
    int y = view.CursorY - overlay.Request->Screen.Top + offset;
    if (x + width > overlay.Width) x -= width + 2 * offset;
    if (y + height > overlay.Height) y -= height + 2 * offset;
    return RECT{x, y, x + width, y + height};
}

void InvalidateView(TOverlay& overlay, const TOverlayView& view, const RECT& label) {
    if (view.HasBright) {
        RECT area = ToWindow(overlay, view.Bright);
        ::InflateRect(&area, kFrame, kFrame);
        ::InvalidateRect(overlay.Window, &area, FALSE);
    }
    if (label.right > label.left) ::InvalidateRect(overlay.Window, &label, FALSE);
}

bool SameView(const TOverlayView& a, const TOverlayView& b) {
    if (a.HasBright != b.HasBright || (a.HasBright && !SameRect(a.Bright, b.Bright)) || a.Label != b.Label) return false;
    return a.Label.empty() || (a.CursorX == b.CursorX && a.CursorY == b.CursorY && a.Dpi == b.Dpi);
}

void Feed(TOverlay& overlay, TOverlayEvent event) {
    if (overlay.Ended) return;
    event.Time = ::GetTickCount();
    overlay.Ended = overlay.Sink->Feed(event);
    if (overlay.Ended) return;
    const TOverlayView view = overlay.Sink->View();
    if (SameView(view, overlay.View)) return;
    // What was drawn goes, what is to be drawn comes: only those parts are painted again.
    InvalidateView(overlay, overlay.View, overlay.LabelRect);
    overlay.View = view;
    overlay.LabelRect = LabelRectOf(overlay, view);
    InvalidateView(overlay, overlay.View, overlay.LabelRect);
}

void Paint(TOverlay& overlay) {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(overlay.Window, &paint);
    if (dc == nullptr) return;
    const RECT& area = paint.rcPaint;
    HDC back = overlay.Back.DC;
    HRGN clip = ::CreateRectRgnIndirect(&area);
    ::SelectClipRgn(back, clip);
    ::BitBlt(back, area.left, area.top, area.right - area.left, area.bottom - area.top, overlay.Dim.DC, area.left,
             area.top, SRCCOPY);
    const TOverlayView& view = overlay.View;
    if (view.HasBright) {
        const RECT bright = ToWindow(overlay, view.Bright);
        ::BitBlt(back, bright.left, bright.top, bright.right - bright.left, bright.bottom - bright.top,
                 overlay.Bright.DC, bright.left, bright.top, SRCCOPY);
        HBRUSH frame = ::CreateSolidBrush(kFrameColor);
        for (int k = 1; k <= kFrame; ++k) {
            RECT ring = bright;
            ::InflateRect(&ring, k, k);
            ::FrameRect(back, &ring, frame);
        }
        ::DeleteObject(frame);
    }
    if (overlay.LabelRect.right > overlay.LabelRect.left) {
        const std::wstring text = Wide(CP_UTF8, view.Label.data(), view.Label.size());
        HBRUSH fill = ::CreateSolidBrush(RGB(32, 32, 32));
        ::FillRect(back, &overlay.LabelRect, fill);
        ::DeleteObject(fill);
        HGDIOBJ previous = ::SelectObject(back, FontFor(overlay, view.Dpi));
        ::SetBkMode(back, TRANSPARENT);
        ::SetTextColor(back, RGB(255, 255, 255));
        RECT textRect = overlay.LabelRect;
        ::DrawTextW(back, text.c_str(), static_cast<int>(text.size()), &textRect,
                    DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        ::SelectObject(back, previous);
    }
    ::SelectClipRgn(back, nullptr);
    ::DeleteObject(clip);
    ::BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, back, area.left, area.top,
             SRCCOPY);
    ::EndPaint(overlay.Window, &paint);
}

LRESULT CALLBACK OverlayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* overlay = reinterpret_cast<TOverlay*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (overlay == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
    const auto at = [&](TOverlayEvent::TKind kind) {
        TOverlayEvent event;
        event.Kind = kind;
        // Client coordinates, signed: (short) as GET_X_LPARAM reads them.
        event.X = static_cast<short>(LOWORD(lParam)) + overlay->Request->Screen.Left;
        event.Y = static_cast<short>(HIWORD(lParam)) + overlay->Request->Screen.Top;
        return event;
    };
    switch (message) {
        case WM_PAINT: Paint(*overlay); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_SETCURSOR:
            ::SetCursor(::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_CROSS)));
            return TRUE;
        case WM_MOUSEMOVE: Feed(*overlay, at(TOverlayEvent::TKind::Move)); return 0;
        case WM_LBUTTONDOWN:
            // The drag goes on when the mouse leaves the window (another
            // monitor's edge) and even when another window has the foreground.
            ::SetCapture(window);
            Feed(*overlay, at(TOverlayEvent::TKind::LeftDown));
            return 0;
        case WM_LBUTTONUP:
            ::ReleaseCapture();
            Feed(*overlay, at(TOverlayEvent::TKind::LeftUp));
            return 0;
        case WM_RBUTTONDOWN: Feed(*overlay, at(TOverlayEvent::TKind::RightDown)); return 0;
        case WM_KEYDOWN: {
            TOverlayEvent event;
            event.Kind = TOverlayEvent::TKind::Key;
            event.Shift = ::GetKeyState(VK_SHIFT) < 0;
            switch (wParam) {
                case VK_ESCAPE: event.Key = TOverlayKey::Escape; break;
                case VK_RETURN: event.Key = TOverlayKey::Enter; break;
                case VK_LEFT: event.Key = TOverlayKey::Left; break;
                case VK_RIGHT: event.Key = TOverlayKey::Right; break;
                case VK_UP: event.Key = TOverlayKey::Up; break;
                case VK_DOWN: event.Key = TOverlayKey::Down; break;
                default: return 0;
            }
            Feed(*overlay, event);
            return 0;
        }
        case WM_TIMER: {
            TOverlayEvent tick;
            tick.Kind = TOverlayEvent::TKind::Tick;
            Feed(*overlay, tick);
            return 0;
        }
        case WM_CLOSE: {
            // Alt+F4 or the task manager: the same as Esc.
            TOverlayEvent escape;
            escape.Kind = TOverlayEvent::TKind::Key;
            escape.Key = TOverlayKey::Escape;
            Feed(*overlay, escape);
            return 0;
        }
        default: break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// The dimmed copy: each colour at half its value, and the prompt at the top
// of the primary monitor, sized for its DPI as the label is.
void MakeDim(TOverlay& overlay, UINT dpi) {
    const TOverlayRequest& request = *overlay.Request;
    for (int y = 0; y < overlay.Height; ++y) {
        const uint8_t* from = request.Bits + static_cast<size_t>(y) * static_cast<size_t>(request.Stride);
        uint8_t* bright = overlay.Bright.Bits + static_cast<size_t>(y) * 4 * static_cast<size_t>(overlay.Width);
        uint8_t* dim = overlay.Dim.Bits + static_cast<size_t>(y) * 4 * static_cast<size_t>(overlay.Width);
        std::memcpy(bright, from, 4 * static_cast<size_t>(overlay.Width));
        for (int x = 0; x < 4 * overlay.Width; ++x) dim[x] = static_cast<uint8_t>(from[x] / 2);
    }
    ::GdiFlush();
    if (request.Prompt.empty()) return;
    MONITORINFO primary{};
    primary.cbSize = sizeof primary;
    HMONITOR monitor = ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    if (!::GetMonitorInfoW(monitor, &primary)) return;
    const std::wstring text = Wide(CP_UTF8, request.Prompt.data(), request.Prompt.size());
    HDC dc = overlay.Dim.DC;
    HGDIOBJ previous = ::SelectObject(dc, FontFor(overlay, dpi));
    const int pad = ::MulDiv(8, static_cast<int>(dpi), 96);
    RECT box{primary.rcMonitor.left - request.Screen.Left, primary.rcMonitor.top - request.Screen.Top,
             primary.rcMonitor.right - request.Screen.Left, primary.rcMonitor.top - request.Screen.Top};
    RECT measured = box;
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured,
                DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_CENTER);
    const int width = measured.right - measured.left + 2 * pad, height = measured.bottom - measured.top + 2 * pad;
    const int center = (box.left + box.right) / 2;
    RECT back{center - width / 2, box.top + pad, center - width / 2 + width, box.top + pad + height};
    HBRUSH fill = ::CreateSolidBrush(RGB(32, 32, 32));
    ::FillRect(dc, &back, fill);
    ::DeleteObject(fill);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(255, 255, 255));
    RECT textRect{back.left + pad, back.top + pad, back.right - pad, back.bottom - pad};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect, DT_WORDBREAK | DT_NOPREFIX | DT_CENTER);
    ::SelectObject(dc, previous);
    ::GdiFlush();
}

// Closes the mutex however the selection ends.
struct TMutexHandle {
    HANDLE Handle;
    ~TMutexHandle() {
        if (Handle != nullptr) ::CloseHandle(Handle);
    }
};

}  // namespace

TOverlayResult TWin32Platform::RunSelectionOverlay(const TOverlayRequest& request, TOverlaySink& sink) {
    TMutexHandle mutex{::CreateMutexW(nullptr, FALSE, kSelectionMutex)};
    if (mutex.Handle == nullptr) return TOverlayResult::Unavailable;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) return TOverlayResult::Busy;

    TOverlay overlay;
    overlay.Request = &request;
    overlay.Sink = &sink;
    overlay.Width = request.Screen.Right - request.Screen.Left;
    overlay.Height = request.Screen.Bottom - request.Screen.Top;
    if (overlay.Width <= 0 || overlay.Height <= 0 || request.Bits == nullptr ||
        !overlay.Bright.Make(overlay.Width, overlay.Height) || !overlay.Dim.Make(overlay.Width, overlay.Height) ||
        !overlay.Back.Make(overlay.Width, overlay.Height))
        return TOverlayResult::Unavailable;
    const uint32_t primaryDpi = GetDpiForMonitor(
        reinterpret_cast<MonitorHandle>(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)));
    MakeDim(overlay, primaryDpi != 0 ? primaryDpi : 96);

    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    if (!::GetClassInfoExW(instance, kOverlayClass, &windowClass)) {
        windowClass = WNDCLASSEXW{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = OverlayProc;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = kOverlayClass;
        windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_CROSS));
        if (::RegisterClassExW(&windowClass) == 0) return TOverlayResult::Unavailable;
    }
    // A tool window: no taskbar button, not in Alt+Tab.
    overlay.Window = ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kOverlayClass, kOverlayTitle, WS_POPUP,
                                       request.Screen.Left, request.Screen.Top, overlay.Width, overlay.Height, nullptr,
                                       nullptr, instance, &overlay);
    if (overlay.Window == nullptr) return TOverlayResult::Unavailable;
    ::ShowWindow(overlay.Window, SW_SHOW);
    ::UpdateWindow(overlay.Window);
    // Windows refuses the foreground to a process that the foreground one did
    // not start, or while a menu is open; the mouse still reaches the window
    // (it is topmost), so only the keys are lost then.
    const bool foreground =
        ::SetForegroundWindow(overlay.Window) != FALSE && ::GetForegroundWindow() == overlay.Window;
    if (foreground) ::SetFocus(overlay.Window);
    ::SetTimer(overlay.Window, kTickTimer, kOverlayTickMs, nullptr);
    // The view before any input: the window under the cursor.
    POINT cursor{};
    if (::GetCursorPos(&cursor)) {
        TOverlayEvent move;
        move.Kind = TOverlayEvent::TKind::Move;
        move.X = cursor.x;
        move.Y = cursor.y;
        Feed(overlay, move);
    }
    sink.Shown(foreground);

    MSG message;
    while (!overlay.Ended) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) {
            // WM_QUIT belongs to whoever runs this thread's loop: passed on.
            if (got == 0) ::PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    ::KillTimer(overlay.Window, kTickTimer);
    if (::GetCapture() == overlay.Window) ::ReleaseCapture();
    // Destroyed on the thread that made it, as a window must be.
    ::DestroyWindow(overlay.Window);
    return TOverlayResult::Ended;
}

}  // namespace pg::win32
