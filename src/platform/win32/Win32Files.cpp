// The file calls of the Windows backend: what the safe writer asks of the
// system, and the console control handler that tells it of an interrupt.
// Our header comes first: it declares names that windows.h defines as macros.
#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32Support.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/FileErrors.h"
#include "platform/Interrupt.h"
#include "platform/PathLimits.h"

namespace pg::win32 {

std::string SystemMessage(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = length > 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
    if (text != nullptr) ::LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ')) wide.pop_back();
    std::string message = Ansi(wide);
    if (message.empty()) message = "System error " + std::to_string(error) + ".";
    return message;
}

std::wstring SystemPath(const std::string& name) {
    const std::wstring wide = Wide(CP_ACP, name.data(), name.size());
    // A name in the device or the "\\?\" namespace is taken as it is.
    if (wide.compare(0, 4, L"\\\\.\\") == 0 || wide.compare(0, 4, L"\\\\?\\") == 0) return wide;
    const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return wide;
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return wide;
    full.resize(length);
    return LongPathForm(full);
}

namespace {

// True when the file is pending deletion: deleted while another program
// still has it open, so its name stays taken until that program closes it.
// Opening it fails with STATUS_DELETE_PENDING, which GetLastError gives as
// ERROR_ACCESS_DENIED (some calls as ERROR_DELETE_PENDING); the status
// itself is what tells it from a lasting denial. A file that can be opened
// tells it in its standard information.
bool PendingDeletion(const std::wstring& path) {
    if (path.empty()) return false;
    HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        FILE_STANDARD_INFO info{};
        const bool pending = ::GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof info) &&
                             info.DeletePending;
        ::CloseHandle(handle);
        return pending;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_DELETE_PENDING) return true;
    if (error != ERROR_ACCESS_DENIED) return false;
    using TGetLastNtStatus = LONG(WINAPI*)();
    static const TGetLastNtStatus lastStatus =
        SystemCall<TGetLastNtStatus>(::GetModuleHandleW(L"ntdll.dll"), "RtlGetLastNtStatus");
    constexpr LONG kStatusDeletePending = static_cast<LONG>(0xC0000056);
    return lastStatus != nullptr && lastStatus() == kStatusDeletePending;
}

// What a file call failed on: the error code, and the files it concerned,
// whose state tells whether access denied is lasting or only a file pending
// deletion (FileErrors.h).
TFileResult FileError(DWORD error, const std::wstring& concerned, const std::wstring& also = std::wstring()) {
    TFileResult result;
    result.Kind = FileErrorKind(error, [&] { return PendingDeletion(concerned) || PendingDeletion(also); });
    result.Reason = SystemMessage(error);
    return result;
}

// A file stream whose failures are told in the system's words: the C
// library keeps the code of the system call that failed in _doserrno.
class TWin32FileStream final : public TFileStream {
public:
    using TFileStream::TFileStream;

protected:
    std::string SystemReason() const override {
        const unsigned long error = _doserrno;
        return error != 0 ? SystemMessage(error) : TFileStream::SystemReason();
    }
    std::string DiskFullReason() const override { return SystemMessage(ERROR_DISK_FULL); }
};

// Where a name leads in the end, its links followed, as a plain full path:
// "\\?\C:\shots\a.png" becomes "C:\shots\a.png", "\\?\UNC\server\share" "\\server\share".
std::wstring FinalPath(const std::wstring& path) {
    HANDLE handle = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::wstring();
    std::wstring final(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                               FILE_NAME_NORMALIZED);
    if (length >= final.size()) {  // the size it needs, its NUL included
        final.assign(length, L'\0');
        length = ::GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                             FILE_NAME_NORMALIZED);
    }
    ::CloseHandle(handle);
    if (length == 0 || length >= final.size()) return std::wstring();
    final.resize(length);
    if (final.compare(0, 8, L"\\\\?\\UNC\\") == 0) return final.replace(0, 7, L"\\");
    if (final.compare(0, 4, L"\\\\?\\") == 0) return final.erase(0, 4);
    return final;
}

// The plain form of a path that SystemPath may have put in the "\\?\" form.
std::wstring PlainPath(const std::wstring& path) {
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\" + path.substr(7);
    if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
    return path;
}

