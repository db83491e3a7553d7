#include "SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "Exception.h"
#include "System.h"
#include "TextCase.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace pg {

namespace {

// Start of the last path component. Windows takes both slashes and the colon
// after a drive letter as separators; elsewhere they are ordinary characters
// of a name in the current directory, so splitting there still keeps a
// temporary file in the target's own directory.
size_t LastComponentStart(const std::string& path) {
    const size_t at = path.find_last_of("/\\:");
    return at == std::string::npos ? 0 : at + 1;
}

[[noreturn]] void CannotCreate(const std::string& fileName, const std::string& reason) {
    throw EFCreateError("Cannot create file \"" + fileName + "\". " + reason);
}

// A device or a pipe: something that exists and is no file of its own.
bool IsSpecialFile(const std::string& fileName) {
    struct stat st {};
    if (stat(fileName.c_str(), &st) != 0) return false;
    const auto type = st.st_mode & S_IFMT;
    return type != S_IFREG && type != S_IFDIR;
}

// Creates a new empty file that no one else had, in the directory of
// fileName, and returns its name. The exclusive creation is what makes the
// name ours, so a guessed name that is taken only costs another try.
std::string CreateTemporaryBeside(const std::string& fileName) {
    const std::string directory = fileName.substr(0, LastComponentStart(fileName));
    static uint32_t next = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 64; ++attempt) {
        char name[16];
        std::snprintf(name, sizeof name, "~pg%04X.tmp", static_cast<unsigned>(next++ & 0xFFFF));
        const std::string candidate = directory + name;
#ifdef _WIN32
        const int fd = _open(candidate.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            _close(fd);
            return candidate;
        }
#else
        const int fd = open(candidate.c_str(), O_CREAT | O_EXCL | O_RDWR, 0666);
        if (fd >= 0) {
            close(fd);
            return candidate;
        }
#endif
        if (errno != EEXIST) CannotCreate(fileName, std::strerror(errno));
    }
    CannotCreate(fileName, std::strerror(EEXIST));
}

}  // namespace

bool IsReservedDeviceName(const std::string& fileName) {
    std::string base = fileName.substr(LastComponentStart(fileName));
    // The device is found whatever follows the first dot, and Windows drops
    // the spaces before it ("nul .txt" is NUL too).
    base = UpperAscii(base.substr(0, base.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (base == device) return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

void WriteFileReplacing(const std::string& fileName, const std::function<void(TStream&)>& write) {
    if (IsReservedDeviceName(fileName)) CannotCreate(fileName, "The name belongs to a device");
    if (IsSpecialFile(fileName)) {
        TFileStream stream(fileName, fmCreate);
        write(stream);
        stream.Flush();
        return;
    }
    const std::string temporary = CreateTemporaryBeside(fileName);
    try {
        {
            TFileStream stream(temporary, fmOpenReadWrite);
            write(stream);
            stream.Commit();
            stream.Close();
        }
        if (!Platform().MoveFileReplacing(temporary, fileName))
            CannotCreate(fileName, "The new file could not be moved into its place");
    } catch (...) {
        Platform().RemoveFile(temporary);
        throw;
    }
}

}  // namespace pg
