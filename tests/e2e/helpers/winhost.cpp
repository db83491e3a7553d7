// winhost: opens real top-level (and child / owned) windows for the end-to-end
// tests, prints their handles and then "ready", and stays until stdin closes.
//
// Usage: winhost.exe RECIPE...   one argument per window, in creation order
//        winhost.exe @FILE       one window recipe per line of FILE
//
// A recipe is a list of space-separated fields; values are percent-encoded
// (%XX for any byte), so titles may hold spaces and bytes 0x80-0xFF:
//   title=TEXT        window text (ANSI bytes, default empty)
//   class=NAME        window class name (default "PgWinHost")
//   rect=X,Y,W,H      outer rectangle in screen coordinates (child: parent client)
//   color=RRGGBB      fill colour of the client area (default 808080)
//   corner=RRGGBB     colour of a square in the client area's top-left corner
//   cornersize=N      size of that square in pixels (default 16)
//   popup             frameless top-level window (WS_POPUP) instead of a framed one
//   hidden            never shown
//   parent=K          child window (WS_CHILD) of window K (0-based, earlier recipe)
//   owner=K           owned pop-up of window K
//   min / max         shown minimized / maximized
//   thread            created on its own thread with its own message loop
//   hang=N            once all windows are shown, the window's thread stops
//                     answering messages for N seconds, as a hung program
//                     does (implies thread; "ready" follows once it hangs)
//   wtitle=UTF8       window text set with SetWindowTextW (percent-encoded UTF-8),
//                     on a Unicode window (class "PgWinHostW" unless class= names one)
//   pattern           colour bars instead of the fill (the demo window)
//   photo             smooth shades with a fine grain instead of the fill, as
//                     a photograph has: no PNG keeps it small, a JPEG does
//   flicker           the window's thread fills the whole client area with a
//                     new solid colour about every millisecond, between its
//                     messages (implies thread), as a video or a game does
//   rtl               a right-to-left (mirrored) layout, WS_EX_LAYOUTRTL: its
//                     client x runs from the right edge leftwards
//   slowpaint=MS      each WM_PAINT first fills the client area white, waits
//                     MS milliseconds inside the handler, then paints
//   overhang=N        maximized, it is made N pixels past the primary
//                     monitor's work area on every side (rect= is ignored),
//                     as Windows 10 and 11 place a maximized window's resize
//                     borders
//
// Output: one line per window with its handle in decimal, then "ready".
// Commands on stdin, one per line, each answered by one line:
//   state K       "K visible=V minimized=M maximized=X foreground=F rect=L,T,R,B"
//   foreground    the foreground window's handle in decimal
//   activate K    brings window K to the front (SetForegroundWindow), prints "ok"
//   show K CMD    ShowWindow(window K, CMD), prints "ok"
//   enum          the handles of all top-level windows in enumeration order
//   holdclip MS   opens the clipboard and keeps it open, prints "ok"; closes
//                 it MS milliseconds after a pixgrab process has created the
//                 window it opens the clipboard with (class
//                 PixgrabClipboardOwner), or after 30 s without one
//   pid           this process's id
//   client K      window K's client area in screen coordinates, "L,T,R,B"
//   work K        the work area of window K's monitor, "L,T,R,B"
//                 (both corners mapped in one call, right for a mirrored window)
//   cursor X Y    puts the mouse cursor at (X, Y) of the screen (SetCursorPos), prints "ok"
//   color K RRGGBB  fills window K's client area with a new colour, painted
//                 before the answer "ok"
//   hold PATH     opens the file PATH (the rest of the line, a Windows path)
//                 for reading without sharing it, as a viewer or an antivirus
//                 may, and keeps it open; prints "ok"
//   release       closes the files it holds, prints "ok"
//   quit          prints "bye" and exits
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct WindowRecipe {
    std::string Title;
    std::string ClassName = "PgWinHost";
    int X = 100, Y = 100, W = 200, H = 150;
    COLORREF Color = RGB(0x80, 0x80, 0x80);
    bool HasCorner = false;
    COLORREF Corner = 0;
    int CornerSize = 16;
    bool Popup = false;
    bool Hidden = false;
    int Parent = -1;
    int Owner = -1;
    bool Minimized = false;
    bool Maximized = false;
    bool OwnThread = false;
    int HangSeconds = 0;
    std::string WideTitle;  // UTF-8; not empty: a Unicode window
    bool Pattern = false;
    bool Photo = false;
    bool Flicker = false;
    bool RightToLeft = false;
    int SlowPaintMs = 0;
    int Overhang = 0;

    HWND Handle = nullptr;
    std::atomic<bool> Painted{false};
    std::atomic<bool> Hanging{false};
};

