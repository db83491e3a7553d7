// An in-memory desktop for tests: a tree of windows with titles, class names,
// parents and owners, visibility, rectangles and pixels; a foreground window
// and per-window threads; a command line; a clock; a console; a clipboard.
// Every call the program makes is recorded in Calls, in order.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/Graphics.h"
#include "platform/System.h"

namespace pg::fake {

struct TFakeWindow {
    WindowHandle Handle = 0;       // given by AddWindow
    WindowHandle Parent = 0;       // 0: top-level (child of the desktop)
    WindowHandle Owner = 0;        // owner of a pop-up; GetParent reports it for top-level windows
    std::string Title;
    std::string ClassName = "FakeWindowClass";
    bool Visible = true;
    bool Minimized = false;
    bool Maximized = false;
    TRect Rect;                    // screen coordinates
    TColor Color = RGB(255, 255, 255);
    // Optional painter, window-relative coordinates; overrides Color.
    std::function<TColor(int32_t x, int32_t y)> Paint;
    uint32_t ThreadId = 1;
    bool Alive = true;             // false once DestroyWindow was called
};

// A device-dependent bitmap handed out by CreateDeviceBitmap: a copy of the pixels.
struct TFakeDeviceBitmap {
    int32_t Width = 0, Height = 0;
    int BitsPerPixel = 0;
    int32_t Stride = 0;
    std::vector<uint8_t> Bits;               // rows top-down
    std::vector<TPaletteEntry> ColorTable;
    bool Rgb565 = false;                     // 16 bits: 5-6-5 rather than 5-5-5
};

class TFakePlatform : public TNullPlatform {
public:
    TFakePlatform();
    ~TFakePlatform() override;

    // --- building the desktop ---
    // Adds a window on top of the z-order and returns its handle.
    WindowHandle AddWindow(TFakeWindow window);
    TFakeWindow& Window(WindowHandle handle);
    void DestroyWindow(WindowHandle handle);
    // Windows in z-order, bottom first (handles).
    std::vector<WindowHandle> ZOrder;
    std::map<WindowHandle, TFakeWindow> Windows;
    WindowHandle Desktop = 0x10010;
    TRect ScreenRect{0, 0, 640, 480};
    TColor DesktopColor = RGB(0, 0, 128);
    int ScreenBits = 32;
    WindowHandle Foreground = 0;
    uint32_t OwnThreadId = 100;    // thread of this program

    // --- process, console, clock, files ---
    std::string CommandLine = "pixgrab.exe";
    std::string ModuleFileName = "C:\\Program Files\\pixgrab\\pixgrab.exe";
    // CharNextA rule; the default steps one byte (a single-byte code page).
    std::function<const char*(const char*)> CharNextRule;
    std::string StdOut;
    std::string StdErr;
    bool FailStdOut = false;       // WriteStdOut raises, as a broken console would
    int FailedStdOutWrites = 0;    // how often it did
    // Clock readings handed out in turn; the last one repeats.
    std::vector<TSystemTime> ClockReadings{TSystemTime{2024, 1, 31, 13, 45, 2, 123}};
    std::set<std::string> Directories;

    // --- clipboard ---
    bool ClipboardLocked = false;  // another program holds it: OpenClipboard fails
    bool ClipboardOpen = false;
    std::map<uint16_t, intptr_t> ClipboardContents;
    std::map<BitmapHandle, TFakeDeviceBitmap> DeviceBitmaps;
    bool FailSetClipboardData = false;  // SetClipboardData refuses the handle

    // --- what the program asked, in order: Name(arg,...) with handles and
    // numbers in decimal, flags in hex (0x581), booleans 0/1, null pointers
    // "null"; e.g. "SetForegroundWindow(65537)", "RedrawWindow(65537,null,0,0x581)" ---
    std::vector<std::string> Calls;

