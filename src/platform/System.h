// The platform seam: every system service the program calls, behind one
// interface. The Windows backend (platform/win32) makes the real user32,
// gdi32 and kernel32 calls; the fake backend (platform/fake) is an in-memory
// desktop for tests. Without an installed backend the portable one serves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PathLimits.h"
#include "Streams.h"
#include "Threads.h"

namespace pg {

struct TOverlayRequest;  // SelectionOverlay.h
class TOverlaySink;
enum class TOverlayResult : uint8_t;

using WindowHandle = intptr_t;   // HWND; printed as a signed decimal
using DCHandle = intptr_t;       // HDC
using BitmapHandle = intptr_t;   // HBITMAP (device-dependent bitmap)
using PaletteHandle = intptr_t;  // palette object, 0 for none (see Graphics.h)
using MonitorHandle = intptr_t;  // HMONITOR
using CursorHandle = intptr_t;   // HCURSOR

struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

inline bool SameRect(const TRect& a, const TRect& b) {
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}
inline bool IsEmptyRect(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }
// The part the two rectangles share; empty (IsEmptyRect) when they do not meet.
inline TRect Intersection(const TRect& a, const TRect& b) {
    return {a.Left > b.Left ? a.Left : b.Left, a.Top > b.Top ? a.Top : b.Top, a.Right < b.Right ? a.Right : b.Right,
            a.Bottom < b.Bottom ? a.Bottom : b.Bottom};
}

// The index of the rectangle that shares the most area with rect; when none
// shares any, the nearest one; 0 without rectangles. A tie goes to the
// earlier rectangle. This is how the system picks the monitor of a rectangle
// (MonitorFromRect with MONITOR_DEFAULTTONEAREST).
int32_t MonitorIndexOf(const TRect& rect, const std::vector<TRect>& monitors);

// What GetMonitorInfo tells of one monitor.
struct TMonitorInfo {
    TRect Rect;           // the whole monitor, in screen coordinates
    TRect Work;           // the part not taken by the taskbar and docked bars
    bool Primary = false;
    std::string Device;   // the display device's name, "\\.\DISPLAY1"
};

// Where the mouse cursor is and what it looks like (GetCursorInfo).
struct TCursorInfo {
    bool Showing = false;  // false while the cursor is hidden
    CursorHandle Cursor = 0;
    int32_t X = 0, Y = 0;  // the hotspot's place on the screen
};

// A cursor's image as the system keeps it (GetIconInfo): its size in pixels
// and the point of it that lies on the cursor's place.
struct TCursorShape {
    int32_t HotspotX = 0, HotspotY = 0;
    int32_t Width = 0, Height = 0;
};

// One reading of the clock, in local time or in UTC as the call says.
struct TSystemTime {
    uint16_t Year = 0, Month = 0, Day = 0;
    uint16_t Hour = 0, Minute = 0, Second = 0, Milliseconds = 0;
};

struct TPaletteEntry {
    uint8_t peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
};

// EnumChildWindows and EnumWindows callback: nonzero to go on.
using TEnumWindowsProc = int32_t (*)(WindowHandle window, intptr_t extra);

enum : uint32_t {
    RDW_INVALIDATE = 0x0001,
    RDW_ERASE = 0x0004,
    RDW_ALLCHILDREN = 0x0080,
    RDW_UPDATENOW = 0x0100,
    RDW_FRAME = 0x0400,
};
enum : int32_t { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3, SW_SHOW = 5, SW_RESTORE = 9 };
// GetSystemMetrics indices: the bounding rectangle of all monitors.
enum : int32_t { SM_XVIRTUALSCREEN = 76, SM_YVIRTUALSCREEN = 77, SM_CXVIRTUALSCREEN = 78, SM_CYVIRTUALSCREEN = 79 };
constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t SMTO_ABORTIFHUNG = 0x0002;
constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr uint16_t CF_BITMAP = 2;
constexpr uint32_t WDA_NONE = 0;          // GetWindowDisplayAffinity: shown in screen copies
constexpr uint32_t kUtf8CodePage = 65001;  // CP_UTF8

// What became of a message sent with a time limit: answered; not answered
// in time (the window's thread is hung, or so busy it might as well be); or
// refused at once for another reason (a window of a higher integrity level
// refuses with ERROR_ACCESS_DENIED, a closed one is not there).
enum class TSendResult : uint8_t { Answered, TimedOut, Refused };
constexpr uint32_t PW_RENDERFULLCONTENT = 2;  // PrintWindow: also what the GPU composes

// How the bytes of one row of pixels are laid out. A bit count alone does not
// say it: 16-bit pixels come as 5-5-5 or as 5-6-5, and a backend must know
// which one when it describes the memory to the system.
enum class TPixelLayout : uint8_t { Indexed1, Indexed4, Indexed8, Rgb555, Rgb565, Bgr24, Bgrx32 };
int BitsOf(TPixelLayout layout);

// Pixel memory of a bitmap, laid out as a top-down device-independent
// bitmap: rows padded to 4 bytes, row 0 first. On Windows it is a DIB
// section, so a BitBlt into DC() lands straight in Bits().
class TPixelStore {
public:
    virtual ~TPixelStore() = default;
    uint8_t* Bits() const { return bits_; }
    // A device context that has this memory selected; created on first use.
    virtual DCHandle DC() = 0;
    // Colour table for formats of 8 bits or less (what a BitBlt maps through).
    virtual void SetColorTable(const TPaletteEntry* entries, int count) { (void)entries; (void)count; }

protected:
    uint8_t* bits_ = nullptr;
};

// A device-dependent copy of a bitmap's pixels, as handed to the clipboard.
struct TPixelSource {
    int32_t Width = 0, Height = 0;
    TPixelLayout Layout = TPixelLayout::Bgrx32;
    int32_t Stride = 0;                    // bytes per row, rows top-down
    const uint8_t* Bits = nullptr;
    const TPaletteEntry* ColorTable = nullptr;  // for 8 bits or less
    int ColorCount = 0;
};

// What a file call of the seam came to: done, or why not, with the system's
// own words for it (FormatMessage, strerror).
struct TFileResult {
    enum class TKind : uint8_t {
        Done,
        Exists,  // the name is taken
        Busy,    // another program holds the file for a moment (a sharing violation, a file pending deletion)
        Missing, // the name names nothing (the file went away)
        Failed,  // any other reason
    };
    TKind Kind = TKind::Done;
    std::string Reason;
    bool Ok() const { return Kind == TKind::Done; }
};

// Where ReplaceFile left the files. Its documentation tells for each error
// code where the earlier file and the new one are afterwards; these are the
// three outcomes it describes when a backup name is given.
enum class TReplaced : uint8_t {
    Done,             // the new file has the target's name; with Backup the earlier one has the backup name
    Unchanged,        // both keep their own names; no backup was made
    EarlierAtBackup,  // the earlier file has the backup name, the new one still its own
                      // (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2): the target's name is free
};
struct TReplaceResult {
    TReplaced State = TReplaced::Done;
    bool Backup = false;  // Done: the earlier file was kept under the backup name
    TFileResult Result;   // otherwise why (Busy: worth another try; Missing: there is no target)
};

// What a name stands for, its symbolic links followed.
struct TFileInfo {
    enum class TKind : uint8_t { Missing, File, Directory, Other } Kind = TKind::Missing;  // Other: a device, a pipe
    bool ReadOnly = false;    // a file that the system would not let this process write
    std::string LinkTarget;   // the final target when the name is a symbolic link (followed), else empty
};

class TPlatform {
public:
    virtual ~TPlatform() = default;

