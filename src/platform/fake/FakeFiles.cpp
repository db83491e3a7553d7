// The file calls of the fake backend: the real ones of the portable backend,
// recorded, with the failures a test asks for put in their place.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/FileErrors.h"
#include "platform/fake/FakePlatform.h"

namespace pg::fake {

namespace {

// Passes the steps of writing to the real file, with the failures the test
// asked for in the places where the system's would come: the step fails, or a
// write beyond the room left on the disk is cut short.
class TFakeOutputFile final : public TOutputFile {
public:
    TFakeOutputFile(std::unique_ptr<TOutputFile> file, TFakePlatform& system)
        : file_(std::move(file)), system_(system) {}
    int32_t Read(void* buffer, int32_t count) override { return file_->Read(buffer, count); }
    int32_t Write(const void* buffer, int32_t count) override {
        if (count <= 0) return 0;
        if (system_.FailingFileStep == TFakePlatform::TFileStep::Write) {
            NoteFailure(system_.FileFailure);
            return 0;
        }
        int64_t& room = system_.DiskRoom;
        const int32_t allowed = room >= 0 ? static_cast<int32_t>(std::min<int64_t>(count, room)) : count;
        const int32_t written = allowed > 0 ? file_->Write(buffer, allowed) : 0;
        if (room >= 0) room -= written;
        if (written != allowed)
            NoteFailure(file_->Failure());
        else if (written != count)
            NoteFailure(std::string());  // the disk is full, and the system says nothing
        return written;
    }
    int32_t Seek(int32_t offset, uint16_t origin) override { return file_->Seek(offset, origin); }
    void Commit() override {
        if (system_.FailingFileStep == TFakePlatform::TFileStep::Commit) Fail();
        Pass([this] { file_->Commit(); });
    }
    void Close() override {
        Pass([this] { file_->Close(); });
        if (system_.FailingFileStep == TFakePlatform::TFileStep::Close) Fail();
    }

protected:
    std::string DiskFullReason() const override { return TFakePlatform::DiskFullReason; }

private:
    [[noreturn]] void Fail() {
        NoteFailure(system_.FileFailure);
        throw EWriteError("Stream write error");
    }
    // A failure of the real file is this one's.
    template <typename TStep>
    void Pass(TStep step) {
        try {
            step();
        } catch (const EStreamError&) {
            NoteFailure(file_->Failure());
            throw;
        }
    }

    std::unique_ptr<TOutputFile> file_;
    TFakePlatform& system_;
};

}  // namespace

TFileInfo TFakePlatform::FileInfo(const std::string& fileName) {
    Log("FileInfo(" + fileName + ")");
    TFileInfo info = TPortablePlatform::FileInfo(fileName);
    if (ReadOnlyFiles.count(fileName) != 0) info.ReadOnly = true;
    return info;
}

std::unique_ptr<TOutputFile> TFakePlatform::CreateNewFile(const std::string& fileName, TFileResult& result) {
    Log("CreateNewFile(" + fileName + ")");
    std::unique_ptr<TOutputFile> file = TPortablePlatform::CreateNewFile(fileName, result);
    if (file == nullptr) return nullptr;
    return std::make_unique<TFakeOutputFile>(std::move(file), *this);
}

namespace {

// The next injected answer for moves to target, if any is left.
bool Injected(std::map<std::string, std::vector<TFileResult>>& results, const std::string& target,
              TFileResult& result) {
    const auto it = results.find(target);
    if (it == results.end() || it->second.empty()) return false;
    result = it->second.front();
    it->second.erase(it->second.begin());
    return true;
}

}  // namespace

TReplaceResult TFakePlatform::ReplaceFileA(const std::string& target, const std::string& replacement,
                                          const std::string& backup) {
    Log("ReplaceFileA(" + target + "," + replacement + "," + backup + ")");
    if (DuringMove) DuringMove();
    const auto injected = ReplaceResults.find(target);
    const bool told = injected != ReplaceResults.end() && !injected->second.empty();
    TReplaceResult result;
    if (told) {
        result = injected->second.front();
        injected->second.erase(injected->second.begin());
    }
    if (told && result.State == TReplaced::Unchanged) return result;
    if (TPortablePlatform::FileInfo(target).Kind == TFileInfo::TKind::Missing)
        return {TReplaced::Unchanged, false, {TFileResult::TKind::Missing, "The system cannot find the file specified."}};
    if (told && result.State == TReplaced::EarlierAtBackup) {
        if (std::rename(target.c_str(), backup.c_str()) != 0)
            return {TReplaced::Unchanged, false, {TFileResult::TKind::Failed, std::strerror(errno)}};
        return result;
    }
    // As Windows does it: the earlier file ends up under the backup name and
    // the new one under the target's. A second name for the earlier file
    // first, then the portable replace, which gives the new file the earlier
    // one's mode and owner and takes the target's name in one step.
    if (link(target.c_str(), backup.c_str()) != 0)
        return {TReplaced::Unchanged, false, {TFileResult::TKind::Failed, std::strerror(errno)}};
    TReplaceResult replaced = TPortablePlatform::ReplaceFileA(target, replacement, backup);
    if (replaced.State != TReplaced::Done) {
        unlink(backup.c_str());
        return replaced;
    }
    replaced.Backup = true;
    return replaced;
}

namespace {

// The system's words for the codes the tests give (FormatMessage).
std::string SystemWords(uint32_t code) {
    switch (code) {
        case kErrorAccessDenied: return "Access is denied.";
        case kErrorSharingViolation:
            return "The process cannot access the file because it is being used by another process.";
        case kErrorFileExists: return "The file exists.";
        case kErrorFileNotFound: return "The system cannot find the file specified.";
        default: return "System error " + std::to_string(code) + ".";
    }
}

}  // namespace

TFileResult TFakePlatform::MoveFileNew(const std::string& source, const std::string& target) {
    Log("MoveFileNew(" + source + "," + target + ")");
    if (DuringMove) DuringMove();
    TFileResult result;
    if (const auto errors = MoveErrors.find(target); errors != MoveErrors.end() && !errors->second.empty()) {
        const TSystemError error = errors->second.front();
        errors->second.erase(errors->second.begin());
        result.Kind = FileErrorKind(error.Code, [&] {
            Log("PendingDeletion(" + target + ")");
            return error.PendingDeletion;
        });
        result.Reason = SystemWords(error.Code);
        return result;
    }
    return Injected(MoveResults, target, result) ? result : TPortablePlatform::MoveFileNew(source, target);
}

bool TFakePlatform::RemoveFile(const char* fileName) {
    Log(std::string("RemoveFile(") + fileName + ")");
    return !FailRemovals && TPortablePlatform::RemoveFile(fileName);
}

void TFakePlatform::WatchInterrupts(bool (*handler)(bool final)) {
    Log("WatchInterrupts()");
    InterruptHandler = handler;
}

bool TFakePlatform::RaiseInterrupt(bool final) { return InterruptHandler != nullptr && InterruptHandler(final); }

}  // namespace pg::fake
