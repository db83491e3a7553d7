// The window manager, process, console, clock and file calls of the Windows
// backend. Our headers come first: they declare names (SW_SHOWNORMAL, SRCCOPY
// ...) that windows.h defines as macros with the same values.
#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32Support.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// Only for the layout of DWM_TIMING_INFO: the calls are looked up at run time.
#include <dwmapi.h>

#include <cstdio>
#include <exception>
#include <string>

#include "platform/ConsoleWriter.h"
#include "platform/Exception.h"

namespace pg::win32 {

namespace {

HWND ToHwnd(WindowHandle window) { return reinterpret_cast<HWND>(window); }
WindowHandle FromHwnd(HWND window) { return reinterpret_cast<WindowHandle>(window); }

// The seam's callback has the plain calling convention; user32 wants a
// CALLBACK one. The trampoline also keeps exceptions from unwinding through
// user32's frames: the first one stops the enumeration and is rethrown after it.
struct TEnumContext {
    TEnumWindowsProc Proc;
    intptr_t Extra;
    std::exception_ptr Error;
};

BOOL CALLBACK EnumTrampoline(HWND window, LPARAM param) {
    auto* context = reinterpret_cast<TEnumContext*>(param);
    try {
        return context->Proc(FromHwnd(window), context->Extra) != 0 ? TRUE : FALSE;
    } catch (...) {
        context->Error = std::current_exception();
        return FALSE;
    }
}

bool ToRect(const TRect* rect, RECT& out) {
    if (rect == nullptr) return false;
    out.left = rect->Left;
    out.top = rect->Top;
    out.right = rect->Right;
    out.bottom = rect->Bottom;
    return true;
}

// The compositor's calls, looked up in dwmapi.dll at first use: the DLL does
// not exist before Vista, and a program linked against it would not start
// there. Either pointer stays null when the DLL or the call is missing.
struct TDwmCalls {
    HRESULT(WINAPI* GetWindowAttribute)(HWND, DWORD, PVOID, DWORD) = nullptr;
    HRESULT(WINAPI* Flush)() = nullptr;
    HRESULT(WINAPI* GetCompositionTimingInfo)(HWND, DWM_TIMING_INFO*) = nullptr;
};

const TDwmCalls& Dwm() {
    static const TDwmCalls calls = [] {
        TDwmCalls found;
        // From the system directory only, so that a dwmapi.dll lying next to
        // the program or in the current directory is never the one loaded.
        // Without the update that brought that flag to Windows 7 the call
        // fails with ERROR_INVALID_PARAMETER; a plain load is the fallback.
        HMODULE module = ::LoadLibraryExA("dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr && ::GetLastError() == ERROR_INVALID_PARAMETER) module = ::LoadLibraryA("dwmapi.dll");
        found.GetWindowAttribute = SystemCall<decltype(found.GetWindowAttribute)>(module, "DwmGetWindowAttribute");
        found.Flush = SystemCall<decltype(found.Flush)>(module, "DwmFlush");
        found.GetCompositionTimingInfo =
            SystemCall<decltype(found.GetCompositionTimingInfo)>(module, "DwmGetCompositionTimingInfo");
        return found;
    }();
    return calls;
}

// DWMWINDOWATTRIBUTE values (dwmapi.h, which this file does not include).
constexpr DWORD kDwmExtendedFrameBounds = 9;
constexpr DWORD kDwmCloaked = 14;

}  // namespace

void FailCriticalErrorsSilently() { ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS); }

TWin32Platform::TWin32Platform() {
    // Lines end in CR LF already; text mode would make that CR CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

TWin32Platform::~TWin32Platform() { DestroyClipboardOwner(); }

// --- window manager ---

WindowHandle TWin32Platform::GetDesktopWindow() { return FromHwnd(::GetDesktopWindow()); }

bool TWin32Platform::EnumChildWindows(WindowHandle parent, TEnumWindowsProc proc, intptr_t extra) {
    TEnumContext context{proc, extra, nullptr};
    const BOOL result = ::EnumChildWindows(ToHwnd(parent), EnumTrampoline, reinterpret_cast<LPARAM>(&context));
    if (context.Error) std::rethrow_exception(context.Error);
    return result != FALSE;
}

bool TWin32Platform::EnumWindows(TEnumWindowsProc proc, intptr_t extra) {
    TEnumContext context{proc, extra, nullptr};
    const BOOL result = ::EnumWindows(EnumTrampoline, reinterpret_cast<LPARAM>(&context));
    if (context.Error) std::rethrow_exception(context.Error);
    return result != FALSE;
}

bool TWin32Platform::IsWindow(WindowHandle window) { return ::IsWindow(ToHwnd(window)) != FALSE; }

WindowHandle TWin32Platform::GetParent(WindowHandle window) { return FromHwnd(::GetParent(ToHwnd(window))); }

bool TWin32Platform::IsWindowVisible(WindowHandle window) { return ::IsWindowVisible(ToHwnd(window)) != FALSE; }

int32_t TWin32Platform::GetWindowTextLengthA(WindowHandle window) {
    return ::GetWindowTextLengthA(ToHwnd(window));
}

int32_t TWin32Platform::GetWindowTextA(WindowHandle window, char* buffer, int32_t maxCount) {
    return ::GetWindowTextA(ToHwnd(window), buffer, maxCount);
}

int32_t TWin32Platform::GetClassNameA(WindowHandle window, char* buffer, int32_t maxCount) {
    return ::GetClassNameA(ToHwnd(window), buffer, maxCount);
}

bool TWin32Platform::GetWindowRect(WindowHandle window, TRect& rect) {
    RECT r{};
    if (!::GetWindowRect(ToHwnd(window), &r)) return false;
    rect.Left = r.left;
    rect.Top = r.top;
    rect.Right = r.right;
    rect.Bottom = r.bottom;
    return true;
}

bool TWin32Platform::InvalidateRect(WindowHandle window, const TRect* rect, bool erase) {
    RECT r{};
    return ::InvalidateRect(ToHwnd(window), ToRect(rect, r) ? &r : nullptr, erase ? TRUE : FALSE) != FALSE;
}

bool TWin32Platform::UpdateWindow(WindowHandle window) { return ::UpdateWindow(ToHwnd(window)) != FALSE; }

bool TWin32Platform::RedrawWindow(WindowHandle window, const TRect* rect, intptr_t region, uint32_t flags) {
    RECT r{};
    return ::RedrawWindow(ToHwnd(window), ToRect(rect, r) ? &r : nullptr, reinterpret_cast<HRGN>(region), flags) !=
           FALSE;
}

WindowHandle TWin32Platform::GetForegroundWindow() { return FromHwnd(::GetForegroundWindow()); }

bool TWin32Platform::SetForegroundWindow(WindowHandle window) {
    return ::SetForegroundWindow(ToHwnd(window)) != FALSE;
}

uint32_t TWin32Platform::GetWindowThreadProcessId(WindowHandle window) {
    return ::GetWindowThreadProcessId(ToHwnd(window), nullptr);
}

bool TWin32Platform::AttachThreadInput(uint32_t attach, uint32_t attachTo, bool doAttach) {
    return ::AttachThreadInput(attach, attachTo, doAttach ? TRUE : FALSE) != FALSE;
}

bool TWin32Platform::BringWindowToTop(WindowHandle window) { return ::BringWindowToTop(ToHwnd(window)) != FALSE; }

bool TWin32Platform::ShowWindow(WindowHandle window, int32_t command) {
    return ::ShowWindow(ToHwnd(window), command) != FALSE;
}

// --- compositor, monitors, timing ---

bool TWin32Platform::GetExtendedFrameBounds(WindowHandle window, TRect& rect) {
    if (Dwm().GetWindowAttribute == nullptr) return false;
    RECT r{};
    // Fails with composition off (Windows 7) and for windows the compositor
    // does not draw; the caller then takes the window rectangle.
    if (FAILED(Dwm().GetWindowAttribute(ToHwnd(window), kDwmExtendedFrameBounds, &r, sizeof r))) return false;
    rect.Left = r.left;
    rect.Top = r.top;
    rect.Right = r.right;
    rect.Bottom = r.bottom;
    return true;
}

bool TWin32Platform::IsWindowCloaked(WindowHandle window) {
    if (Dwm().GetWindowAttribute == nullptr) return false;
    DWORD cloaked = 0;  // a DWM_CLOAKED_* reason, 0 when shown
    if (FAILED(Dwm().GetWindowAttribute(ToHwnd(window), kDwmCloaked, &cloaked, sizeof cloaked))) return false;
    return cloaked != 0;
}

bool TWin32Platform::DwmFlush() { return Dwm().Flush != nullptr && SUCCEEDED(Dwm().Flush()); }

uint32_t TWin32Platform::RefreshPeriodMs() {
    // The compositor's own period (its window must be null from Windows 8.1
    // on); without composition (Windows 7 with it off) the display's rate,
    // where 0 and 1 stand for the hardware's default.
    DWM_TIMING_INFO timing{};
    timing.cbSize = sizeof timing;
    if (Dwm().GetCompositionTimingInfo != nullptr && SUCCEEDED(Dwm().GetCompositionTimingInfo(nullptr, &timing))) {
        const uint64_t frames = timing.rateRefresh.uiNumerator, seconds = timing.rateRefresh.uiDenominator;
        if (frames > 0 && seconds > 0) return static_cast<uint32_t>((1000 * seconds + frames - 1) / frames);
    }
    HDC screen = ::GetDC(nullptr);
    const int hertz = screen != nullptr ? ::GetDeviceCaps(screen, VREFRESH) : 0;
    if (screen != nullptr) ::ReleaseDC(nullptr, screen);
    return hertz > 1 ? static_cast<uint32_t>((1000 + hertz - 1) / hertz) : 0;
}

int32_t TWin32Platform::GetSystemMetrics(int32_t index) { return ::GetSystemMetrics(index); }

bool TWin32Platform::IsIconic(WindowHandle window) { return ::IsIconic(ToHwnd(window)) != FALSE; }

bool TWin32Platform::AnimatesMinimizing() {
    ANIMATIONINFO info{};
    info.cbSize = sizeof info;
    return ::SystemParametersInfoA(SPI_GETANIMATION, sizeof info, &info, 0) != FALSE && info.iMinAnimate != 0;
}

TSendResult TWin32Platform::SendMessageTimeoutA(WindowHandle window, uint32_t message, uint32_t flags,
                                                uint32_t timeoutMs) {
    DWORD_PTR result = 0;
    ::SetLastError(ERROR_SUCCESS);
    if (::SendMessageTimeoutA(ToHwnd(window), message, 0, 0, flags, timeoutMs, &result) != 0)
        return TSendResult::Answered;
    // ERROR_TIMEOUT when the time ran out or SMTO_ABORTIFHUNG gave up on a
    // thread the system already calls hung (some versions leave no code
    // then); any other code is a refusal that waited for nothing.
    const DWORD error = ::GetLastError();
    return error == ERROR_TIMEOUT || error == ERROR_SUCCESS ? TSendResult::TimedOut : TSendResult::Refused;
}

bool TWin32Platform::ShowWindowAsync(WindowHandle window, int32_t command) {
    return ::ShowWindowAsync(ToHwnd(window), command) != FALSE;
}

uint32_t TWin32Platform::GetTickCount() { return ::GetTickCount(); }

void TWin32Platform::Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

// --- process, console, clock, files ---

// The command line in the ANSI code page, converted here from the wide one
// the system keeps. With the manifest's UTF-8 code page every character
// fits. On an older system the system's own GetCommandLineA maps a character
// outside the code page to a look-alike ("Ωfile" becomes "Ofile", a
// full-width quote a real one), so a name would change without a word, or an
// argument split differently; without that mapping such a character becomes
// '?', which no file or directory name may hold, so a name with it fails
// where it is used instead of naming another file.
const char* TWin32Platform::GetCommandLineA() {
    if (commandLine_.empty()) {
        const wchar_t* wide = ::GetCommandLineW();
        const bool utf8 = ::GetACP() == CP_UTF8;  // every character fits; the flags are not allowed
        const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
        const char* fallback = utf8 ? nullptr : "?";
        const int length = ::WideCharToMultiByte(CP_ACP, flags, wide, -1, nullptr, 0, fallback, nullptr);
        if (length <= 0) return ::GetCommandLineA();
        commandLine_.assign(static_cast<size_t>(length), '\0');
        ::WideCharToMultiByte(CP_ACP, flags, wide, -1, commandLine_.data(), length, fallback, nullptr);
    }
    return commandLine_.c_str();
}

uint32_t TWin32Platform::GetModuleFileNameA(char* buffer, uint32_t size) {
    return ::GetModuleFileNameA(nullptr, buffer, size);
}

const char* TWin32Platform::CharNextA(const char* p) { return ::CharNextA(p); }

bool TWin32Platform::IsDBCSLeadByte(uint8_t byte) { return ::IsDBCSLeadByte(byte) != FALSE; }

uint32_t TWin32Platform::GetACP() { return ::GetACP(); }

std::string TWin32Platform::AnsiToUtf8(const std::string& text) {
    if (text.empty() || ::GetACP() == CP_UTF8) return text;
    const std::wstring wide = Wide(CP_ACP, text.data(), text.size());
    return Utf8(wide.data(), static_cast<int>(wide.size()));
}

bool TWin32Platform::Utf8ToAnsi(const std::string& text, std::string& ansi) {
    if (::GetACP() == CP_UTF8) {
        ansi = text;
        return true;
    }
    bool whole = true;
    ansi = Ansi(Wide(CP_UTF8, text.data(), text.size()), &whole);
    return whole;
}

uint32_t TWin32Platform::MaxComponentLength(const std::string& fullPath) {
    // Asked of the nearest folder on the path that exists (the file itself
    // may not yet), through a handle: that is the volume that holds it, a
    // mounted folder included, and unlike GetVolumeInformationW on the root
    // it reads nothing of the device (under Wine that prints a complaint).
    std::wstring path = Wide(CP_UTF8, fullPath.data(), fullPath.size());
    while (!path.empty()) {
        HANDLE handle =
            ::CreateFileW(LongPathForm(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            DWORD longest = 0;
            const BOOL read =
                ::GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, &longest, nullptr, nullptr, 0);
            ::CloseHandle(handle);
            return read && longest > 0 ? longest : kCommonComponentLimit;
        }
        // Up one folder; "C:\a" goes to "C:\", the last one tried.
        const size_t cut = path.find_last_of(L"\\/");
        if (cut == std::wstring::npos || cut == 0 || cut + 1 == path.size()) break;
        path.resize(path[cut - 1] == L':' ? cut + 1 : cut);
    }
    return kCommonComponentLimit;
}

// As the file system compares names: the same characters once each is in
// upper case by the system's own table, whatever the user's language.
bool TWin32Platform::SameFileName(const std::string& a, const std::string& b) {
    const std::wstring wideA = Wide(CP_UTF8, a.data(), a.size());
    const std::wstring wideB = Wide(CP_UTF8, b.data(), b.size());
    return ::CompareStringOrdinal(wideA.data(), static_cast<int>(wideA.size()), wideB.data(),
                                  static_cast<int>(wideB.size()), TRUE) == CSTR_EQUAL;
}

namespace {

// A console shows its own (OEM) code page, not the one the program's text is
// in: lines for a console are converted from the code page of the text (the
// ANSI one, or UTF-8 for JSON) and written as wide characters, so "Größe"
// does not come out as "Gr÷▀e" or "GrÃ¶ÃŸe". Redirected output gets the bytes
// as they are, which scripts compare. Every console write of the program
// comes here (the message lines, -lj, -json, -base64), and goes in pieces
// (ConsoleWriter.h): WriteConsoleW can fail with ERROR_NOT_ENOUGH_MEMORY when
// given much at once. Returns false when the handle is no console; throws
// nothing.
bool WriteToConsole(DWORD which, UINT codePage, const char* data, size_t length, bool& written) {
    HANDLE handle = ::GetStdHandle(which);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return false;
    const std::wstring wide = Wide(codePage, data, length);
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wide characters");
    written = !wide.empty() &&
              WriteConsoleText(reinterpret_cast<const char16_t*>(wide.data()), wide.size(),
                               [handle](const char16_t* text, size_t count, size_t& done) {
                                   DWORD took = 0;
                                   const bool ok = ::WriteConsoleW(handle, text, static_cast<DWORD>(count), &took,
                                                                   nullptr) != FALSE;
                                   done = took;
                                   return ok;
                               });
    return true;
}

void WriteStandardOutput(UINT codePage, const char* data, size_t length) {
    if (length == 0) return;
    bool written = false;
    if (WriteToConsole(STD_OUTPUT_HANDLE, codePage, data, length, written)) {
        if (!written) throw EWriteError("Stream write error");
        return;
    }
    if (std::fwrite(data, 1, length, stdout) != length || std::fflush(stdout) != 0) {
        std::clearerr(stdout);
        throw EWriteError("Stream write error");
    }
}

}  // namespace

void TWin32Platform::WriteStdOut(const char* data, size_t length) { WriteStandardOutput(CP_ACP, data, length); }

void TWin32Platform::WriteStdOutUtf8(const char* data, size_t length) { WriteStandardOutput(CP_UTF8, data, length); }

namespace {

// Standard error takes what it can; nothing is left to tell its failure to.
// The bytes go to the handle itself, past the C library's stream and its
// lock: a server's writer thread may wait here for good on a pipe that
// nobody reads, and the library's exit, which flushes every stream under
// its lock, must not wait for that thread. The stream has no buffer, so
// nothing written through it can come after these bytes.
void WriteStandardError(UINT codePage, const char* data, size_t length) {
    if (length == 0) return;
    bool written = false;
    if (WriteToConsole(STD_ERROR_HANDLE, codePage, data, length, written)) return;
    HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    while (length > 0) {
        const DWORD ask = length > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(length);
        DWORD done = 0;
        if (!::WriteFile(handle, data, ask, &done, nullptr) || done == 0) return;
        data += done;
        length -= done;
    }
}

}  // namespace

void TWin32Platform::WriteStdErr(const char* data, size_t length) { WriteStandardError(CP_ACP, data, length); }

void TWin32Platform::WriteStdErrUtf8(const char* data, size_t length) { WriteStandardError(CP_UTF8, data, length); }

// ReadFile returns what a pipe holds as soon as there is some. Its end
// comes as ERROR_BROKEN_PIPE on Windows and as a read of nothing that
// succeeds under Wine; a read of nothing is the end here either way (on
// Windows it could also be a writer's empty write, which no client sends).
size_t TWin32Platform::ReadStdIn(char* buffer, size_t size) {
    HANDLE handle = ::GetStdHandle(STD_INPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || size == 0) return 0;
    const DWORD ask = size > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!::ReadFile(handle, buffer, ask, &got, nullptr)) return 0;
    return got;
}

bool TWin32Platform::StdInIsConsole() {
    HANDLE handle = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != FALSE;
}

bool TWin32Platform::StdOutIsConsole() {
    HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != FALSE;
}

namespace {

TSystemTime FromSystemTime(const SYSTEMTIME& st) {
    TSystemTime t;
    t.Year = st.wYear;
    t.Month = st.wMonth;
    t.Day = st.wDay;
    t.Hour = st.wHour;
    t.Minute = st.wMinute;
    t.Second = st.wSecond;
    t.Milliseconds = st.wMilliseconds;
    return t;
}

}  // namespace

TSystemTime TWin32Platform::GetLocalTime() {
    SYSTEMTIME st{};
    ::GetLocalTime(&st);
    return FromSystemTime(st);
}

TSystemTime TWin32Platform::GetSystemTime() {
    SYSTEMTIME st{};
    ::GetSystemTime(&st);
    return FromSystemTime(st);
}

bool TWin32Platform::DirectoryExists(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace pg::win32
