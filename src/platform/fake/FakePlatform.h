// An in-memory desktop for tests: a tree of windows with titles, class names,
// parents and owners, visibility, rectangles and pixels; a foreground window
// and per-window threads; a command line; a clock; a console; a clipboard.
// Every call the program makes is recorded in Calls, in order.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/Graphics.h"
#include "platform/Interrupt.h"
#include "platform/SelectionOverlay.h"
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
    // Screen coordinates; for a minimized window the rectangle it is restored
    // to, while GetWindowRect reports it parked off the screen, as Windows does.
    TRect Rect;
    TColor Color = RGB(255, 255, 255);
    // Optional painter, window-relative coordinates; overrides Color.
    std::function<TColor(int32_t x, int32_t y)> Paint;
    uint32_t ThreadId = 1;
    bool Alive = true;             // false once DestroyWindow was called
    // What the compositor reports (only with TFakePlatform::Compositor on):
    // the visible bounds, unset meaning Rect (Windows 10 reports a rectangle
    // inset by the invisible resize borders), and whether it hides the window.
    std::optional<TRect> FrameBounds;
    // The client area in screen coordinates; unset meaning Rect (a frameless window).
    std::optional<TRect> ClientRect;
    // A right-to-left layout (WS_EX_LAYOUTRTL): client x grows leftwards from
    // the client area's right edge, as MapWindowPoints maps it.
    bool Mirrored = false;
    // GetWindowDisplayAffinity's answer: WDA_NONE, or WDA_MONITOR (1) and
    // WDA_EXCLUDEFROMCAPTURE (0x11), which keep the window out of screen
    // copies: of a top-level window a copy sees black for the first, and
    // what lies behind it for the second.
    uint32_t DisplayAffinity = WDA_NONE;
    // Painting after a repaint request: the window's thread paints its update
    // region this many milliseconds after RedrawWindow invalidated it (never
    // while it hangs). Until it has, GetUpdateRect reports the region, and a
    // window with a Stale colour shows that colour instead of its own, as a
    // window does that has not painted yet.
    uint32_t PaintsAfter = 0;
    std::optional<TColor> Stale;
    // How long its paint handler runs: BeginPaint empties the update region
    // as the paint starts (GetUpdateRect then reports nothing), and for this
    // many milliseconds the window shows Erased (when set), what the handler
    // drew first, while its thread answers no sent message until the handler
    // has returned.
    uint32_t PaintTakes = 0;
    std::optional<TColor> Erased;
    std::optional<uint32_t> PaintDue;  // the clock reading of the paint asked for; unset: never asked
    bool Cloaked = false;
    // Milliseconds the window's thread takes to answer, 0 for at once. A
    // synchronous call to a hung window (repaint, raise, show, drawing
    // itself) advances the clock by that much and is kept in HungWaits;
    // asynchronous commands to it take no effect.
    uint32_t HungFor = 0;
    // Messages from this program are refused at once (a window of a higher
    // integrity level: ERROR_ACCESS_DENIED), whether or not the thread answers.
    bool RefusesMessages = false;
    // --- window details for scripts ---
    uint32_t ProcessId = 1;
    std::string TitleUtf8;         // the text as the wide-character call reads it; empty: Title
    // What PrintWindow gets from the window: its own pixels, a failed call,
    // or an entirely black picture (as GPU-drawn windows give).
    enum class TSelfDraw { Own, Fails, Black } SelfDraw = TSelfDraw::Own;
};

// What the fake knows of monitor k beyond its rectangle.
struct TFakeMonitorDetails {
    std::optional<TRect> Work;  // unset: the whole monitor
    std::string Device;         // empty: "\\.\DISPLAY" and k + 1
    uint32_t Dpi = 0;           // what GetDpiForMonitor gives; 0 as on a system without it
};

// A cursor image: a block of one colour, its hotspot somewhere inside.
struct TFakeCursor {
    int32_t HotspotX = 0, HotspotY = 0;
    int32_t Width = 4, Height = 4;
    TColor Color = RGB(255, 255, 255);
};

// A device-dependent bitmap handed out by CreateDeviceBitmap: a copy of the pixels.
struct TFakeDeviceBitmap {
    int32_t Width = 0, Height = 0;
    int BitsPerPixel = 0;
    int32_t Stride = 0;
    std::vector<uint8_t> Bits;               // rows top-down
    std::vector<TPaletteEntry> ColorTable;
    TPixelLayout Layout = TPixelLayout::Bgrx32;
};