// Posted to a window with hang=N: its thread sleeps instead of pumping.
constexpr UINT kHangMessage = WM_APP + 1;

std::vector<std::unique_ptr<WindowRecipe>> g_recipes;
CRITICAL_SECTION g_outLock;
DWORD g_mainThread = 0;

void Fail(const std::string& message) {
    std::fprintf(stderr, "winhost: %s\n", message.c_str());
    std::fflush(stderr);
    std::exit(3);
}

void PrintOut(const std::string& line) {
    EnterCriticalSection(&g_outLock);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    LeaveCriticalSection(&g_outLock);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

COLORREF ParseColor(const std::string& text) {
    if (text.size() != 6) Fail("bad colour " + text);
    unsigned long v = std::strtoul(text.c_str(), nullptr, 16);
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

int ParseIndex(const std::string& text, size_t limit) {
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != 0 || v < 0 || static_cast<size_t>(v) >= limit)
        Fail("bad window index " + text);
    return static_cast<int>(v);
}

std::unique_ptr<WindowRecipe> ParseRecipe(const std::string& line, size_t index) {
    auto recipe = std::make_unique<WindowRecipe>();
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r')) ++pos;
        if (pos >= line.size()) break;
        size_t end = pos;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
        std::string field = line.substr(pos, end - pos);
        pos = end;
        size_t eq = field.find('=');
        std::string key = field.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : PercentDecode(field.substr(eq + 1));
        if (key == "title") recipe->Title = value;
        else if (key == "class") recipe->ClassName = value;
        else if (key == "rect") {
            if (std::sscanf(value.c_str(), "%d,%d,%d,%d", &recipe->X, &recipe->Y, &recipe->W, &recipe->H) != 4)
                Fail("bad rect " + value);
        } else if (key == "color") recipe->Color = ParseColor(value);
        else if (key == "corner") { recipe->HasCorner = true; recipe->Corner = ParseColor(value); }
        else if (key == "cornersize") recipe->CornerSize = std::atoi(value.c_str());
        else if (key == "popup") recipe->Popup = true;
        else if (key == "hidden") recipe->Hidden = true;
        else if (key == "parent") recipe->Parent = ParseIndex(value, index);
        else if (key == "owner") recipe->Owner = ParseIndex(value, index);
        else if (key == "min") recipe->Minimized = true;
        else if (key == "max") recipe->Maximized = true;
        else if (key == "thread") recipe->OwnThread = true;
        else if (key == "hang") {
            recipe->HangSeconds = std::atoi(value.c_str());
            recipe->OwnThread = true;
        }
        else if (key == "wtitle") recipe->WideTitle = value;
        else if (key == "pattern") recipe->Pattern = true;
        else if (key == "photo") recipe->Photo = true;
        else if (key == "flicker") {
            recipe->Flicker = true;
            recipe->OwnThread = true;
        }
        else if (key == "rtl") recipe->RightToLeft = true;
        else if (key == "slowpaint") recipe->SlowPaintMs = std::atoi(value.c_str());
        else if (key == "overhang") recipe->Overhang = std::atoi(value.c_str());
        else Fail("unknown field " + key);
    }
    return recipe;
}

// Eight vertical colour bars over the top three quarters, a black and white
// checkerboard of 16-pixel squares below: easy to recognise in a capture.
void PaintPattern(HDC dc, const RECT& client) {
    static const COLORREF bars[8] = {RGB(255, 255, 255), RGB(255, 255, 0), RGB(0, 255, 255), RGB(0, 255, 0),
                                     RGB(255, 0, 255),   RGB(255, 0, 0),   RGB(0, 0, 255),   RGB(0, 0, 0)};
    const int width = client.right - client.left;
    const int split = client.top + (client.bottom - client.top) * 3 / 4;
    for (int k = 0; k < 8; ++k) {
        RECT bar = {client.left + width * k / 8, client.top, client.left + width * (k + 1) / 8, split};
        HBRUSH brush = CreateSolidBrush(bars[k]);
        FillRect(dc, &bar, brush);
        DeleteObject(brush);
    }
    for (int y = split; y < client.bottom; y += 16)
        for (int x = client.left; x < client.right; x += 16) {
            RECT square = {x, y, x + 16 < client.right ? x + 16 : client.right,
                           y + 16 < client.bottom ? y + 16 : client.bottom};
            const bool white = ((x - client.left) / 16 + (y - split) / 16) % 2 == 0;
            FillRect(dc, &square, static_cast<HBRUSH>(GetStockObject(white ? WHITE_BRUSH : BLACK_BRUSH)));
        }
}