    // --- window manager ---
    virtual WindowHandle GetDesktopWindow() = 0;
    virtual bool EnumChildWindows(WindowHandle parent, TEnumWindowsProc proc, intptr_t extra) = 0;
    virtual bool IsWindow(WindowHandle window) = 0;
    virtual WindowHandle GetParent(WindowHandle window) = 0;  // parent of a child, owner of a pop-up
    virtual bool IsWindowVisible(WindowHandle window) = 0;
    virtual int32_t GetWindowTextLengthA(WindowHandle window) = 0;
    // Copy at most maxCount - 1 bytes and a NUL; return the bytes copied.
    virtual int32_t GetWindowTextA(WindowHandle window, char* buffer, int32_t maxCount) = 0;
    virtual int32_t GetClassNameA(WindowHandle window, char* buffer, int32_t maxCount) = 0;
    virtual bool GetWindowRect(WindowHandle window, TRect& rect) = 0;
    virtual bool InvalidateRect(WindowHandle window, const TRect* rect, bool erase) = 0;
    virtual bool UpdateWindow(WindowHandle window) = 0;
    virtual bool RedrawWindow(WindowHandle window, const TRect* rect, intptr_t region, uint32_t flags) = 0;
    virtual WindowHandle GetForegroundWindow() = 0;
    virtual bool SetForegroundWindow(WindowHandle window) = 0;
    virtual uint32_t GetWindowThreadProcessId(WindowHandle window) = 0;  // thread id, no process id
    virtual bool AttachThreadInput(uint32_t attach, uint32_t attachTo, bool doAttach) = 0;
    virtual bool BringWindowToTop(WindowHandle window) = 0;
    virtual bool ShowWindow(WindowHandle window, int32_t command) = 0;
    // --- window details for scripts ---
    // The defaults answer as for a window that is gone.
    virtual uint32_t GetWindowProcessId(WindowHandle) { return 0; }  // 0: unknown
    // Full path of the process's executable in UTF-8; empty when it cannot be read.
    virtual std::string ProcessImagePath(uint32_t) { return std::string(); }
    // Window text and class name in UTF-8, read with the wide-character calls
    // (exact also outside the ANSI code page); the text is not shortened.
    virtual std::string GetWindowTextUtf8(WindowHandle) { return std::string(); }
    virtual std::string GetClassNameUtf8(WindowHandle) { return std::string(); }
    virtual bool IsZoomed(WindowHandle) { return false; }
    // The rectangle the window takes when it is restored, in screen
    // coordinates (GetWindowPlacement); false when it cannot be read.
    virtual bool GetRestoredRect(WindowHandle, TRect&) { return false; }
    // The client area's size (left and top are 0); false when the window is gone.
    virtual bool GetClientRect(WindowHandle, TRect&) { return false; }
    // Maps the rectangle's two corners from the window's client coordinates
    // to those of the window `to` (0: the screen) in one MapWindowPoints call
    // of two points. For a mirrored window (right-to-left layout, whose x
    // grows leftwards) that call also swaps left and right, so the result is
    // a rectangle again. False when a window is gone.
    virtual bool MapWindowPoints(WindowHandle /*from*/, WindowHandle /*to*/, TRect&) { return false; }
    // The window's display affinity (GetWindowDisplayAffinity, Windows 7 and
    // later): anything but WDA_NONE keeps it out of screen copies. False when
    // it cannot be read; the window then counts as one that may be copied.
    virtual bool GetWindowDisplayAffinity(WindowHandle, uint32_t& /*affinity*/) { return false; }
    // The top-level windows, owned ones included, without their children
    // (EnumWindows), top of the z-order first; proc returns nonzero to go on.
    // False when the system enumerates none.
    virtual bool EnumWindows(TEnumWindowsProc, intptr_t /*extra*/) { return false; }
    // True when part of the window still waits to be painted (GetUpdateRect
    // with no rectangle to fill); false when it is all painted or gone.
    virtual bool GetUpdateRect(WindowHandle) { return false; }
    // The monitors in the order the system enumerates them (which is not
    // documented and need not match what the display settings show).
    virtual std::vector<MonitorHandle> EnumDisplayMonitors() { return {}; }
    virtual bool GetMonitorInfoA(MonitorHandle, TMonitorInfo&) { return false; }
    // The monitor holding most of the window, else the nearest one
    // (MONITOR_DEFAULTTONEAREST); for a minimized window the one its restored
    // rectangle lies on. 0 without monitors.
    virtual MonitorHandle MonitorFromWindow(WindowHandle) { return 0; }
    // The monitor holding the point, else the nearest one; 0 without monitors.
    virtual MonitorHandle MonitorFromPoint(int32_t /*x*/, int32_t /*y*/) { return 0; }
    // The monitor's effective DPI (GetDpiForMonitor, which Windows 8.1 brought);
    // 0 when the system cannot tell.
    virtual uint32_t GetDpiForMonitor(MonitorHandle) { return 0; }
    // The window draws itself, children included, into the device context.
    virtual bool PrintWindow(WindowHandle, DCHandle, uint32_t /*flags*/) { return false; }