class TFakePlatform : public TPortablePlatform {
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

    // --- compositor, monitors, timing ---
    // A desktop compositor (Vista and later with composition on); off, the
    // calls for frame bounds, cloaking and flushing do not answer, as under Wine.
    bool Compositor = false;
    // Monitor rectangles in the system's enumeration order; empty means
    // ScreenRect alone. The primary monitor is the one at (0, 0), as on
    // Windows; ScreenRect stays it, which is what GetWindowRect reports for
    // the desktop. A minimized window's Rect stands for its restored
    // rectangle, which MonitorFromWindow goes by.
    std::vector<TRect> Monitors;
    // The system animates minimizing and restoring (SPI_GETANIMATION).
    bool AnimatesWindows = false;
    // What RefreshPeriodMs answers: the display's frame time, 0 when the
    // system does not tell (Wine without a compositor).
    uint32_t RefreshPeriod = 0;

    // --- threads left behind (StartDetachedThread) ---
    // A task runs on the calling thread before the call returns, as a worker
    // that is done at once. With HoldWorkers each waits on a real thread
    // instead, as a call that blocks until the other program answers, and
    // runs only once ReleaseWorkers lets it; meanwhile the desktop is the
    // test's alone. A test that never releases them has them dropped unrun.
    bool HoldWorkers = false;
    bool FailThreadStart = false;  // no thread can be started
    int WorkersStarted = 0;
    // Lets every held task run and waits until each has returned.
    void ReleaseWorkers();
    // Whether the window's thread is inside its paint handler now (PaintTakes).
    bool InPaintHandler(const TFakeWindow& window) const;
    std::map<size_t, TFakeMonitorDetails> MonitorDetails;  // by index into MonitorList()
    static constexpr MonitorHandle kFirstMonitor = 0x70000;  // monitor k's handle is this + k
    // What a copy from outside the virtual screen gives: undefined on
    // Windows, black here as under Wine; a test that must see such a copy in
    // the picture sets a colour of its own.
    TColor UndefinedColor = 0;
    // The screen gives no picture, as while the session is locked or a UAC
    // prompt shows the secure desktop: a copy from it fails.
    bool ScreenUnavailable = false;
    // The clock GetTickCount reads; Sleep and waits on hung windows advance it,
    // nothing really sleeps. GetTickCount is not logged. The calls that move
    // it and GetTickCount hold ClockLock: a server's progress ticker reads it
    // on a thread of its own while its worker's waits move it.
    uint32_t Clock = 0;
    std::mutex ClockLock;
    void SetClock(uint32_t reading);
    // What happens when the clock reaches a reading (another thread's work
    // finishing, a user switching windows while this one waits): run by
    // Sleep and WaitUnlessInterrupted once the clock passes it.
    std::map<uint32_t, std::function<void()>> AtClock;
    void RunDueActions();

    // --- the mouse cursor ---
    TCursorInfo Cursor;  // hidden until a test shows it
    // The cursors GetIconInfo and DrawIconEx can read; a handle that is not
    // here is one they fail on, as another program's cursor under Wine.
    static constexpr CursorHandle kStandardArrow = 0x7F00;
    std::map<CursorHandle, TFakeCursor> Cursors{{kStandardArrow, TFakeCursor{0, 0, 3, 5, RGB(255, 255, 254)}}};

    // --- the selection overlay ---
    // What the person does, in order; each event's Time is the milliseconds
    // that pass before it (the clock moves so, and AtClock actions run).
    // After the last one, ticks every kOverlayTickMs until the selection ends.
    std::vector<TOverlayEvent> SelectionScript;
    // The system gives the overlay the foreground (SetForegroundWindow). When
    // it refuses (a menu is open, the program was not started by the
    // foreground one), the keys go elsewhere: the script's keys are dropped.
    bool OverlayGetsForeground = true;
    bool SelectionBusy = false;  // another selection is up
    // What the overlay was given and what it was asked to draw after each event.
    std::vector<uint8_t> SelectionPixels;  // a copy of the frozen pixels it showed
    std::vector<TOverlayView> SelectionViews;
    TOverlayResult RunSelectionOverlay(const TOverlayRequest& request, TOverlaySink& sink) override;