    // The colour the screen shows at a point (topmost visible window, else desktop).
    TColor ScreenPixel(int32_t x, int32_t y) const;

    // window manager (FakeWindows.cpp)
    WindowHandle GetDesktopWindow() override;
    bool EnumChildWindows(WindowHandle parent, TEnumWindowsProc proc, intptr_t extra) override;
    bool IsWindow(WindowHandle window) override;
    WindowHandle GetParent(WindowHandle window) override;
    bool IsWindowVisible(WindowHandle window) override;
    int32_t GetWindowTextLengthA(WindowHandle window) override;
    int32_t GetWindowTextA(WindowHandle window, char* buffer, int32_t maxCount) override;
    int32_t GetClassNameA(WindowHandle window, char* buffer, int32_t maxCount) override;
    bool GetWindowRect(WindowHandle window, TRect& rect) override;
    bool InvalidateRect(WindowHandle window, const TRect* rect, bool erase) override;
    bool UpdateWindow(WindowHandle window) override;
    bool RedrawWindow(WindowHandle window, const TRect* rect, intptr_t region, uint32_t flags) override;
    WindowHandle GetForegroundWindow() override;
    bool SetForegroundWindow(WindowHandle window) override;
    uint32_t GetWindowThreadProcessId(WindowHandle window) override;
    bool AttachThreadInput(uint32_t attach, uint32_t attachTo, bool doAttach) override;
    bool BringWindowToTop(WindowHandle window) override;
    bool ShowWindow(WindowHandle window, int32_t command) override;
    const char* GetCommandLineA() override;
    uint32_t GetModuleFileNameA(char* buffer, uint32_t size) override;
    const char* CharNextA(const char* p) override;
    void WriteStdOut(const char* data, size_t length) override;
    void WriteStdErr(const char* data, size_t length) override;
    TSystemTime GetLocalTime() override;
    bool DirectoryExists(const std::string& path) override;

    // screen, bitmaps, clipboard (FakeGraphics.cpp)
    int ScreenBitsPerPixel() override;
    DCHandle GetWindowDC(WindowHandle window) override;
    int32_t ReleaseDC(WindowHandle window, DCHandle dc) override;
    bool BitBlt(DCHandle dest, int32_t x, int32_t y, int32_t width, int32_t height, DCHandle source,
                int32_t sourceX, int32_t sourceY, uint32_t rop) override;
    std::unique_ptr<TPixelStore> CreatePixelStore(int32_t width, int32_t height, int bitsPerPixel) override;
    BitmapHandle CreateDeviceBitmap(const TPixelSource& pixels) override;
    bool DeleteBitmap(BitmapHandle bitmap) override;
    bool OpenClipboard() override;
    bool EmptyClipboard() override;
    bool SetClipboardData(uint16_t format, intptr_t data) override;
    bool CloseClipboard() override;

    // Pixel stores handed out, by their device context (FakeGraphics.cpp).
    struct TStoreInfo {
        uint8_t* Bits;
        int32_t Width, Height;
        int BitsPerPixel;
        std::vector<TPaletteEntry> ColorTable;
        bool Rgb565 = false;       // 16 bits: 5-6-5 rather than 5-5-5
    };
    std::map<DCHandle, TStoreInfo> Stores;
    std::unique_ptr<TPixelStore> CreatePixelStore565(int32_t width, int32_t height) override;
    // Lives as long as this desktop: a pixel store that outlives it leaves Stores alone.
    std::shared_ptr<int> Lifetime = std::make_shared<int>(0);
    DCHandle ScreenDC = 0x5C5C;
    intptr_t NextHandle = 0x20000;  // source of new handles
};

// Installs a fresh fake desktop for the lifetime of the object.
class TFakeDesktopScope {
public:
    TFakeDesktopScope() { SetPlatform(&platform); }
    ~TFakeDesktopScope() { SetPlatform(nullptr); }
    TFakePlatform platform;
};

}  // namespace pg::fake