    // --- compositor, monitors, timing ---
    // The defaults answer as an old system without a compositor would: no
    // frame bounds, nothing cloaked, nothing to flush, no metrics, every
    // window answers at once, no asynchronous show; a real clock.
    // The visible bounds of a top-level window as the compositor draws it,
    // without the invisible resize borders; false when it does not answer.
    virtual bool GetExtendedFrameBounds(WindowHandle, TRect&) { return false; }
    // True when the compositor hides the window (a suspended store app, a
    // window on another virtual desktop); false also when it does not answer.
    virtual bool IsWindowCloaked(WindowHandle) { return false; }
    // Waits until the compositor has presented its next frame; false when
    // there is no compositor to wait for.
    virtual bool DwmFlush() { return false; }
    // The time between two frames the display presents, in whole
    // milliseconds rounded up: the compositor's refresh period
    // (DwmGetCompositionTimingInfo), else the display's refresh rate; 0 when
    // the system does not tell.
    virtual uint32_t RefreshPeriodMs() { return 0; }
    virtual int32_t GetSystemMetrics(int32_t) { return 0; }
    virtual bool IsIconic(WindowHandle) { return false; }
    // True when the system animates windows as they are minimized and
    // restored (SPI_GETANIMATION's iMinAnimate).
    virtual bool AnimatesMinimizing() { return false; }
    // Sends the message and waits at most timeoutMs for the window's thread
    // to answer it.
    virtual TSendResult SendMessageTimeoutA(WindowHandle, uint32_t /*message*/, uint32_t /*flags*/,
                                            uint32_t /*timeoutMs*/) {
        return TSendResult::Answered;
    }
    // ShowWindow that only posts the command to the window's thread.
    virtual bool ShowWindowAsync(WindowHandle, int32_t) { return false; }
    // Milliseconds of a steady clock (wraps after 49 days), and a pause.
    virtual uint32_t GetTickCount();
    virtual void Sleep(uint32_t milliseconds);

