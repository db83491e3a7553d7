// The Windows backend: the real user32, gdi32 and kernel32 calls. This
// header stays free of windows.h; only the .cpp files of this folder include it.
#pragma once

#include "platform/System.h"

namespace pg::win32 {

// Lets a critical error (a drive without media, a disk that cannot be read)
// fail the call that met it instead of showing a dialog that waits for a
// click, which would hold a scheduled run for good. The flag is added to the
// mode the process has: the mode is inherited, and what the parent set stays.
// The first call of the program, before anything may touch a drive.
void FailCriticalErrorsSilently();

class TWin32Platform final : public TPlatform {
public:
    TWin32Platform();
    ~TWin32Platform() override;

    // window manager (Win32Platform.cpp)
    WindowHandle GetDesktopWindow() override;
    bool EnumChildWindows(WindowHandle parent, TEnumWindowsProc proc, intptr_t extra) override;
    bool EnumWindows(TEnumWindowsProc proc, intptr_t extra) override;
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
    // compositor, monitors, timing (Win32Platform.cpp)
    bool GetExtendedFrameBounds(WindowHandle window, TRect& rect) override;
    bool IsWindowCloaked(WindowHandle window) override;
    bool DwmFlush() override;
    uint32_t RefreshPeriodMs() override;
    int32_t GetSystemMetrics(int32_t index) override;
    bool IsIconic(WindowHandle window) override;
    bool AnimatesMinimizing() override;
    TSendResult SendMessageTimeoutA(WindowHandle window, uint32_t message, uint32_t flags, uint32_t timeoutMs) override;
    bool ShowWindowAsync(WindowHandle window, int32_t command) override;
    uint32_t GetTickCount() override;
    // window details for scripts (Win32WindowDetails.cpp)
    uint32_t GetWindowProcessId(WindowHandle window) override;
    std::string ProcessImagePath(uint32_t processId) override;
    std::string GetWindowTextUtf8(WindowHandle window) override;
    std::string GetClassNameUtf8(WindowHandle window) override;
    bool IsZoomed(WindowHandle window) override;
    bool GetRestoredRect(WindowHandle window, TRect& rect) override;
    bool GetClientRect(WindowHandle window, TRect& rect) override;
    bool MapWindowPoints(WindowHandle from, WindowHandle to, TRect& rect) override;
    bool GetWindowDisplayAffinity(WindowHandle window, uint32_t& affinity) override;
    bool GetUpdateRect(WindowHandle window) override;
    std::vector<MonitorHandle> EnumDisplayMonitors() override;
    bool GetMonitorInfoA(MonitorHandle monitor, TMonitorInfo& info) override;
    MonitorHandle MonitorFromWindow(WindowHandle window) override;
    MonitorHandle MonitorFromPoint(int32_t x, int32_t y) override;
    uint32_t GetDpiForMonitor(MonitorHandle monitor) override;
    bool PrintWindow(WindowHandle window, DCHandle dc, uint32_t flags) override;
    std::string FullPathUtf8(const std::string& fileName) override;
    void Sleep(uint32_t milliseconds) override;

    // process, console, clock, files (Win32Platform.cpp)
    const char* GetCommandLineA() override;
    uint32_t GetModuleFileNameA(char* buffer, uint32_t size) override;
    const char* CharNextA(const char* p) override;
    uint32_t GetACP() override;
    std::string AnsiToUtf8(const std::string& text) override;
    bool Utf8ToAnsi(const std::string& text, std::string& ansi) override;
    uint32_t MaxComponentLength(const std::string& fullPath) override;
    bool SameFileName(const std::string& a, const std::string& b) override;
    void WriteStdOut(const char* data, size_t length) override;
    void WriteStdErr(const char* data, size_t length) override;
    size_t ReadStdIn(char* buffer, size_t size) override;
    void WriteStdOutUtf8(const char* data, size_t length) override;
    void WriteStdErrUtf8(const char* data, size_t length) override;
    bool StdOutIsConsole() override;
    bool StdInIsConsole() override;
    TSystemTime GetLocalTime() override;
    TSystemTime GetSystemTime() override;
    bool DirectoryExists(const std::string& path) override;
    bool IsDBCSLeadByte(uint8_t byte) override;
    // files and interrupts (Win32Files.cpp)
    TFileInfo FileInfo(const std::string& fileName) override;
    std::unique_ptr<TOutputFile> CreateNewFile(const std::string& fileName, TFileResult& result) override;
    TReplaceResult ReplaceFileA(const std::string& target, const std::string& replacement,
                               const std::string& backup) override;
    TFileResult MoveFileNew(const std::string& source, const std::string& target) override;
    bool RemoveFile(const char* fileName) override;
    uint32_t GetHungAppTimeout() override;
    void WatchInterrupts(bool (*handler)(bool final)) override;

    // screen, bitmaps, clipboard (Win32Graphics.cpp)
    int ScreenBitsPerPixel() override;
    DCHandle GetWindowDC(WindowHandle window) override;
    int32_t ReleaseDC(WindowHandle window, DCHandle dc) override;
    bool BitBlt(DCHandle dest, int32_t x, int32_t y, int32_t width, int32_t height, DCHandle source,
                int32_t sourceX, int32_t sourceY, uint32_t rop) override;
    std::unique_ptr<TPixelStore> CreatePixelStore(int32_t width, int32_t height, TPixelLayout layout) override;
    BitmapHandle CreateDeviceBitmap(const TPixelSource& pixels) override;
    bool DeleteBitmap(BitmapHandle bitmap) override;
    bool OpenClipboard() override;
    bool EmptyClipboard() override;
    bool SetClipboardData(uint16_t format, intptr_t data) override;
    bool CloseClipboard() override;
    bool SetClipboardBytes(const char* formatName, const uint8_t* data, size_t size) override;
    bool GetCursorInfo(TCursorInfo& info) override;
    bool GetIconInfo(CursorHandle cursor, TCursorShape& shape) override;
    bool DrawIconEx(DCHandle dc, int32_t x, int32_t y, CursorHandle cursor, int32_t width, int32_t height) override;
    CursorHandle LoadStandardArrow() override;
    // the selection overlay (Win32Overlay.cpp)
    TOverlayResult RunSelectionOverlay(const TOverlayRequest& request, TOverlaySink& sink) override;

    // --- worker threads ---
    // (Win32Threads.cpp: the C++ library's threads are not there in every
    // MinGW thread model, so the system's own are used.)
    int ProcessorCount() override;
    void RunThreads(int count, const std::function<void(int)>& task) override;
    std::unique_ptr<TThreadLock> CreateThreadLock() override;
    std::unique_ptr<TThread> StartThread(std::function<void()> task) override;

private:
    // A hidden window of this process that owns the clipboard while it is open
    // (Win32Graphics.cpp creates it on first use and destroys it).
    intptr_t clipboardOwner_ = 0;
    // The command line in the ANSI code page without look-alike characters
    // (GetCommandLineA in Win32Platform.cpp); made on first use.
    std::string commandLine_;
    void DestroyClipboardOwner();
};

}  // namespace pg::win32