// Shades that change smoothly across the client area, with a grain of a
// few levels from a hash of each pixel's place: the same picture every time.
void PaintPhoto(HDC dc, const RECT& client) {
    const int width = client.right - client.left, height = client.bottom - client.top;
    if (width <= 0 || height <= 0) return;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            h ^= h >> 15;
            const auto shade = [&](int base, int shift) {
                const int value = base + static_cast<int>((h >> shift) & 15) - 8;
                return static_cast<uint32_t>(value < 0 ? 0 : value > 255 ? 255 : value);
            };
            const uint32_t red = shade(40 + 160 * x / width, 0);
            const uint32_t green = shade(60 + 120 * y / height, 4);
            const uint32_t blue = shade(200 - 150 * (x + y) / (width + height), 8);
            pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                (red << 16) | (green << 8) | blue;
        }
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, client.left, client.top, width, height, 0, 0, 0, height, pixels.data(), &info,
                      DIB_RGB_COLORS);
}

WindowRecipe* RecipeOf(HWND window) {
    return reinterpret_cast<WindowRecipe*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE: {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        break;
    }
    case WM_ERASEBKGND:
        return 1;  // WM_PAINT fills everything
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (WindowRecipe* recipe = RecipeOf(window)) {
            RECT client;
            GetClientRect(window, &client);
            if (recipe->SlowPaintMs > 0) {
                // Erased, and the update region empty since BeginPaint,
                // but not drawn yet.
                FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
                GdiFlush();
                Sleep(static_cast<DWORD>(recipe->SlowPaintMs));
            }
            if (recipe->Pattern) {
                PaintPattern(dc, client);
            } else if (recipe->Photo) {
                PaintPhoto(dc, client);
            } else {
                HBRUSH brush = CreateSolidBrush(recipe->Color);
                FillRect(dc, &client, brush);
                DeleteObject(brush);
            }
            if (recipe->HasCorner) {
                RECT corner = {0, 0, recipe->CornerSize, recipe->CornerSize};
                HBRUSH cornerBrush = CreateSolidBrush(recipe->Corner);
                FillRect(dc, &corner, cornerBrush);
                DeleteObject(cornerBrush);
            }
            GdiFlush();
            recipe->Painted = true;
        }
        EndPaint(window, &ps);
        return 0;
    }
    case WM_GETMINMAXINFO: {
        // Sent before WM_NCCREATE too, when the recipe is not known yet. A
        // window placed past its work area may be that much larger than
        // the system lets a window be sized.
        WindowRecipe* recipe = RecipeOf(window);
        if (recipe == nullptr || recipe->Overhang <= 0) break;
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        limits->ptMaxTrackSize.x += 2 * recipe->Overhang;
        limits->ptMaxTrackSize.y += 2 * recipe->Overhang;
        return 0;
    }
    case kHangMessage:
        if (WindowRecipe* recipe = RecipeOf(window)) {
            recipe->Hanging = true;
            Sleep(static_cast<DWORD>(recipe->HangSeconds) * 1000);
        }
        return 0;
    case WM_CLOSE:
        return 0;  // only the test ends the host
    default:
        break;
    }
    // A Unicode window must keep its text in Unicode.
    if (IsWindowUnicode(window)) return DefWindowProcW(window, message, wParam, lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterClassOnce(const std::string& name) {
    static std::map<std::string, bool> registered;
    static CRITICAL_SECTION lock;
    static bool lockReady = false;
    if (!lockReady) {  // first call happens on the main thread before any other thread starts
        InitializeCriticalSection(&lock);
        lockReady = true;
    }
    EnterCriticalSection(&lock);
    if (!registered[name]) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = HostWindowProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = name.c_str();
        if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            Fail("cannot register class " + name);
        registered[name] = true;
    }
    LeaveCriticalSection(&lock);
}