    // --- process, console, clock, files ---
    std::string CommandLine = "pixgrab.exe";
    std::string ModuleFileName = "C:\\Program Files\\pixgrab\\pixgrab.exe";
    // CharNextA rule; the default steps one byte (a single-byte code page).
    std::function<const char*(const char*)> CharNextRule;
    std::string StdOut;
    std::string StdErr;
    bool FailStdOut = false;       // WriteStdOut raises, as a broken console would
    int FailedStdOutWrites = 0;    // how often it did
    // What standard input holds, handed out from StdInRead on, at most
    // StdInPiece bytes a read (a pipe gives what has come so far); its end
    // is the end of input. Called before each read when set, so a test can
    // act between two reads (an interrupt while the reader waits).
    std::string StdIn;
    size_t StdInRead = 0;
    size_t StdInPiece = 4096;
    std::function<void()> BeforeStdInRead;
    // Called before each write to standard error when set, on the writing
    // thread: a test can hold it there, as a pipe that nobody reads would.
    std::function<void()> BeforeStdErrWrite;
    // Clock readings handed out in turn; the last one repeats.
    std::vector<TSystemTime> ClockReadings{TSystemTime{2024, 1, 31, 13, 45, 2, 123}};
    // The clock in UTC, in milliseconds since 1970 when Clock was 0: a reading
    // (GetSystemTime) is this plus Clock, so it moves as waits move Clock.
    // 2024-01-31T12:45:02.123Z, an hour behind the local readings.
    int64_t UtcMilliseconds = 1706705102123;
    std::set<std::string> Directories;
    // FullPathUtf8 puts this before a name that is not absolute.
    std::string CurrentDirectory = "C:\\work\\";
    // A Ctrl+C pressed when the clock reaches this: a wait that passes it
    // ends there, and the interrupt goes to the handler WatchInterrupts gave.
    uint32_t InterruptAt = UINT32_MAX;
    // Lead bytes of a double-byte code page (IsDBCSLeadByte); empty: single-byte.
    std::set<uint8_t> LeadBytes;
    // The ANSI code page (GetACP): 65001, as the manifest asks, or, as on a
    // system older than Windows 10 1903, 1252 or 932, whose tables
    // AnsiToUtf8 knows (932 only in part: ASCII, the half-width katakana and
    // the characters the tests use). UseCodePage also sets LeadBytes.
    uint32_t CodePage = kUtf8CodePage;
    void UseCodePage(uint32_t codePage);
    // Standard output and error are consoles (StdOutIsConsole answers so).
    // A console shows characters, not bytes: what it shows is kept in StdOut
    // and StdErr as UTF-8, lines of the ANSI writers converted from CodePage
    // as the system converts them, those of the UTF-8 writers as they are.
    // Redirected (false), both keep the bytes as written.
    bool StdOutConsole = false;
    bool StdInConsole = false;  // StdInIsConsole's answer
    bool StdErrConsole = false;
    uint32_t HungAppTimeout = 5000;  // SPI_GETHUNGAPPTIMEOUT

    // --- files: the real file system (a test works in a directory of its
    // own), each call recorded as Name(arguments), with failures injected ---
    // What the next moves to a target name answer instead of the system, one
    // entry per call, in order; then the real move.
    std::map<std::string, std::vector<TFileResult>> MoveResults;
    // What the next ReplaceFile calls on a target answer instead, in order;
    // the state each one tells of is made on the disk as Windows leaves it
    // (Done: the earlier file at the backup name and the new one in place;
    // EarlierAtBackup: the earlier file at the backup name only). Without an
    // entry the replace is done as Windows does it, the backup kept.
    std::map<std::string, std::vector<TReplaceResult>> ReplaceResults;
    // What the next moves to a target name meet instead of the system's
    // answer, as a system error code (FileErrors.h) and whether the target
    // is pending deletion at that moment (deleted while another program
    // still has it open); the code is told as the Windows backend tells it.
    struct TSystemError {
        uint32_t Code = 0;
        bool PendingDeletion = false;
    };
    std::map<std::string, std::vector<TSystemError>> MoveErrors;
    // What a volume takes in one part of a path (GetVolumeInformationW's
    // maximum component length), for every path.
    uint32_t ComponentLimit = kCommonComponentLimit;
    // RemoveFile fails (another program holds every file open).
    bool FailRemovals = false;
    // Called as each move begins, before it is made (an interrupt that comes
    // while the system moves the file).
    std::function<void()> DuringMove;
    // Names FileInfo reports read-only, as Windows would a file with the attribute.
    std::set<std::string> ReadOnlyFiles;
    // Bytes the disk still takes, in all files created from now; -1 for no
    // limit. A write beyond them is cut short with no error of the system's,
    // as Windows' WriteFile may tell a full disk.
    int64_t DiskRoom = -1;
    // What the files say for a full disk (FormatMessage of ERROR_DISK_FULL).
    static constexpr const char* DiskFullReason = "There is not enough space on the disk.";
    // A step of writing that fails in every file created from now, with the
    // system's words for it; with none (empty) a write only comes short.
    enum class TFileStep : uint8_t { None, Write, Commit, Close };
    TFileStep FailingFileStep = TFileStep::None;
    std::string FileFailure;
    // The handler WatchInterrupts was given; RaiseInterrupt calls it as the
    // system would for Ctrl+C (final false) or a closed console (final true)
    // and returns its answer: true when the program goes on.
    bool (*InterruptHandler)(bool final) = nullptr;
    bool RaiseInterrupt(bool final);