    // --- screen and bitmaps ---
    virtual int ScreenBitsPerPixel() = 0;
    virtual DCHandle GetWindowDC(WindowHandle window) = 0;  // 0 window: the whole screen
    virtual int32_t ReleaseDC(WindowHandle window, DCHandle dc) = 0;
    virtual bool BitBlt(DCHandle dest, int32_t x, int32_t y, int32_t width, int32_t height,
                        DCHandle source, int32_t sourceX, int32_t sourceY, uint32_t rop) = 0;
    // Zero-filled pixel memory for a bitmap of the given size and layout
    // (stride derived). Returns null when the system has none to give; how
    // much a bitmap may ask for is the bitmap's own rule, not the backend's.
    virtual std::unique_ptr<TPixelStore> CreatePixelStore(int32_t width, int32_t height, TPixelLayout layout) = 0;
    // --- the mouse cursor ---
    // False when the cursor's state cannot be read.
    virtual bool GetCursorInfo(TCursorInfo&) { return false; }
    // The cursor's size and hotspot (GetIconInfo, whose bitmaps give the
    // size and are freed at once). False when the cursor cannot be read, as
    // another program's cursor under Wine.
    virtual bool GetIconInfo(CursorHandle, TCursorShape&) { return false; }
    // Draws the cursor's image stretched to width x height, its top-left
    // corner at (x, y) (DrawIconEx with DI_NORMAL); finished when it returns.
    virtual bool DrawIconEx(DCHandle, int32_t /*x*/, int32_t /*y*/, CursorHandle, int32_t /*width*/,
                            int32_t /*height*/) {
        return false;
    }
    // The system's standard arrow (LoadCursor with IDC_ARROW); shared, never freed.
    virtual CursorHandle LoadStandardArrow() { return 0; }

    // --- the selection overlay (SelectionOverlay.h) ---
    // Shows the frozen copy over the whole virtual screen, topmost, asks for
    // the foreground, and feeds the sink the mouse, the keys and a tick every
    // kOverlayTickMs until it says the selection ended; the overlay is gone
    // when this returns. One selection at a time in the whole session: Busy
    // when another is up. The default has no overlay to show.
    virtual TOverlayResult RunSelectionOverlay(const TOverlayRequest& request, TOverlaySink& sink);

