// launch: starts a program with an exact raw command line, so the program's
// own tokenizer sees exactly the bytes the test chose (quotes, backslashes,
// bytes 0x80-0xFF), with no re-quoting by any shell or loader on the way.
//
// Usage: launch.exe PROGRAM HEXLINE
//   PROGRAM  path of the program to start (Windows path)
//   HEXLINE  the complete command line, program-name token included, as
//            hexadecimal digits, two per byte (e.g. "70672D6C" for "pg-l")
//
// stdin, stdout and stderr are handed to the program; launch waits for it and
// exits with its exit code. Launch's own failures exit with 250 and a line on
// stderr.
#include <windows.h>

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: launch.exe PROGRAM HEXLINE\n");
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

    MakeInheritable(STD_INPUT_HANDLE);
    MakeInheritable(STD_OUTPUT_HANDLE);
    MakeInheritable(STD_ERROR_HANDLE);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi = {};
    std::fflush(stdout);
    std::fflush(stderr);
    if (!CreateProcessA(argv[1], line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        return Fail("CreateProcessA failed");
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 250;
    if (!GetExitCodeProcess(pi.hProcess, &code)) code = 250;
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}