std::wstring Wide(const std::string& utf8) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

// A window with a wide-character title is a Unicode window: an ANSI one keeps
// its text in the ANSI code page, so characters outside it would be lost.
HWND CreateUnicodeWindow(WindowRecipe& recipe, DWORD exStyle, DWORD style, HWND parent) {
    const std::wstring className = Wide(recipe.ClassName == "PgWinHost" ? "PgWinHostW" : recipe.ClassName);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = HostWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = className.c_str();
    if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) Fail("cannot register a Unicode class");
    HWND window = CreateWindowExW(exStyle, className.c_str(), L"", style, recipe.X, recipe.Y, recipe.W, recipe.H, parent,
                                  nullptr, GetModuleHandleW(nullptr), &recipe);
    if (window) SetWindowTextW(window, Wide(recipe.WideTitle).c_str());
    return window;
}

void CreateHostWindow(WindowRecipe& recipe) {
    if (recipe.WideTitle.empty()) RegisterClassOnce(recipe.ClassName);
    if (recipe.Maximized && recipe.Overhang > 0) {
        // Where Windows 10 and 11 put a maximized window: its resize borders
        // past the primary monitor's work area on every side. Wine 8 without
        // a window manager keeps a maximized window where it was made.
        RECT work = {};
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        recipe.X = work.left - recipe.Overhang;
        recipe.Y = work.top - recipe.Overhang;
        recipe.W = work.right - work.left + 2 * recipe.Overhang;
        recipe.H = work.bottom - work.top + 2 * recipe.Overhang;
    }
    DWORD style = 0;
    HWND parent = nullptr;
    if (recipe.Parent >= 0) {
        style = WS_CHILD | WS_CLIPSIBLINGS;
        parent = g_recipes[recipe.Parent]->Handle;
    } else if (recipe.Owner >= 0) {
        style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        parent = g_recipes[recipe.Owner]->Handle;
    } else if (recipe.Popup) {
        style = WS_POPUP;
    } else {
        style = WS_OVERLAPPEDWINDOW;
    }
    const DWORD exStyle = recipe.RightToLeft ? WS_EX_LAYOUTRTL : 0;
    if (!recipe.WideTitle.empty()) {
        recipe.Handle = CreateUnicodeWindow(recipe, exStyle, style, parent);
        if (!recipe.Handle) Fail("cannot create window " + std::to_string(GetLastError()));
    } else {
        recipe.Handle = CreateWindowExA(exStyle, recipe.ClassName.c_str(), recipe.Title.c_str(), style, recipe.X, recipe.Y,
                                        recipe.W, recipe.H, parent, nullptr, GetModuleHandleA(nullptr), &recipe);
        if (!recipe.Handle) Fail("cannot create window " + std::to_string(GetLastError()));
        // The title goes through SetWindowTextA too, so long texts are kept whole.
        SetWindowTextA(recipe.Handle, recipe.Title.c_str());
    }
    if (recipe.Hidden) {
        recipe.Painted = true;
        return;
    }
    int command = recipe.Minimized ? SW_SHOWMINNOACTIVE : recipe.Maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    ShowWindow(recipe.Handle, command);
    UpdateWindow(recipe.Handle);
    if (recipe.Minimized) recipe.Painted = true;  // a minimized window shows no client area
}

void PumpUntilQuit() {
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Colour number n of a flickering window: neighbours differ in every channel.
COLORREF FlickerColor(uint32_t n) {
    const uint32_t mixed = n * 2654435761u;
    return RGB((mixed >> 8) & 0xFF, (mixed >> 16) & 0xFF, (mixed >> 24) | 0x01);
}

// Pumps the thread's messages and between them fills the client area with
// the next colour, about every millisecond; WM_PAINT paints the current one.
void FlickerUntilQuit(WindowRecipe& recipe) {
    for (uint32_t n = 1;; ++n) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        recipe.Color = FlickerColor(n);
        RECT client;
        GetClientRect(recipe.Handle, &client);
        HDC dc = GetDC(recipe.Handle);
        HBRUSH brush = CreateSolidBrush(recipe.Color);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        ReleaseDC(recipe.Handle, dc);
        GdiFlush();
        Sleep(1);
    }
}