    // --- clipboard ---
    bool ClipboardLocked = false;  // another program holds it: OpenClipboard fails
    int ClipboardBusyAttempts = 0; // held for a moment: this many OpenClipboard calls fail
    bool ClipboardOpen = false;
    std::map<uint16_t, intptr_t> ClipboardContents;
    std::map<BitmapHandle, TFakeDeviceBitmap> DeviceBitmaps;
    bool FailSetClipboardData = false;  // SetClipboardData refuses the handle
    // What SetClipboardBytes put on the clipboard, by the format's registered name.
    std::map<std::string, std::vector<uint8_t>> ClipboardNamed;
    bool FailSetClipboardBytes = false;

    // Synchronous calls that waited on a hung thread other than the program's
    // own ("UpdateWindow(65537) on 65537"): each would hold the program for
    // as long as the other one hangs. Also kept: activation calls made while
    // this program had joined the input of a hung thread.
    std::vector<std::string> HungWaits;
    // Pairs of threads whose input AttachThreadInput has joined (attach, attachTo).
    std::set<std::pair<uint32_t, uint32_t>> AttachedInput;

    // --- what the program asked, in order: Name(arg,...) with handles and
    // numbers in decimal, flags in hex (0x581), booleans 0/1, null pointers
    // "null"; e.g. "SetForegroundWindow(65537)", "RedrawWindow(65537,null,0,0x581)" ---
    std::vector<std::string> Calls;
    // Adds a call to Calls under CallsLock, since a server's threads and an
    // interrupt handler may log at the same time as its worker.
    void Log(std::string call);
    std::string LastCall();
    std::mutex CallsLock;

    // The colour the screen shows at a point (topmost visible window, else desktop).
    TColor ScreenPixel(int32_t x, int32_t y) const;
    // The monitors in use (Monitors, or ScreenRect when it is empty) and their bounding rectangle.
    std::vector<TRect> MonitorList() const;
    TRect VirtualScreen() const;
    // What the window or one of its children draws at a screen point, whatever
    // lies above it; false where it draws nothing.
    bool DrawnPixel(WindowHandle window, int32_t x, int32_t y, TColor& color, int depth = 0) const;
    std::vector<WindowHandle> ChildrenTopFirst(WindowHandle parent) const;  // 0: top-level windows
    // A synchronous call into the window's thread: waits until it answers
    // (see HungWaits); call is the logged call that waits.
    void WaitForThread(const std::string& call, const TFakeWindow& window);

