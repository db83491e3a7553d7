#include "SafeFile.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "Exception.h"
#include "Interrupt.h"
#include "System.h"
#include "TextCase.h"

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

// Runs steps, which write file; a failure of the file itself (a full disk) is
// told with the name and the system's reason, while one of write's own
// passes as it is.
template <typename TSteps>
void WriteTelling(TOutputFile& file, const std::string& fileName, TSteps steps) {
    try {
        steps();
    } catch (const EStreamError&) {
        if (!file.Failure().empty()) CannotCreate(fileName, file.Failure());
        throw;
    }
}

// Creates a new empty file that no one else had, in the directory of
// fileName. The exclusive creation is what makes the name ours, so a guessed
// name that is taken only costs another try.
std::unique_ptr<TOutputFile> CreateTemporaryBeside(const std::string& fileName, const std::string& reportedName,
                                                   std::string& temporary) {
    const std::string directory = fileName.substr(0, LastComponentStart(fileName));
    static uint32_t next = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    TFileResult result;
    for (int attempt = 0; attempt < 64; ++attempt) {
        char name[16];
        std::snprintf(name, sizeof name, "~pg%04X.tmp", static_cast<unsigned>(next++ & 0xFFFF));
        temporary = directory + name;
        std::unique_ptr<TOutputFile> file = Platform().CreateNewFile(temporary, result);
        if (file != nullptr) return file;
        if (result.Kind != TFileResult::TKind::Exists) break;
    }
    CannotCreate(reportedName, result.Reason);
}

// An antivirus or an indexer that has just opened the new file holds up its
// move for a moment: it is tried again after growing pauses, about a second
// in all, before the move counts as failed.
template <typename TMove>
TFileResult MoveWithRetries(TMove move) {
    static constexpr uint32_t kPauses[] = {50, 100, 200, 300, 400};
    TFileResult result = move();
    for (uint32_t pause : kPauses) {
        if (result.Kind != TFileResult::TKind::Busy) break;
        Platform().Sleep(pause);
        result = move();
    }
    return result;
}

// How far the numbered names go before a made-up name counts as taken.
constexpr int kMostNumbers = 9999;

// The temporary file is moved to the first of the numbered names that is free
// at the moment of the move; returns the name it took.
std::string MoveToFreeName(const std::string& temporary, const std::string& fileName) {
    TFileResult result;
    for (int number = 1; number <= kMostNumbers; ++number) {
        const std::string name = NumberedName(fileName, number);
        result = MoveWithRetries([&] { return Platform().MoveFileNew(temporary, name); });
        if (result.Ok()) return name;
        if (result.Kind != TFileResult::TKind::Exists) CannotCreate(name, result.Reason);
    }
    CannotCreate(NumberedName(fileName, kMostNumbers), result.Reason);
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

std::string NumberedName(const std::string& fileName, int number) {
    if (number <= 1) return fileName;
    const size_t start = LastComponentStart(fileName);
    size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || dot <= start) dot = fileName.size();
    return fileName.substr(0, dot) + "_" + std::to_string(number) + fileName.substr(dot);
}

std::string FirstFreeName(const std::string& fileName) {
    for (int number = 1; number < kMostNumbers; ++number) {
        const std::string name = NumberedName(fileName, number);
        if (Platform().FileInfo(name).Kind == TFileInfo::TKind::Missing) return name;
    }
    return NumberedName(fileName, kMostNumbers);
}

std::string WriteFileReplacing(const std::string& fileName, const std::function<void(TStream&)>& write,
                               TExistingFile existing) {
    if (IsReservedDeviceName(fileName)) CannotCreate(fileName, "The name belongs to a device.");
    TPlatform& system = Platform();
    std::string target = fileName;
    if (existing == TExistingFile::Replace) {
        const TFileInfo info = system.FileInfo(fileName);
        if (info.Kind == TFileInfo::TKind::Other) {
            TFileStream stream(fileName, fmCreate);
            WriteTelling(stream, fileName, [&] {
                write(stream);
                stream.Flush();
            });
            return fileName;
        }
        if (info.Kind == TFileInfo::TKind::Directory) CannotCreate(fileName, "The name belongs to a directory.");
        if (info.ReadOnly) CannotCreate(fileName, "The file is read-only.");
        // The link stays a link, and what it points to gets the picture.
        if (!info.LinkTarget.empty()) target = info.LinkTarget;
    }

    std::string temporary;
    std::unique_ptr<TOutputFile> file = CreateTemporaryBeside(target, fileName, temporary);
    std::optional<TRemoveOnInterrupt> removeOnInterrupt(std::in_place, temporary);
    try {
        WriteTelling(*file, fileName, [&] {
            write(*file);
            file->Commit();
            file->Close();
        });
        file.reset();
        // The picture is whole on the disk: an interrupt from here on waits
        // for the move, which gives the name the whole picture or leaves the
        // earlier file as it was, and the run then ends as it would have.
        // Ending it in the middle could leave the temporary file the only copy.
        const TDeferInterrupts moving;
        removeOnInterrupt.reset();
        if (existing == TExistingFile::Keep) return MoveToFreeName(temporary, fileName);
        const TFileResult moved = MoveWithRetries([&] { return system.MoveFileReplacing(temporary, target); });
        if (!moved.Ok()) CannotCreate(fileName, moved.Reason);
        return fileName;
    } catch (...) {
        file.reset();
        system.RemoveFile(temporary.c_str());
        throw;
    }
}

}  // namespace pg