DWORD WINAPI WindowThread(LPVOID parameter) {
    auto* recipe = static_cast<WindowRecipe*>(parameter);
    CreateHostWindow(*recipe);
    if (recipe->Flicker) FlickerUntilQuit(*recipe);
    else PumpUntilQuit();
    return 0;
}

std::string HandleText(HWND window) {
    return std::to_string(static_cast<long long>(reinterpret_cast<intptr_t>(window)));
}

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM extra) {
    auto* out = reinterpret_cast<std::string*>(extra);
    if (!out->empty()) out->push_back(' ');
    *out += HandleText(window);
    return TRUE;
}

// The clipboard is opened and closed on a thread of its own: it belongs to
// the thread that opened it.
struct ClipboardHold {
    DWORD HoldMs = 0;
    HANDLE Started = nullptr;  // set once the clipboard is open (or could not be)
    bool Opened = false;
};

DWORD WINAPI HoldClipboard(LPVOID parameter) {
    auto* hold = static_cast<ClipboardHold*>(parameter);
    const DWORD holdMs = hold->HoldMs;
    const bool opened = OpenClipboard(nullptr) != FALSE;
    hold->Opened = opened;
    SetEvent(hold->Started);  // *hold is not touched after this
    if (!opened) return 0;
    const DWORD start = GetTickCount();
    while (!FindWindowExA(HWND_MESSAGE, nullptr, "PixgrabClipboardOwner", nullptr) && GetTickCount() - start < 30000)
        Sleep(2);
    Sleep(holdMs);
    CloseClipboard();
    return 0;
}

HWND WindowAt(const std::string& text) {
    size_t index = static_cast<size_t>(ParseIndex(text, g_recipes.size()));
    return g_recipes[index]->Handle;
}

std::vector<HANDLE> g_heldFiles;

void RunCommand(const std::string& line) {
    if (line.rfind("hold ", 0) == 0) {
        std::string path = line.substr(5);
        while (!path.empty() && (path.back() == '\r' || path.back() == ' ')) path.pop_back();
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            PrintOut("error cannot open " + path + " (" + std::to_string(GetLastError()) + ")");
            return;
        }
        g_heldFiles.push_back(file);
        PrintOut("ok");
        return;
    }
    char verb[32] = {};
    char a[64] = {};
    char b[64] = {};
    int count = std::sscanf(line.c_str(), "%31s %63s %63s", verb, a, b);
    if (count < 1) return;
    std::string command = verb;
    if (command == "state" && count >= 2) {
        HWND w = WindowAt(a);
        RECT r = {};
        GetWindowRect(w, &r);
        PrintOut(std::string(a) + " visible=" + (IsWindowVisible(w) ? "1" : "0") +
                 " minimized=" + (IsIconic(w) ? "1" : "0") + " maximized=" + (IsZoomed(w) ? "1" : "0") +
                 " foreground=" + (GetForegroundWindow() == w ? "1" : "0") + " rect=" + std::to_string(r.left) +
                 "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," + std::to_string(r.bottom));
    } else if (command == "foreground") {
        PrintOut(HandleText(GetForegroundWindow()));
    } else if (command == "activate" && count >= 2) {
        HWND w = WindowAt(a);
        SetForegroundWindow(w);
        BringWindowToTop(w);
        PrintOut("ok");
    } else if (command == "show" && count >= 3) {
        ShowWindow(WindowAt(a), std::atoi(b));
        PrintOut("ok");
    } else if (command == "holdclip" && count >= 2) {
        ClipboardHold hold;
        hold.HoldMs = static_cast<DWORD>(std::atoi(a));
        hold.Started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE thread = CreateThread(nullptr, 0, HoldClipboard, &hold, 0, nullptr);
        if (thread) {
            WaitForSingleObject(hold.Started, INFINITE);
            CloseHandle(thread);
        }
        CloseHandle(hold.Started);
        PrintOut(thread && hold.Opened ? "ok" : "error cannot open the clipboard");
    } else if (command == "enum") {
        std::string handles;
        EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&handles));
        PrintOut(handles);
    } else if (command == "client" && count >= 2) {
        HWND w = WindowAt(a);
        RECT r = {};
        GetClientRect(w, &r);
        MapWindowPoints(w, nullptr, reinterpret_cast<POINT*>(&r), 2);
        PrintOut(std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                 std::to_string(r.bottom));
    } else if (command == "work" && count >= 2) {
        MONITORINFO monitor = {};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoA(MonitorFromWindow(WindowAt(a), MONITOR_DEFAULTTONEAREST), &monitor);
        const RECT& r = monitor.rcWork;
        PrintOut(std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                 std::to_string(r.bottom));
    } else if (command == "color" && count >= 3) {
        HWND w = WindowAt(a);
        RecipeOf(w)->Color = ParseColor(b);
        // Painted now, by the window's own thread, before the answer.
        PrintOut(RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW) ? "ok" : "error cannot repaint");
    } else if (command == "cursor" && count >= 3) {
        PrintOut(SetCursorPos(std::atoi(a), std::atoi(b)) ? "ok" : "error cannot move the cursor");
    } else if (command == "release") {
        for (HANDLE file : g_heldFiles) CloseHandle(file);
        g_heldFiles.clear();
        PrintOut("ok");
    } else if (command == "pid") {
        PrintOut(std::to_string(GetCurrentProcessId()));
    } else if (command == "quit") {
        PrintOut("bye");
        std::fflush(stdout);
        ExitProcess(0);
    } else {
        PrintOut("error unknown command");
    }
}