    // A new device-dependent bitmap holding a copy of the pixels; 0 on failure.
    virtual BitmapHandle CreateDeviceBitmap(const TPixelSource& pixels) = 0;
    virtual bool DeleteBitmap(BitmapHandle bitmap) = 0;

    // --- clipboard ---
    virtual bool OpenClipboard() = 0;   // opened with a window this program owns
    virtual bool EmptyClipboard() = 0;
    virtual bool SetClipboardData(uint16_t format, intptr_t data) = 0;
    virtual bool CloseClipboard() = 0;
    // Puts a copy of the bytes on the open clipboard in the format registered
    // under that name (RegisterClipboardFormat: "PNG"); false when it cannot.
    virtual bool SetClipboardBytes(const char* /*formatName*/, const uint8_t* /*data*/, size_t /*size*/) {
        return false;
    }

    // --- process, console, clock, files ---
    virtual const char* GetCommandLineA() = 0;
    virtual uint32_t GetModuleFileNameA(char* buffer, uint32_t size) = 0;  // null module
    virtual const char* CharNextA(const char* p) = 0;
    // True for the first byte of a two-byte character of the ANSI code page
    // (Chinese, Japanese, Korean systems); its second byte may look like any
    // ASCII letter. The default is a single-byte code page.
    virtual bool IsDBCSLeadByte(uint8_t) { return false; }
    // The code page the program's 8-bit text is in (GetACP): 65001 (UTF-8)
    // where the manifest's active code page is honoured (Windows 10 1903 and
    // later), else the system's ANSI code page (1252, 932, ...).
    virtual uint32_t GetACP() { return kUtf8CodePage; }
    // Text of the ANSI code page in UTF-8 (as JSON and the wide-character
    // calls want it); a byte the code page does not map becomes U+FFFD.
    virtual std::string AnsiToUtf8(const std::string& text) { return text; }
    // UTF-8 text (JSON's) in the ANSI code page, as the options take it;
    // false when a character has no place in the code page (the result then
    // holds '?' for it, as no file or window name may).
    virtual bool Utf8ToAnsi(const std::string& text, std::string& ansi) {
        ansi = text;
        return true;
    }
    // Whether two file names in UTF-8 are the same to the file system:
    // ordinal, letters compared without regard to case (CompareStringOrdinal
    // with bIgnoreCase). The default folds case by the simple Unicode rules
    // (SimpleUpperUtf8).
    virtual bool SameFileName(const std::string& a, const std::string& b);
    // Writes the bytes as they are; raises on failure. Lines for a console
    // are shown as the characters they are in the ANSI code page.
    virtual void WriteStdOut(const char* data, size_t length) = 0;
    virtual void WriteStdErr(const char* data, size_t length) = 0;
    // Reads what standard input has, at most size bytes, waiting until some
    // comes; 0 once it has ended (closed, or unreadable). A pipe gives what
    // its writer has written so far, so a line can be answered before the
    // next one is sent.
    virtual size_t ReadStdIn(char* buffer, size_t size) = 0;
    // The same for text in UTF-8 (JSON): redirected it is written as it is,
    // a console shows it as UTF-8 whatever the ANSI code page.
    virtual void WriteStdOutUtf8(const char* data, size_t length) { WriteStdOut(data, length); }
    virtual void WriteStdErrUtf8(const char* data, size_t length) { WriteStdErr(data, length); }
    // True when standard output is a console window, not a file or a pipe.
    virtual bool StdOutIsConsole() { return false; }
    // True when standard input is a console (a person types it), not a file
    // or a pipe.
    virtual bool StdInIsConsole() { return false; }
    virtual TSystemTime GetLocalTime() = 0;
    // The same clock in UTC (GetSystemTime), for times a program compares
    // across time zones and summer time.
    virtual TSystemTime GetSystemTime() = 0;
    virtual bool DirectoryExists(const std::string& path) = 0;
    // The absolute path of a file name (GetFullPathName), in UTF-8; the name
    // as it is when none can be made.
    virtual std::string FullPathUtf8(const std::string& fileName);
    // How many UTF-16 units one part of a path may have on the volume that
    // holds the full path (UTF-8): GetVolumeInformationW's maximum component
    // length, commonly 255 (PathLimits.h), which is also the answer when the
    // volume does not say.
    virtual uint32_t MaxComponentLength(const std::string& fullPath);