    // window manager (FakeWindows.cpp)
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
    bool GetExtendedFrameBounds(WindowHandle window, TRect& rect) override;
    bool IsWindowCloaked(WindowHandle window) override;
    bool DwmFlush() override;
    uint32_t RefreshPeriodMs() override;
    bool StartDetachedThread(std::function<void()> task) override;
    int32_t GetSystemMetrics(int32_t index) override;
    bool IsIconic(WindowHandle window) override;
    bool AnimatesMinimizing() override;
    TSendResult SendMessageTimeoutA(WindowHandle window, uint32_t message, uint32_t flags, uint32_t timeoutMs) override;
    bool ShowWindowAsync(WindowHandle window, int32_t command) override;
    uint32_t GetTickCount() override;
    // window details for scripts (FakeWindows.cpp; PrintWindow in FakeGraphics.cpp)
    std::map<uint32_t, std::string> ProcessImages;  // process id -> executable path
    uint32_t SleptMilliseconds = 0;                 // what Sleep was asked to wait, in total (Clock moves too)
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
    // Whether part of the window waits to be painted (what GetUpdateRect tells).
    bool HasUpdateRegion(const TFakeWindow& window) const;
    std::vector<MonitorHandle> EnumDisplayMonitors() override;
    bool GetMonitorInfoA(MonitorHandle monitor, TMonitorInfo& info) override;
    MonitorHandle MonitorFromWindow(WindowHandle window) override;
    MonitorHandle MonitorFromPoint(int32_t x, int32_t y) override;
    uint32_t GetDpiForMonitor(MonitorHandle monitor) override;
    bool PrintWindow(WindowHandle window, DCHandle dc, uint32_t flags) override;
    void Sleep(uint32_t milliseconds) override;
    const char* GetCommandLineA() override;
    uint32_t GetModuleFileNameA(char* buffer, uint32_t size) override;
    const char* CharNextA(const char* p) override;
    void WriteStdOut(const char* data, size_t length) override;
    void WriteStdErr(const char* data, size_t length) override;
    void WriteStdOutUtf8(const char* data, size_t length) override;
    // Standard output takes the text, or fails as FailStdOut says.
    void AppendStdOut(const std::string& text);
    void WriteStdErrUtf8(const char* data, size_t length) override;
    size_t ReadStdIn(char* buffer, size_t size) override;
    TSystemTime GetLocalTime() override;
    TSystemTime GetSystemTime() override;
    bool DirectoryExists(const std::string& path) override;
    std::string FullPathUtf8(const std::string& fileName) override;
    uint32_t MaxComponentLength(const std::string& fullPath) override;
    bool WaitUnlessInterrupted(uint32_t milliseconds) override;
    bool IsDBCSLeadByte(uint8_t byte) override { return LeadBytes.count(byte) != 0; }
    uint32_t GetACP() override { return CodePage; }
    std::string AnsiToUtf8(const std::string& text) override;  // (FakeText.cpp)
    bool Utf8ToAnsi(const std::string& text, std::string& ansi) override;  // (FakeText.cpp)
    // What AnsiToUtf8 gives, without a record of the call.
    std::string ConvertAnsi(const std::string& text) const;
    bool StdOutIsConsole() override;
    bool StdInIsConsole() override;
    uint32_t GetHungAppTimeout() override;
    // files (FakeFiles.cpp)
    TFileInfo FileInfo(const std::string& fileName) override;
    std::unique_ptr<TOutputFile> CreateNewFile(const std::string& fileName, TFileResult& result) override;
    TReplaceResult ReplaceFileA(const std::string& target, const std::string& replacement,
                               const std::string& backup) override;
    TFileResult MoveFileNew(const std::string& source, const std::string& target) override;
    bool RemoveFile(const char* fileName) override;
    void WatchInterrupts(bool (*handler)(bool final)) override;

    // screen, bitmaps, clipboard (FakeGraphics.cpp)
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

    // Pixel stores handed out, by their device context (FakeGraphics.cpp).
    struct TStoreInfo {
        uint8_t* Bits;
        int32_t Width, Height;
        TPixelLayout Layout;
        std::vector<TPaletteEntry> ColorTable;
    };
    std::map<DCHandle, TStoreInfo> Stores;
    // Lives as long as this desktop: a pixel store that outlives it leaves Stores alone.
    std::shared_ptr<int> Lifetime = std::make_shared<int>(0);
    DCHandle ScreenDC = 0x5C5C;
    intptr_t NextHandle = 0x20000;  // source of new handles

private:
    struct THeldWorkers;
    std::unique_ptr<THeldWorkers> held_;
    void EndHeldWorkers(bool run);
};

// Installs a fresh fake desktop for the lifetime of the object; an interrupt
// that an earlier test raised is forgotten.
class TFakeDesktopScope {
public:
    TFakeDesktopScope() {
        SetPlatform(&platform);
        ForgetInterrupt();
    }
    ~TFakeDesktopScope() { SetPlatform(nullptr); }
    TFakePlatform platform;
};

}  // namespace pg::fake