// What another program's open handle on the file means for a call that
// opens it with this access and sharing: ERROR_SUCCESS when nothing stands
// in its way, else the error the call would meet (a sharing violation).
DWORD OpenError(const std::wstring& name, DWORD access, DWORD share) {
    HANDLE handle = ::CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return ::GetLastError();
    ::CloseHandle(handle);
    return ERROR_SUCCESS;
}

bool (*g_interruptHandler)(bool) = nullptr;

BOOL WINAPI ConsoleControl(DWORD event) {
    if (g_interruptHandler == nullptr) return FALSE;
    // After a closed console window the system ends the process whatever the
    // handler answers. Logoff and shutdown never come here: the system sends
    // them to no console handler of a program that loads user32, and this one
    // does; should they come after all, they end the process as well.
    const bool final = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
    if (g_interruptHandler(final)) return TRUE;
    // Ended as the system's own handler ends a console program, so a script
    // can tell an interrupted run from one that ended by itself. Wine's own
    // handler ends it with exit code 0 instead.
    ::ExitProcess(InterruptedExitCode);
}

}  // namespace

TFileInfo TWin32Platform::FileInfo(const std::string& fileName) {
    TFileInfo info;
    // Names in the device namespace (\\.\pipe\x, \\.\COM10) are no files.
    if (fileName.compare(0, 4, "\\\\.\\") == 0) {
        info.Kind = TFileInfo::TKind::Other;
        return info;
    }
    const std::wstring path = SystemPath(fileName);
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return info;
    // A link is told by where its file really is, not by its reparse-point
    // attribute: Wine shows a Unix symbolic link without one (and then
    // replaces the link's target by removing it and the link by a new file).
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        const std::wstring final = FinalPath(path);
        const std::wstring full = PlainPath(path);
        if (!final.empty() &&
            ::CompareStringOrdinal(final.data(), static_cast<int>(final.size()), full.data(),
                                   static_cast<int>(full.size()), TRUE) != CSTR_EQUAL) {
            // The target in the program's code page; one it cannot hold is
            // written as the link's own name would be.
            bool whole = true;
            const std::string target = Ansi(final, &whole);
            if (whole) {
                info.LinkTarget = target;
                attributes = ::GetFileAttributesW(LongPathForm(final).c_str());  // the target's, not the link's
                if (attributes == INVALID_FILE_ATTRIBUTES) return info;
            }
        }
    }
    info.Kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? TFileInfo::TKind::Directory : TFileInfo::TKind::File;
    info.ReadOnly = info.Kind == TFileInfo::TKind::File && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    return info;
}

std::unique_ptr<TOutputFile> TWin32Platform::CreateNewFile(const std::string& fileName, TFileResult& result) {
    // FILE_SHARE_DELETE lets the console control handler remove the file
    // while this thread still writes it.
    const std::wstring path = SystemPath(fileName);
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        result = FileError(error, path);
        // A name pending deletion is taken still: the caller tries another.
        if (error == ERROR_ACCESS_DENIED && result.Kind == TFileResult::TKind::Busy)
            result.Kind = TFileResult::TKind::Exists;
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    std::FILE* file = fd >= 0 ? _fdopen(fd, "w+b") : nullptr;
    if (file == nullptr) {
        result.Kind = TFileResult::TKind::Failed;
        result.Reason = SystemMessage(ERROR_TOO_MANY_OPEN_FILES);
        if (fd >= 0)
            _close(fd);
        else
            ::CloseHandle(handle);
        ::DeleteFileW(path.c_str());
        return nullptr;
    }
    result = TFileResult{};
    return std::make_unique<TWin32FileStream>(file, fileName);
}

