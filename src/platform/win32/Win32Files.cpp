// The file calls of the Windows backend: what the safe writer asks of the
// system, and the console control handler that tells it of an interrupt.
// Our header comes first: it declares names that windows.h defines as macros.
#include "platform/win32/Win32Platform.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/Interrupt.h"

namespace pg::win32 {

namespace {

// The system's own words for an error code, without the line break it ends in.
std::string SystemMessage(DWORD error) {
    char* text = nullptr;
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
    if (text != nullptr) ::LocalFree(text);
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    if (message.empty()) message = "System error " + std::to_string(error) + ".";
    return message;
}

TFileResult FileError(DWORD error) {
    TFileResult result;
    switch (error) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: result.Kind = TFileResult::TKind::Exists; break;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: result.Kind = TFileResult::TKind::Missing; break;
        // Another program has the file open (an antivirus or an indexer
        // looking at the new file, a viewer holding the old one) for a moment.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        // ReplaceFile could not move one of the files aside: with a backup
        // name given, both keep their names, and another try may do.
        case ERROR_UNABLE_TO_REMOVE_REPLACED:
        case ERROR_UNABLE_TO_MOVE_REPLACEMENT: result.Kind = TFileResult::TKind::Busy; break;
        default: result.Kind = TFileResult::TKind::Failed; break;
    }
    result.Reason = SystemMessage(error);
    return result;
}

// The full path of a name in wide characters.
std::wstring WidePath(const std::string& name) {
    const int length = ::MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 1), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide.data(), length);
    const DWORD full = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (full == 0) return wide;
    std::wstring path(full, L'\0');
    path.resize(::GetFullPathNameW(wide.c_str(), full, path.data(), nullptr));
    return path;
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

// Where a name leads in the end, its links followed, as a plain path:
// "\\?\C:\shots\a.png" becomes "C:\shots\a.png", "\\?\UNC\server\share" "\\server\share".
std::string FinalPath(const std::string& fileName) {
    HANDLE handle = ::CreateFileA(fileName.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::string();
    char buffer[MAX_PATH * 2];
    const DWORD length = ::GetFinalPathNameByHandleA(handle, buffer, sizeof buffer, FILE_NAME_NORMALIZED);
    ::CloseHandle(handle);
    if (length == 0 || length >= sizeof buffer) return std::string();
    std::string path(buffer, length);
    if (path.compare(0, 8, "\\\\?\\UNC\\") == 0) return path.replace(0, 7, "\\");
    if (path.compare(0, 4, "\\\\?\\") == 0) return path.erase(0, 4);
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
    DWORD attributes = ::GetFileAttributesA(fileName.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return info;
    // A link is told by where its file really is, not by its reparse-point
    // attribute: Wine shows a Unix symbolic link without one (and then
    // replaces the link's target by removing it and the link by a new file).
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        const std::string final = FinalPath(fileName);
        char full[MAX_PATH * 2];
        const DWORD length = ::GetFullPathNameA(fileName.c_str(), sizeof full, full, nullptr);
        if (!final.empty() && length > 0 && length < sizeof full && ::lstrcmpiA(final.c_str(), full) != 0) {
            info.LinkTarget = final;
            attributes = ::GetFileAttributesA(final.c_str());  // the target's, not the link's own
            if (attributes == INVALID_FILE_ATTRIBUTES) return info;
        }
    }
    info.Kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? TFileInfo::TKind::Directory : TFileInfo::TKind::File;
    info.ReadOnly = info.Kind == TFileInfo::TKind::File && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    return info;
}

std::unique_ptr<TOutputFile> TWin32Platform::CreateNewFile(const std::string& fileName, TFileResult& result) {
    // FILE_SHARE_DELETE lets the console control handler remove the file
    // while this thread still writes it.
    HANDLE handle = ::CreateFileA(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        result = FileError(::GetLastError());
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
        ::DeleteFileA(fileName.c_str());
        return nullptr;
    }
    result = TFileResult{};
    return std::make_unique<TWin32FileStream>(file, fileName);
}

TReplaceResult TWin32Platform::ReplaceFileA(const std::string& target, const std::string& replacement,
                                           const std::string& backup) {
    TReplaceResult result;
    result.State = TReplaced::Unchanged;
    const std::wstring targetPath = WidePath(target);
    const std::wstring replacementPath = WidePath(replacement);
    const DWORD attributes = ::GetFileAttributesW(targetPath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        result.Result = FileError(::GetLastError());
        return result;
    }
    // Wine's ReplaceFileW reports success for a directory and changes nothing.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        result.Result = FileError(ERROR_DIRECTORY);
        return result;
    }
    // The call opens the target for reading and deleting, sharing it, and the
    // new file for itself alone; another program's handle without that
    // sharing makes it fail, and Wine's then leaves a temporary file of its
    // own making in the directory. Such a hold is found here first, and the
    // caller waits for it as for any busy file.
    DWORD held = OpenError(targetPath, GENERIC_READ | DELETE | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (held == ERROR_SUCCESS) held = OpenError(replacementPath, GENERIC_READ | DELETE | SYNCHRONIZE, 0);
    if (held != ERROR_SUCCESS) {
        result.Result = FileError(held);
        return result;
    }
    // With a backup name every outcome leaves both files under names we
    // know: ERROR_UNABLE_TO_MOVE_REPLACEMENT leaves both where they were, and
    // ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 the earlier file at the backup name
    // (without one, under a name nobody learns).
    if (::ReplaceFileW(targetPath.c_str(), replacementPath.c_str(), WidePath(backup).c_str(),
                       REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        result.State = TReplaced::Done;
        result.Backup = true;
        return result;
    }
    const DWORD error = ::GetLastError();
    result.Result = FileError(error);
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) result.State = TReplaced::EarlierAtBackup;
    return result;
}

TFileResult TWin32Platform::MoveFileNew(const std::string& source, const std::string& target) {
    if (!::MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return FileError(::GetLastError());
    return {};
}

bool TWin32Platform::RemoveFile(const char* fileName) { return ::DeleteFileA(fileName) != FALSE; }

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
