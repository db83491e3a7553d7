// launch: starts a program with an exact raw command line, so the program's
// own tokenizer sees exactly the bytes the test chose (quotes, backslashes,
// bytes 0x80-0xFF), with no re-quoting by any shell or loader on the way; or
// starts a program with the given arguments on a desktop of its own.
//
// Usage: launch.exe PROGRAM HEXLINE
//   PROGRAM  path of the program to start (Windows path)
//   HEXLINE  the complete command line, program-name token included, as
//            hexadecimal digits, two per byte (e.g. "70672D6C" for "pg-l")
//        launch.exe -desktop NAME PROGRAM [ARG...]
//   Creates the desktop NAME (or opens it when it exists) and starts PROGRAM
//   on it with the arguments, each quoted so that the program's command-line
//   rules give them back as they are. Windows of one desktop are not listed
//   or found from another, so programs run this way see only the windows of
//   their own desktop, though they share a Wine prefix with others.
//
// stdin, stdout and stderr are handed to the program; launch waits for it and
// exits with its exit code. Launch's own failures exit with 250 and a line on
// stderr.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int Fail(const char* what) {
    std::fprintf(stderr, "launch: %s (error %lu)\n", what, static_cast<unsigned long>(GetLastError()));
    std::fflush(stderr);
    return 250;
}

void MakeInheritable(DWORD which) {
    HANDLE h = GetStdHandle(which);
    if (h && h != INVALID_HANDLE_VALUE) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
}

// The argument as one token of a command line: in double quotes when it holds
// a space, a tab or a quote (or is empty), a quote escaped with a backslash,
// and the backslashes before a quote, or before the closing one, doubled.
std::wstring Quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

// The standard handles for the child, inheritable.
STARTUPINFOW StandardHandles() {
    MakeInheritable(STD_INPUT_HANDLE);
    MakeInheritable(STD_OUTPUT_HANDLE);
    MakeInheritable(STD_ERROR_HANDLE);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::fflush(stdout);
    std::fflush(stderr);
    return si;
}

// Waits for the started process and returns its exit code.
int ExitCodeOf(PROCESS_INFORMATION& pi) {
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 250;
    if (!GetExitCodeProcess(pi.hProcess, &code)) code = 250;
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

// The arguments come from the wide command line, so that no character is
// lost to this program's ANSI code page.
int RunOnDesktop() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 4) return Fail("no program to start");
    // The desktop lives as long as a handle to it or a thread on it does: the
    // handle is kept until the program has ended.
    HDESK desktop = CreateDesktopW(argv[2], nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    if (desktop == nullptr) return Fail("CreateDesktopW failed");
    std::wstring line = Quoted(argv[3]);
    for (int i = 4; i < argc; ++i) line += L" " + Quoted(argv[i]);
    line.push_back(L'\0');  // CreateProcessW may write into the buffer; it must be writable
    STARTUPINFOW si = StandardHandles();
    si.lpDesktop = argv[2];
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(argv[3], line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        return Fail("CreateProcessW failed");
    const int code = ExitCodeOf(pi);
    CloseDesktop(desktop);
    LocalFree(argv);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "-desktop") return RunOnDesktop();
    if (argc != 3) {
        std::fprintf(stderr, "usage: launch.exe PROGRAM HEXLINE | launch.exe -desktop NAME PROGRAM [ARG...]\n");
        return 250;
    }
    const std::string hex = argv[2];
    if (hex.size() % 2 != 0) return Fail("HEXLINE has an odd number of digits");
    std::vector<char> line;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = HexDigit(hex[i]);
        int lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return Fail("HEXLINE holds a non-hex digit");
        line.push_back(static_cast<char>(hi * 16 + lo));
    }
    line.push_back('\0');  // CreateProcessA may write into the buffer; it must be writable

    const STARTUPINFOW wide = StandardHandles();
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = wide.dwFlags;
    si.hStdInput = wide.hStdInput;
    si.hStdOutput = wide.hStdOutput;
    si.hStdError = wide.hStdError;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(argv[1], line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        return Fail("CreateProcessA failed");
    return ExitCodeOf(pi);
}
