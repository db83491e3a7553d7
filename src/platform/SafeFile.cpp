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

// The next name of our own pattern in the directory: "~pg" and four hex
// digits, then the extension. Each call gives another one.
std::string NextOwnName(const std::string& directory, const char* extension) {
    static uint32_t next = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    char name[16];
    std::snprintf(name, sizeof name, "~pg%04X.%s", static_cast<unsigned>(next++ & 0xFFFF), extension);
    return directory + name;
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
    TFileResult result;
    for (int attempt = 0; attempt < 64; ++attempt) {
        temporary = NextOwnName(directory, "tmp");
        std::unique_ptr<TOutputFile> file = Platform().CreateNewFile(temporary, result);
        if (file != nullptr) return file;
        if (result.Kind != TFileResult::TKind::Exists) break;
    }
    CannotCreate(reportedName, result.Reason);
}

// A name beside the target that names nothing now, for the earlier file while
// the new one takes its place. Nothing is made under it here: only the
// replace puts the earlier file there. Empty when every name tried is taken.
std::string FreeBackupName(const std::string& target) {
    const std::string directory = target.substr(0, LastComponentStart(target));
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string name = NextOwnName(directory, "bak");
        if (Platform().FileInfo(name).Kind == TFileInfo::TKind::Missing) return name;
    }
    return std::string();
}

// An antivirus or an indexer that has just opened the new file (or holds the
// earlier one) holds up a move for a moment: it is tried again after growing
// pauses, about a second in all, before it counts as failed.
constexpr uint32_t kPauses[] = {50, 100, 200, 300, 400};

bool Busy(const TFileResult& result) { return result.Kind == TFileResult::TKind::Busy; }
bool Busy(const TReplaceResult& result) {
    return result.State == TReplaced::Unchanged && result.Result.Kind == TFileResult::TKind::Busy;
}

template <typename TCall>
auto WithRetries(TCall call) {
    auto result = call();
    for (uint32_t pause : kPauses) {
        if (!Busy(result)) break;
        Platform().Sleep(pause);
        result = call();
    }
    return result;
}

// Moves a file to a name that must be free, trying again while the file is busy.
TFileResult MoveToNewName(const std::string& from, const std::string& to) {
    return WithRetries([&] { return Platform().MoveFileNew(from, to); });
}

// How far the numbered names go before a made-up name counts as taken.
constexpr int kMostNumbers = 9999;

// The temporary file is moved to the first of the numbered names that is free
// at the moment of the move; returns the name it took.
std::string MoveToFreeName(const std::string& temporary, const std::string& fileName) {
    TFileResult result;
    for (int number = 1; number <= kMostNumbers; ++number) {
        const std::string name = NumberedName(fileName, number);
        result = MoveToNewName(temporary, name);
        if (result.Ok()) return name;
        if (result.Kind != TFileResult::TKind::Exists) CannotCreate(name, result.Reason);
    }
    CannotCreate(NumberedName(fileName, kMostNumbers), result.Reason);
}

// The earlier file, replaced, is not wanted any more under its backup name.
// Returns that name when it cannot be removed (another program opened it
// meanwhile), so that the caller can say where it is; else empty.
std::string RemoveReplaced(const std::string& backup) {
    TPlatform& system = Platform();
    if (system.RemoveFile(backup.c_str())) return std::string();
    for (uint32_t pause : kPauses) {
        system.Sleep(pause);
        if (system.RemoveFile(backup.c_str())) return std::string();
    }
    return backup;
}

// What is left of a file being put in place when the temporary file has
// become the only copy of the new picture: the caller must not remove it.
struct TPlacement {
    bool TemporaryKept = false;
    std::string KeptEarlier;  // the earlier file's name when it could not be removed
};

// Puts the written temporary file in the place of the file target, which
// exists. The earlier file first goes to a backup name beside it, so that
// nothing is lost whichever step fails, as ReplaceFile's documentation tells
// where each file is after each error: the earlier file is put back (and the
// error raised), or the new picture takes the name and the backup is
// removed; when neither can have the name, both keep names of their own,
// which the error gives. No interrupt ends the process in the middle of this.
void ReplaceEarlierFile(const std::string& temporary, const std::string& target, const std::string& fileName,
                        TPlacement& placement) {
    TPlatform& system = Platform();
    const TReplaceUnderWay underWay;
    if (!underWay.Allowed()) CannotCreate(fileName, "The run was interrupted.");
    const std::string backup = FreeBackupName(target);
    if (backup.empty()) CannotCreate(fileName, "No free name for the earlier file beside it.");
    const TReplaceResult replaced = WithRetries([&] { return system.ReplaceFileA(target, temporary, backup); });
    if (replaced.State == TReplaced::Unchanged) {
        if (replaced.Result.Kind != TFileResult::TKind::Missing) CannotCreate(fileName, replaced.Result.Reason);
        // The earlier file went away meanwhile: the name is free for the new one.
        const TFileResult moved = MoveToNewName(temporary, target);
        if (!moved.Ok()) CannotCreate(fileName, moved.Reason);
        return;
    }
    if (replaced.State == TReplaced::EarlierAtBackup) {
        // The target's name is free: the new picture takes it now, or else
        // the earlier file goes back to it.
        const TFileResult moved = MoveToNewName(temporary, target);
        if (!moved.Ok()) {
            const TFileResult back = MoveToNewName(backup, target);
            if (back.Ok()) CannotCreate(fileName, moved.Reason);
            placement.TemporaryKept = true;
            CannotCreate(fileName, moved.Reason + " The earlier file is kept as \"" + backup +
                                       "\" and the new picture as \"" + temporary + "\".");
        }
    } else if (!replaced.Backup) {
        return;
    }
    placement.KeptEarlier = RemoveReplaced(backup);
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
    if (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0) return false;
    // The number is a digit 1 to 9, or one of the superscript digits of
    // Latin-1, which Windows takes for digits there too ("COM¹"); the name is
    // in the ANSI code page, so the superscripts are looked for in UTF-8.
    const std::string number = Platform().AnsiToUtf8(base.substr(3));
    if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
    return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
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
                               TExistingFile existing, std::string* keptEarlier) {
    if (keptEarlier != nullptr) keptEarlier->clear();
    if (IsReservedDeviceName(fileName)) CannotCreate(fileName, "The name belongs to a device.");
    TPlatform& system = Platform();
    std::string target = fileName;
    bool earlierFile = false;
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
        earlierFile = info.Kind == TFileInfo::TKind::File;
    }

    std::string temporary;
    std::unique_ptr<TOutputFile> file = CreateTemporaryBeside(target, fileName, temporary);
    std::optional<TRemoveOnInterrupt> removeOnInterrupt(std::in_place, temporary);
    TPlacement placement;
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
        if (!earlierFile) {
            // A new name; should another program take it meanwhile, the file
            // it made is replaced as the earlier one would have been.
            const TFileResult moved = MoveToNewName(temporary, target);
            if (moved.Ok()) return fileName;
            if (moved.Kind != TFileResult::TKind::Exists) CannotCreate(fileName, moved.Reason);
        }
        ReplaceEarlierFile(temporary, target, fileName, placement);
        if (keptEarlier != nullptr) *keptEarlier = placement.KeptEarlier;
        return fileName;
    } catch (...) {
        file.reset();
        if (!placement.TemporaryKept) system.RemoveFile(temporary.c_str());
        throw;
    }
}

}  // namespace pg