// Reads commands until stdin closes, then ends the process.
DWORD WINAPI StdinThread(LPVOID) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    std::string pending;
    char buffer[512];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
        pending.append(buffer, got);
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            RunCommand(line);
        }
    }
    std::fflush(stdout);
    ExitProcess(0);
    return 0;
}

std::vector<std::string> RecipeLines(int argc, char** argv) {
    std::vector<std::string> lines;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!arg.empty() && arg[0] == '@') {
            FILE* f = std::fopen(arg.c_str() + 1, "rb");
            if (!f) Fail("cannot open " + arg.substr(1));
            std::string line;
            int c;
            while ((c = std::fgetc(f)) != EOF) {
                if (c == '\n') {
                    if (!line.empty()) lines.push_back(line);
                    line.clear();
                } else {
                    line.push_back(static_cast<char>(c));
                }
            }
            if (!line.empty()) lines.push_back(line);
            std::fclose(f);
        } else {
            lines.push_back(arg);
        }
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    InitializeCriticalSection(&g_outLock);
    g_mainThread = GetCurrentThreadId();
    std::vector<std::string> lines = RecipeLines(argc, argv);
    for (size_t i = 0; i < lines.size(); ++i) g_recipes.push_back(ParseRecipe(lines[i], i));
    RegisterClassOnce("PgWinHost");

    for (auto& recipe : g_recipes) {
        if (recipe->OwnThread) {
            HANDLE thread = CreateThread(nullptr, 0, WindowThread, recipe.get(), 0, nullptr);
            if (!thread) Fail("cannot start thread");
            CloseHandle(thread);
            // The next recipe may name this window as parent or owner: wait for it.
            DWORD start = GetTickCount();
            while (!recipe->Handle) {
                if (GetTickCount() - start > 20000) Fail("window thread did not create its window");
                Sleep(5);
            }
        } else {
            CreateHostWindow(*recipe);
        }
    }

    // Pump until every shown window has painted itself, then a little longer so
    // the display server has the pixels too.
    DWORD start = GetTickCount();
    DWORD settledAt = 0;
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        bool all = true;
        for (auto& recipe : g_recipes)
            if (!recipe->Painted) all = false;
        if (all && settledAt == 0) settledAt = GetTickCount();
        if (settledAt != 0 && GetTickCount() - settledAt >= 200) break;
        if (GetTickCount() - start > 30000) Fail("windows did not paint within 30 s");
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }

    // Windows that are to hang start hanging now; "ready" waits until they do.
    for (auto& recipe : g_recipes) {
        if (recipe->HangSeconds <= 0) continue;
        PostMessageA(recipe->Handle, kHangMessage, 0, 0);
        while (!recipe->Hanging) Sleep(2);
    }

    for (auto& recipe : g_recipes) PrintOut(HandleText(recipe->Handle));
    PrintOut("ready");

    HANDLE reader = CreateThread(nullptr, 0, StdinThread, nullptr, 0, nullptr);
    if (!reader) Fail("cannot start stdin reader");
    CloseHandle(reader);
    PumpUntilQuit();
    return 0;
}