TReplaceResult TWin32Platform::ReplaceFileA(const std::string& target, const std::string& replacement,
                                           const std::string& backup) {
    TReplaceResult result;
    result.State = TReplaced::Unchanged;
    const std::wstring targetPath = SystemPath(target);
    const std::wstring replacementPath = SystemPath(replacement);
    const std::wstring backupPath = SystemPath(backup);
    const DWORD attributes = ::GetFileAttributesW(targetPath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        result.Result = FileError(::GetLastError(), targetPath);
        return result;
    }
    // Wine's ReplaceFileW reports success for a directory and changes nothing.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        result.Result = FileError(ERROR_DIRECTORY, targetPath);
        return result;
    }
    // The call opens the target for reading and deleting, sharing it, and the
    // new file for itself alone; another program's handle without that
    // sharing makes it fail, and Wine's then leaves a temporary file of its
    // own making in the directory. Such a hold is found here first, and the
    // caller waits for it as for any busy file.
    DWORD held = OpenError(targetPath, GENERIC_READ | DELETE | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (held != ERROR_SUCCESS) {
        result.Result = FileError(held, targetPath);
        return result;
    }
    held = OpenError(replacementPath, GENERIC_READ | DELETE | SYNCHRONIZE, 0);
    if (held != ERROR_SUCCESS) {
        result.Result = FileError(held, replacementPath);
        return result;
    }
    // With a backup name every outcome leaves both files under names we
    // know: ERROR_UNABLE_TO_MOVE_REPLACEMENT leaves both where they were, and
    // ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 the earlier file at the backup name
    // (without one, under a name nobody learns).
    if (::ReplaceFileW(targetPath.c_str(), replacementPath.c_str(), backupPath.c_str(),
                       REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        result.State = TReplaced::Done;
        result.Backup = true;
        return result;
    }
    const DWORD error = ::GetLastError();
    result.Result = FileError(error, targetPath, backupPath);
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) result.State = TReplaced::EarlierAtBackup;
    return result;
}

TFileResult TWin32Platform::MoveFileNew(const std::string& source, const std::string& target) {
    const std::wstring targetPath = SystemPath(target);
    if (!::MoveFileExW(SystemPath(source).c_str(), targetPath.c_str(), MOVEFILE_WRITE_THROUGH))
        return FileError(::GetLastError(), targetPath);
    return {};
}

// The interrupt handler calls this on a thread of its own, at any moment:
// the name's full path is made in fixed buffers on this thread's stack (the
// longest path fits), not on the heap.
bool TWin32Platform::RemoveFile(const char* fileName) {
    constexpr int kRoom = static_cast<int>(kLongestPath) + 1;
    constexpr int kPrefix = 8;  // room for "\\?\" or "\\?\UNC" before the plain path
    wchar_t name[kRoom];
    wchar_t full[kPrefix + kRoom];
    if (::MultiByteToWideChar(CP_ACP, 0, fileName, -1, name, kRoom) <= 0) return false;
    const wchar_t* path = name;
    const bool named = name[0] == L'\\' && name[1] == L'\\' && (name[2] == L'.' || name[2] == L'?') && name[3] == L'\\';
    const DWORD length = named ? 0 : ::GetFullPathNameW(name, kRoom, full + kPrefix, nullptr);
    if (length > 0 && length < static_cast<DWORD>(kRoom)) {
        path = full + kPrefix;
        if (length >= kShortPathLimit) {
            // "C:\a" becomes "\\?\C:\a"; "\\server\share" "\\?\UNC\server\share",
            // the prefix ending in the second of the path's own backslashes.
            const bool unc = path[0] == L'\\' && path[1] == L'\\';
            const wchar_t* prefix = unc ? L"\\\\?\\UNC" : L"\\\\?\\";
            const int prefixLength = unc ? 7 : 4;
            wchar_t* start = full + kPrefix - prefixLength + (unc ? 1 : 0);
            for (int k = 0; k < prefixLength; ++k) start[k] = prefix[k];
            path = start;
        }
    }
    return ::DeleteFileW(path) != FALSE;
}

uint32_t TWin32Platform::GetHungAppTimeout() {
    constexpr UINT kGetHungAppTimeout = 0x0078;  // SPI_GETHUNGAPPTIMEOUT
    int milliseconds = 0;
    if (!::SystemParametersInfoW(kGetHungAppTimeout, 0, &milliseconds, 0) || milliseconds <= 0) return 5000;
    return static_cast<uint32_t>(milliseconds);
}

void TWin32Platform::WatchInterrupts(bool (*handler)(bool final)) {
    g_interruptHandler = handler;
    ::SetConsoleCtrlHandler(ConsoleControl, TRUE);
}

}  // namespace pg::win32