    // --- interruption ---
    // Waits up to milliseconds, less when an interrupt arrives (Interrupt.h);
    // returns whether one did.
    virtual bool WaitUnlessInterrupted(uint32_t milliseconds);

    // --- worker threads ---
    // Processors this process may run on; at least 1.
    virtual int ProcessorCount();
    // Runs task(0) on the calling thread and task(1) .. task(count - 1) on
    // threads of their own, and returns when every one has returned, so no
    // thread outlives the call. A thread that cannot be started is left out:
    // callers let the tasks share their work, so that only costs time. Tasks
    // must not throw. Without threads (a Windows build without its backend)
    // only task(0) runs.
    virtual void RunThreads(int count, const std::function<void(int)>& task);
    // A lock with a condition to wait on, for threads of a caller's own
    // (Threads.h). Without threads (a Windows build without its backend) a
    // lock that does nothing.
    virtual std::unique_ptr<TThreadLock> CreateThreadLock();
    // Runs task on a thread of its own; null when no thread can be started
    // (then nothing runs). The task must not throw.
    virtual std::unique_ptr<TThread> StartThread(std::function<void()> task);
    // Starts task on a thread of its own that nobody joins: the caller may
    // stop waiting for it and leave it behind (a call that waits on another
    // program, which may hang for good), so the task owns everything it uses
    // and frees it itself. False when no thread could be started; the task
    // has not run then. Without threads (a Windows build without its
    // backend) none can be.
    virtual bool StartDetachedThread(std::function<void()> task);

    // --- files: what the safe writer (SafeFile.h) asks of the system ---
    // What a name stands for; a symbolic link is followed to its final target.
    virtual TFileInfo FileInfo(const std::string& fileName) = 0;
    // Creates a file of that name that did not exist before (never opens an
    // existing one) and returns a stream that writes it; null, with the
    // reason in result, when it cannot. The file may be removed (RemoveFile)
    // while the stream still has it open: an interrupted run removes it so.
    virtual std::unique_ptr<TOutputFile> CreateNewFile(const std::string& fileName, TFileResult& result) = 0;
    // Puts the file replacement in the place of the file target, which keeps
    // what the system keeps of it (on Windows ReplaceFileW: attributes,
    // security descriptor and streams; elsewhere its mode and, where the
    // process may, its owner). The earlier file goes to the name backup,
    // which names nothing, until the caller removes it; a system that
    // replaces in one step makes no backup. The result says where each file is.
    virtual TReplaceResult ReplaceFileA(const std::string& target, const std::string& replacement,
                                       const std::string& backup) = 0;
    // Moves the file source to target, which must not exist: TFileResult::Exists
    // when it does (nothing moved).
    virtual TFileResult MoveFileNew(const std::string& source, const std::string& target) = 0;
    // Removes a file; false when it could not be removed. Safe to call from
    // the interrupt handler: it takes the name as it is and allocates nothing.
    virtual bool RemoveFile(const char* fileName) = 0;

    // --- interrupts: Ctrl+C, a closed console window, SIGINT/SIGTERM/SIGHUP ---
    // The time the system gives a process after its console window was
    // closed before it ends it (the hung-application time-out,
    // SPI_GETHUNGAPPTIMEOUT; 5 seconds unless a user changed it).
    virtual uint32_t GetHungAppTimeout() { return 5000; }
    // Has handler called when one comes (Interrupt.h is the service behind
    // it). handler(final) returns true when the program goes on by itself;
    // false, and the process ends as the system would end it (on Windows with
    // InterruptedExitCode, on POSIX systems by the signal). final: the
    // process ends after the handler anyway (a closed console window). On
    // Windows the handler runs on a thread of its own; on POSIX systems inside
    // a signal handler, where only async-signal-safe calls may be made.
    virtual void WatchInterrupts(bool (*handler)(bool final)) { (void)handler; }
};

// The backend in use. Never null: without SetPlatform the portable backend serves.
TPlatform& Platform();
// Installs a backend (not owned); nullptr goes back to the portable backend.
void SetPlatform(TPlatform* platform);

// What the C and C++ libraries alone can do: a real console, clock and file
// system, heap pixel memory, a 32-bit "screen" and no windows. It lets the
// codec, the tools and the benchmarks run without Windows, and backends that
// fake only the desktop inherit the rest from it.
class TPortablePlatform : public TPlatform {
public:
    WindowHandle GetDesktopWindow() override { return 0; }
    bool EnumChildWindows(WindowHandle, TEnumWindowsProc, intptr_t) override { return false; }
    bool IsWindow(WindowHandle) override { return false; }
    WindowHandle GetParent(WindowHandle) override { return 0; }
    bool IsWindowVisible(WindowHandle) override { return false; }
    int32_t GetWindowTextLengthA(WindowHandle) override { return 0; }
    int32_t GetWindowTextA(WindowHandle, char* buffer, int32_t maxCount) override;
    int32_t GetClassNameA(WindowHandle, char* buffer, int32_t maxCount) override;
    bool GetWindowRect(WindowHandle, TRect&) override { return false; }
    bool InvalidateRect(WindowHandle, const TRect*, bool) override { return false; }
    bool UpdateWindow(WindowHandle) override { return false; }
    bool RedrawWindow(WindowHandle, const TRect*, intptr_t, uint32_t) override { return false; }
    WindowHandle GetForegroundWindow() override { return 0; }
    bool SetForegroundWindow(WindowHandle) override { return false; }
    uint32_t GetWindowThreadProcessId(WindowHandle) override { return 0; }
    bool AttachThreadInput(uint32_t, uint32_t, bool) override { return false; }
    bool BringWindowToTop(WindowHandle) override { return false; }
    bool ShowWindow(WindowHandle, int32_t) override { return false; }
    int ScreenBitsPerPixel() override { return 32; }
    DCHandle GetWindowDC(WindowHandle) override { return 0; }
    int32_t ReleaseDC(WindowHandle, DCHandle) override { return 0; }
    bool BitBlt(DCHandle, int32_t, int32_t, int32_t, int32_t, DCHandle, int32_t, int32_t, uint32_t) override {
        return false;
    }
    std::unique_ptr<TPixelStore> CreatePixelStore(int32_t width, int32_t height, TPixelLayout layout) override;
    BitmapHandle CreateDeviceBitmap(const TPixelSource&) override { return 0; }
    bool DeleteBitmap(BitmapHandle) override { return false; }
    bool OpenClipboard() override { return false; }
    bool EmptyClipboard() override { return false; }
    bool SetClipboardData(uint16_t, intptr_t) override { return false; }
    bool CloseClipboard() override { return false; }
    const char* GetCommandLineA() override { return ""; }
    uint32_t GetModuleFileNameA(char* buffer, uint32_t size) override;
    const char* CharNextA(const char* p) override { return *p != '\0' ? p + 1 : p; }
    void WriteStdOut(const char* data, size_t length) override;
    void WriteStdErr(const char* data, size_t length) override;
    size_t ReadStdIn(char* buffer, size_t size) override;
    bool StdOutIsConsole() override;
    bool StdInIsConsole() override;
    TSystemTime GetLocalTime() override;
    TSystemTime GetSystemTime() override;
    bool DirectoryExists(const std::string& path) override;
    TFileInfo FileInfo(const std::string& fileName) override;
    std::unique_ptr<TOutputFile> CreateNewFile(const std::string& fileName, TFileResult& result) override;
    TReplaceResult ReplaceFileA(const std::string& target, const std::string& replacement,
                               const std::string& backup) override;
    TFileResult MoveFileNew(const std::string& source, const std::string& target) override;
    bool RemoveFile(const char* fileName) override;
    uint32_t GetHungAppTimeout() override;
    void WatchInterrupts(bool (*handler)(bool final)) override;
};

// Bytes per row of a top-down DIB: width * bits rounded up to 4 bytes.
// Returns -1 when the row (or width * height) does not fit in memory limits.
int64_t DibRowBytes(int32_t width, int bitsPerPixel);

}  // namespace pg
