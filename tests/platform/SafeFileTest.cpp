// Writing a file through a temporary one: a save that fails leaves the earlier
// file whole and no temporary file behind; names of Windows devices are
// refused; a made-up name never replaces a file; a busy move is tried again;
// read-only files, links, full disks and interrupts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/Graphics.h"
#include "platform/Interrupt.h"
#include "platform/SafeFile.h"
#include "platform/fake/FakePlatform.h"
#include "support/CallLog.h"

namespace pg {
namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Passes the first `limit` bytes written on to the target, then takes no more,
// as a disk that fills up would.
class TFailingStream : public TStream {
public:
    TFailingStream(TStream& target, int32_t limit) : target_(target), left_(limit) {}
    int32_t Read(void* buffer, int32_t count) override { return target_.Read(buffer, count); }
    int32_t Write(const void* buffer, int32_t count) override {
        const int32_t n = target_.Write(buffer, std::min(count, left_));
        left_ -= n;
        return n;
    }
    int32_t Seek(int32_t offset, uint16_t origin) override { return target_.Seek(offset, origin); }

private:
    TStream& target_;
    int32_t left_;
};

class SafeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "pg_safe_XXXXXX";
        dir_ = mkdtemp(pattern.data());
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string File(const std::string& name) const { return dir_ + "/" + name; }
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename());
        return names;
    }
    static void Write(const std::string& name, const Bytes& bytes) {
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
    }
    static Bytes Read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void Picture(TBitmap& bitmap) {
        bitmap.SetPixelFormat(TPixelFormat::pf24bit);
        bitmap.SetSize(7, 5);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t i = 0; i < 21; ++i) bitmap.ScanLine(y)[i] = static_cast<uint8_t>(y * 21 + i);
    }

    std::string dir_;
};

TEST_F(SafeFileTest, ReplacesAnEarlierFileAndLeavesNothingElse) {
    const std::string name = File("shot.bmp");
    Write(name, Bytes(5000, 0xEE));
    TBitmap bitmap;
    Picture(bitmap);
    bitmap.SaveToFile(name);
    TMemoryStream expected;
    bitmap.SaveToStream(expected);
    EXPECT_EQ(Read(name), Bytes(expected.Memory(), expected.Memory() + expected.Size()));
    EXPECT_EQ(Names(), std::set<std::string>{"shot.bmp"});
}

// A BMP of 7 x 5 pixels at 24 bits is 54 header bytes and 5 rows of 24.
class SafeFileFailureTest : public SafeFileTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(SafeFileFailureTest, StreamFailingAfterNBytesKeepsTheEarlierFileByteForByte) {
    const std::string name = File("shot.bmp");
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r', 0, 0xFF};
    Write(name, earlier);
    TBitmap bitmap;
    Picture(bitmap);
    EXPECT_THROW(WriteFileReplacing(name,
                                    [&](TStream& stream) {
                                        TFailingStream failing(stream, GetParam());
                                        bitmap.SaveToStream(failing);
                                    }),
                 EWriteError);
    EXPECT_EQ(Read(name), earlier);
    EXPECT_EQ(Names(), std::set<std::string>{"shot.bmp"}) << "no temporary file is left";
}

TEST_P(SafeFileFailureTest, StreamFailingAfterNBytesLeavesNoNewFile) {
    TBitmap bitmap;
    Picture(bitmap);
    EXPECT_THROW(WriteFileReplacing(File("new.bmp"),
                                    [&](TStream& stream) {
                                        TFailingStream failing(stream, GetParam());
                                        bitmap.SaveToStream(failing);
                                    }),
                 EWriteError);
    EXPECT_TRUE(Names().empty());
}

INSTANTIATE_TEST_SUITE_P(Limits, SafeFileFailureTest, ::testing::Values(0, 1, 53, 54, 100, 173));

TEST_F(SafeFileTest, MoveThatFailsRemovesTheTemporaryFile) {
    // A directory cannot be replaced by a file: the move is refused.
    const std::string name = File("taken.bmp");
    fs::create_directory(name);
    Write(name + "/inside", {1, 2, 3});
    TBitmap bitmap;
    Picture(bitmap);
    try {
        bitmap.SaveToFile(name);
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + name + "\". ", 0), 0u) << e.what();
    }
    EXPECT_EQ(Names(), std::set<std::string>{"taken.bmp"});
    EXPECT_EQ(Read(name + "/inside"), (Bytes{1, 2, 3}));
}

struct TDeviceNameCase {
    const char* Name;
    bool Reserved;
};

void PrintTo(const TDeviceNameCase& c, std::ostream* os) { *os << c.Name; }

class DeviceNameTest : public ::testing::TestWithParam<TDeviceNameCase> {};

TEST_P(DeviceNameTest, LastComponentDecides) {
    EXPECT_EQ(IsReservedDeviceName(GetParam().Name), GetParam().Reserved) << GetParam().Name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, DeviceNameTest,
    ::testing::Values(TDeviceNameCase{"NUL", true}, TDeviceNameCase{"NUL.png", true},
                      TDeviceNameCase{"nul.txt.png", true}, TDeviceNameCase{"Com1.png", true},
                      TDeviceNameCase{"AUX", true}, TDeviceNameCase{"prn.bmp", true},
                      TDeviceNameCase{"con", true}, TDeviceNameCase{"lpt9.png", true},
                      TDeviceNameCase{"CONIN$.png", true}, TDeviceNameCase{"conout$", true},
                      TDeviceNameCase{"nul .png", true}, TDeviceNameCase{"C:\\shots\\NUL.png", true},
                      TDeviceNameCase{"shots/aux.png", true}, TDeviceNameCase{"C:com3.png", true},
                      TDeviceNameCase{"NULL.png", false}, TDeviceNameCase{"COM0.png", false},
                      TDeviceNameCase{"COM10.png", false}, TDeviceNameCase{"LPT.png", false},
                      TDeviceNameCase{"console.png", false}, TDeviceNameCase{"xnul.png", false},
                      TDeviceNameCase{"nul\\shot.png", false}, TDeviceNameCase{"con/shot.png", false},
                      TDeviceNameCase{".nul.png", false}, TDeviceNameCase{"", false}));

TEST_F(SafeFileTest, DeviceNameIsRefusedAsAFileThatCannotBeCreated) {
    TBitmap bitmap;
    Picture(bitmap);
    for (const char* device : {"NUL.png", "COM1.bmp", "aux.png", "nul.txt.png"}) {
        const std::string name = File(device);
        try {
            bitmap.SaveToFile(name);
            ADD_FAILURE() << device << ": no error";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + name + "\". ", 0), 0u) << e.what();
        }
    }
    EXPECT_TRUE(Names().empty());
}

}  // namespace
}  // namespace pg

namespace pg {
namespace {

// The writer over the fake backend: the real file system in a directory of
// the test's own, with failures put in where the system's would come.
class SafeFileSeamTest : public SafeFileTest {
protected:
    static void Save(const std::string& name, uint8_t fill = 0x5A, TExistingFile existing = TExistingFile::Replace,
                     std::string* written = nullptr) {
        const std::string result = WriteFileReplacing(
            name, [fill](TStream& stream) { stream.WriteBuffer(Bytes(300, fill).data(), 300); }, existing);
        if (written != nullptr) *written = result;
    }
    std::vector<std::string> Sleeps() const {
        std::vector<std::string> sleeps;
        for (const std::string& call : fake.Calls)
            if (call.rfind("Sleep(", 0) == 0) sleeps.push_back(call);
        return sleeps;
    }
    static TFileResult Result(TFileResult::TKind kind, const std::string& reason) { return {kind, reason}; }
    // The interrupt service is process-wide: what a test raised is forgotten after it.
    void TearDown() override {
        ForgetInterrupt();
        SafeFileTest::TearDown();
    }

    fake::TFakeDesktopScope desktop;
    fake::TFakePlatform& fake = desktop.platform;
};

struct TNumberedCase {
    const char* Name;
    int Number;
    const char* Expected;
};

TEST(NumberedNameTest, NumberGoesBeforeTheExtensionOfTheLastComponent) {
    const TNumberedCase cases[] = {
        {"20240131_134502123.png", 1, "20240131_134502123.png"},
        {"20240131_134502123.png", 2, "20240131_134502123_2.png"},
        {"c:\\shots\\a.bmp", 12, "c:\\shots\\a_12.bmp"},
        {"a.b.png", 3, "a.b_3.png"},
        {"shot", 2, "shot_2"},
        {"dir.x\\shot", 2, "dir.x\\shot_2"},
        {"dir.x/shot", 2, "dir.x/shot_2"},
    };
    for (const TNumberedCase& c : cases) EXPECT_EQ(NumberedName(c.Name, c.Number), c.Expected) << c.Name;
}

TEST_F(SafeFileSeamTest, KeptNameTakesTheNextFreeNumberAndLeavesEarlierFilesAlone) {
    const std::string name = File("20240131_134502123.png");
    Write(name, {1});
    Write(File("20240131_134502123_2.png"), {2});
    EXPECT_EQ(FirstFreeName(name), File("20240131_134502123_3.png"));
    std::string written;
    Save(name, 0x33, TExistingFile::Keep, &written);
    EXPECT_EQ(written, File("20240131_134502123_3.png"));
    EXPECT_EQ(Read(name), Bytes{1});
    EXPECT_EQ(Read(File("20240131_134502123_2.png")), Bytes{2});
    EXPECT_EQ(Read(written), Bytes(300, 0x33));
    EXPECT_EQ(Names().size(), 3u) << "no temporary file is left";
}

TEST_F(SafeFileSeamTest, KeptNameTakenByAnotherProgramAtTheMoveGoesOnToTheNextNumber) {
    // Another run took the announced name between the check and the move.
    const std::string name = File("x.png");
    fake.MoveResults[name] = {Result(TFileResult::TKind::Exists, "The file exists.")};
    std::string written;
    Save(name, 0x44, TExistingFile::Keep, &written);
    EXPECT_EQ(written, File("x_2.png"));
    EXPECT_EQ(Names(), std::set<std::string>{"x_2.png"});
}

TEST_F(SafeFileSeamTest, BusyMoveIsTriedAgainWithGrowingPauses) {
    const std::string name = File("shot.png");
    Write(name, {9});
    const TReplaceResult busy = {TReplaced::Unchanged, false,
                                 Result(TFileResult::TKind::Busy, "The process cannot access the file.")};
    fake.ReplaceResults[name] = {busy, busy, busy};
    Save(name, 0x11);
    EXPECT_EQ(Read(name), Bytes(300, 0x11));
    EXPECT_EQ(Sleeps(), (std::vector<std::string>{"Sleep(50)", "Sleep(100)", "Sleep(200)"}));
    EXPECT_EQ(Names(), std::set<std::string>{"shot.png"});
}

TEST_F(SafeFileSeamTest, MoveBusyForMoreThanASecondFailsWithTheEarlierFileWholeAndNoTemporaryFile) {
    const std::string name = File("shot.png");
    Write(name, {9, 8, 7});
    const std::string reason = "The process cannot access the file because it is being used by another process.";
    fake.ReplaceResults[name] =
        std::vector<TReplaceResult>(6, {TReplaced::Unchanged, false, Result(TFileResult::TKind::Busy, reason)});
    try {
        Save(name);
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + name + "\". " + reason);
    }
    EXPECT_EQ(fake.SleptMilliseconds, 1050u);
    EXPECT_EQ(Read(name), (Bytes{9, 8, 7}));
    EXPECT_EQ(Names(), std::set<std::string>{"shot.png"});
}

TEST_F(SafeFileSeamTest, EveryFailureNamesTheFileAndTheSystemsReason) {
    const std::string name = File("a*b.png");
    const std::string reason = "The filename, directory name, or volume label syntax is incorrect.";
    fake.MoveResults[name] = {Result(TFileResult::TKind::Failed, reason)};
    try {
        Save(name);
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + name + "\". " + reason);
    }
    EXPECT_EQ(fake.SleptMilliseconds, 0u) << "only a busy file is waited for";
    EXPECT_TRUE(Names().empty());
}

TEST_F(SafeFileSeamTest, FullDiskNamesTheFileAndTheReasonAndKeepsTheEarlierFile) {
    const std::string name = File("shot.png");
    Write(name, {1, 2});
    fake.DiskRoom = 100;
    try {
        Save(name);
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(),
                  "Cannot create file \"" + name + "\". " + fake::TFakePlatform::DiskFullReason);
    }
    EXPECT_EQ(Read(name), (Bytes{1, 2}));
    EXPECT_EQ(Names(), std::set<std::string>{"shot.png"});
}

TEST_F(SafeFileSeamTest, ReadOnlyFileIsRefusedBeforeAnythingIsWritten) {
    // Windows: a file with FILE_ATTRIBUTE_READONLY. The move would replace it.
    const std::string name = File("shot.png");
    Write(name, {4});
    fake.ReadOnlyFiles.insert(name);
    try {
        Save(name);
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + name + "\". The file is read-only.");
    }
    EXPECT_EQ(Read(name), Bytes{4});
    for (const std::string& call : fake.Calls) EXPECT_EQ(call.rfind("CreateNewFile(", 0), std::string::npos) << call;
}

TEST_F(SafeFileSeamTest, SymbolicLinkIsWrittenThroughToItsTarget) {
    fs::create_directory(File("real"));
    const std::string target = File("real/shot.png");
    Write(target, {1});
    fs::create_symlink(target, File("link.png"));
    Save(File("link.png"), 0x77);
    EXPECT_TRUE(fs::is_symlink(File("link.png")));
    EXPECT_EQ(Read(target), Bytes(300, 0x77));
    EXPECT_EQ(Names(), (std::set<std::string>{"link.png", "real"}));
    EXPECT_EQ(std::set<std::string>{"shot.png"}, [&] {
        std::set<std::string> inside;
        for (const auto& entry : fs::directory_iterator(File("real"))) inside.insert(entry.path().filename());
        return inside;
    }()) << "the temporary file was made beside the target";
}

TEST_F(SafeFileSeamTest, ReplacedFileKeepsItsModeAndOwner) {
    const std::string name = File("private.png");
    Write(name, {1});
    fs::permissions(name, fs::perms::owner_read | fs::perms::owner_write);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(name.c_str(), 4321, 4321), 0);
    }
    Save(name);
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(st.st_uid, 4321u) << "root may give the file to its owner";
    }
    EXPECT_EQ(Read(name), Bytes(300, 0x5A));
}

// Replacing a file moves the earlier one to a backup name beside it
// (ReplaceFileW with lpBackupFileName), then the new one into its place. Its
// documentation tells where each file is after each error; every case here
// is one such state, put on the disk by the fake, and what the writer does
// about it: the call sequence (T the target, N the temporary file, B the
// backup name) and the files left. No picture may be lost: the earlier one
// goes back, or the new one takes the name, or both keep names of their own
// and the error says them. Only files this run made are removed.
struct TReplaceCase {
    const char* Name;
    std::vector<TReplaceResult> Replaces;  // ReplaceFile's answers, in turn
    std::vector<TFileResult> Moves;        // the answers of moves to T, in turn; then real ones
    bool TargetGoesAway = false;           // the earlier file is removed while the new one is written
    bool RemovalsFail = false;             // every RemoveFile fails
    std::vector<std::string> Calls;        // ReplaceFileA, MoveFileNew and RemoveFile, T/N/B for the names
    const char* Error;                     // the end of the error's message; null: no error
    std::map<std::string, std::string> Files;  // T, N, B -> "new" or "earlier"; names not listed are gone
    bool KeptEarlier = false;              // the earlier file's name is reported
};

void PrintTo(const TReplaceCase& c, std::ostream* os) { *os << c.Name; }

const TFileResult kBusy{TFileResult::TKind::Busy, "The process cannot access the file."};
const TFileResult kDenied{TFileResult::TKind::Failed, "Access is denied."};

class ReplaceStatesTest : public SafeFileSeamTest, public ::testing::WithParamInterface<TReplaceCase> {
protected:
    // The call with the real names of the temporary file and the backup put back as N and B.
    std::string Abstract(std::string call, const std::string& target, const std::string& temporary,
                         const std::string& backup) const {
        for (const auto& [real, token] : {std::pair{temporary, "N"}, std::pair{backup, "B"}, std::pair{target, "T"}})
            for (size_t at = call.find(real); !real.empty() && at != std::string::npos; at = call.find(real))
                call.replace(at, real.size(), token);
        return call;
    }
    static std::string Content(const Bytes& bytes) {
        return bytes == Bytes(300, 0x5A) ? "new" : bytes == Bytes{'o', 'l', 'd'} ? "earlier" : "other";
    }
};

TEST_P(ReplaceStatesTest, NoPictureIsLostAndOnlyOwnFilesAreRemoved) {
    const TReplaceCase& c = GetParam();
    const std::string target = File("shot.png");
    Write(target, {'o', 'l', 'd'});
    fake.ReplaceResults[target] = c.Replaces;
    fake.MoveResults[target] = c.Moves;
    fake.FailRemovals = c.RemovalsFail;
    std::string error, keptEarlier;
    try {
        WriteFileReplacing(
            target,
            [&](TStream& stream) {
                stream.WriteBuffer(Bytes(300, 0x5A).data(), 300);
                if (c.TargetGoesAway) fs::remove(target);
            },
            TExistingFile::Replace, &keptEarlier);
    } catch (const EFCreateError& e) {
        error = e.Message();
    }

    std::string temporary, backup;
    for (const std::string& call : fake.Calls) {
        if (call.rfind("CreateNewFile(", 0) == 0) temporary = call.substr(14, call.size() - 15);
        if (call.rfind("ReplaceFileA(", 0) == 0) backup = call.substr(call.rfind(',') + 1, call.size() - call.rfind(',') - 2);
    }
    std::vector<std::string> calls;
    for (const std::string& call : support::CallsNamed(fake.Calls, {"ReplaceFileA", "MoveFileNew", "RemoveFile"},
                                                       support::TCallForm::WholeCall))
        calls.push_back(Abstract(call, target, temporary, backup));
    EXPECT_EQ(calls, c.Calls);

    if (c.Error == nullptr) {
        EXPECT_EQ(error, "");
    } else {
        EXPECT_EQ(error.rfind("Cannot create file \"" + target + "\". ", 0), 0u) << error;
        const std::string said = Abstract(error, target, temporary, backup);
        EXPECT_TRUE(said.ends_with(c.Error)) << said;
    }
    std::map<std::string, std::string> files;
    for (const std::string& name : Names()) {
        const std::string full = File(name);
        files[full == target ? "T" : full == temporary ? "N" : full == backup ? "B" : name] = Content(Read(full));
    }
    EXPECT_EQ(files, c.Files);
    EXPECT_EQ(keptEarlier.empty(), !c.KeptEarlier) << keptEarlier;
    if (c.KeptEarlier) {
        EXPECT_EQ(keptEarlier, backup);
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, ReplaceStatesTest,
    ::testing::Values(
        TReplaceCase{"Replaced", {}, {}, false, false,
                     {"ReplaceFileA(T,N,B)", "RemoveFile(B)"}, nullptr, {{"T", "new"}}},
        // ERROR_UNABLE_TO_REMOVE_REPLACED: both keep their names; another program
        // held the earlier file for a moment.
        TReplaceCase{"UnableToRemoveReplacedForAMoment",
                     {{TReplaced::Unchanged, false, kBusy}}, {}, false, false,
                     {"ReplaceFileA(T,N,B)", "ReplaceFileA(T,N,B)", "RemoveFile(B)"}, nullptr, {{"T", "new"}}},
        TReplaceCase{"UnableToRemoveReplacedForLong",
                     std::vector<TReplaceResult>(6, {TReplaced::Unchanged, false, kBusy}), {}, false, false,
                     {"ReplaceFileA(T,N,B)", "ReplaceFileA(T,N,B)", "ReplaceFileA(T,N,B)", "ReplaceFileA(T,N,B)",
                      "ReplaceFileA(T,N,B)", "ReplaceFileA(T,N,B)", "RemoveFile(N)"},
                     "The process cannot access the file.", {{"T", "earlier"}}},
        // ERROR_UNABLE_TO_MOVE_REPLACEMENT with a backup name: both keep their names.
        TReplaceCase{"UnableToMoveReplacement",
                     std::vector<TReplaceResult>(6, {TReplaced::Unchanged, false,
                                                     {TFileResult::TKind::Busy, "Unable to move the replacement file."}}),
                     {}, false, false,
                     {"ReplaceFileA(T,N,B)", "ReplaceFileA(T,N,B)", "ReplaceFileA(T,N,B)", "ReplaceFileA(T,N,B)",
                      "ReplaceFileA(T,N,B)", "ReplaceFileA(T,N,B)", "RemoveFile(N)"},
                     "Unable to move the replacement file.", {{"T", "earlier"}}},
        // Any other error: both keep their names, and there is no backup.
        TReplaceCase{"OtherError", {{TReplaced::Unchanged, false, {TFileResult::TKind::Failed, "The parameter is incorrect."}}},
                     {}, false, false, {"ReplaceFileA(T,N,B)", "RemoveFile(N)"}, "The parameter is incorrect.",
                     {{"T", "earlier"}}},
        // ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: the earlier file is at B, the new one still at N.
        TReplaceCase{"UnableToMoveReplacement2NewFileTakesTheName",
                     {{TReplaced::EarlierAtBackup, false, kBusy}}, {}, false, false,
                     {"ReplaceFileA(T,N,B)", "MoveFileNew(N,T)", "RemoveFile(B)"}, nullptr, {{"T", "new"}}},
        TReplaceCase{"UnableToMoveReplacement2EarlierFileGoesBack",
                     {{TReplaced::EarlierAtBackup, false, kBusy}}, {kDenied}, false, false,
                     {"ReplaceFileA(T,N,B)", "MoveFileNew(N,T)", "MoveFileNew(B,T)", "RemoveFile(N)"},
                     "Access is denied.", {{"T", "earlier"}}},
        TReplaceCase{"UnableToMoveReplacement2NeitherTakesTheName",
                     {{TReplaced::EarlierAtBackup, false, kBusy}}, {kDenied, kDenied}, false, false,
                     {"ReplaceFileA(T,N,B)", "MoveFileNew(N,T)", "MoveFileNew(B,T)"},
                     "Access is denied. The earlier file is kept as \"B\" and the new picture as \"N\".",
                     {{"B", "earlier"}, {"N", "new"}}},
        // The earlier file went away before the replace: the name is free.
        TReplaceCase{"TargetGoneMeanwhile", {}, {}, true, false, {"ReplaceFileA(T,N,B)", "MoveFileNew(N,T)"}, nullptr,
                     {{"T", "new"}}},
        // Replaced, but another program opened the earlier file at its backup
        // name: it stays there, and its name is told.
        TReplaceCase{"ReplacedEarlierFileHeld", {}, {}, false, true,
                     {"ReplaceFileA(T,N,B)", "RemoveFile(B)", "RemoveFile(B)", "RemoveFile(B)", "RemoveFile(B)",
                      "RemoveFile(B)", "RemoveFile(B)"},
                     nullptr, {{"T", "new"}, {"B", "earlier"}}, true}),
    [](const ::testing::TestParamInfo<TReplaceCase>& info) { return std::string(info.param.Name); });

TEST_F(SafeFileSeamTest, InterruptDuringTheWriteRemovesTheTemporaryFile) {
    WatchInterrupts();
    const std::string name = File("shot.png");
    Write(name, {3, 3});
    bool goesOn = true;
    std::set<std::string> namesAfterInterrupt;
    EXPECT_THROW(WriteFileReplacing(name,
                                    [&](TStream& stream) {
                                        stream.WriteBuffer(Bytes(100, 1).data(), 100);
                                        goesOn = fake.RaiseInterrupt(false);
                                        namesAfterInterrupt = Names();
                                        // The system ends the process here; a test goes on, and
                                        // the move of the removed file fails.
                                    }),
                 EFCreateError);
    EXPECT_FALSE(goesOn);
    EXPECT_EQ(namesAfterInterrupt, std::set<std::string>{"shot.png"});
    EXPECT_EQ(Read(name), (Bytes{3, 3}));
}

TEST_F(SafeFileSeamTest, DeferredInterruptLetsTheWriteFinish) {
    WatchInterrupts();
    const std::string name = File("shot.png");
    bool goesOn = false;
    {
        const TDeferInterrupts deferred;
        WriteFileReplacing(name, [&](TStream& stream) {
            stream.WriteBuffer(Bytes(100, 1).data(), 50);
            goesOn = fake.RaiseInterrupt(false);
            stream.WriteBuffer(Bytes(100, 1).data(), 50);
        });
    }
    EXPECT_TRUE(goesOn);
    EXPECT_TRUE(InterruptRequested()) << "the caller stops at its next boundary";
    EXPECT_EQ(Read(name), Bytes(100, 1));
    EXPECT_EQ(Names(), std::set<std::string>{"shot.png"});
}

TEST_F(SafeFileSeamTest, ClosedConsoleWaitsForADeferredWriteABoundedTimeThenRemovesItsFile) {
    // Windows ends the process a few seconds after CTRL_CLOSE_EVENT whatever
    // the handler answers; here the write never finishes in that time.
    WatchInterrupts();
    const std::string name = File("shot.png");
    bool goesOn = true;
    std::set<std::string> namesAfterInterrupt;
    {
        const TDeferInterrupts deferred;
        EXPECT_THROW(WriteFileReplacing(name,
                                        [&](TStream&) {
                                            goesOn = fake.RaiseInterrupt(true);
                                            namesAfterInterrupt = Names();
                                        }),
                     EFCreateError);
    }
    EXPECT_FALSE(goesOn);
    EXPECT_EQ(fake.SleptMilliseconds, 4000u);
    EXPECT_TRUE(namesAfterInterrupt.empty());
}

// Once the picture is whole in the temporary file, its move is the step that
// gives the name the new picture: an interrupt then waits for it, so the
// name never loses the earlier file without getting the new one, and the
// temporary file is never removed while it is the only copy.
TEST_F(SafeFileSeamTest, InterruptDuringTheMoveLetsItFinish) {
    WatchInterrupts();
    ForgetInterrupt();
    for (const TExistingFile existing : {TExistingFile::Replace, TExistingFile::Keep}) {
        SCOPED_TRACE(existing == TExistingFile::Replace ? "replace" : "keep");
        const std::string name = File(existing == TExistingFile::Replace ? "given.png" : "20240131_134502123.png");
        Write(name, {3, 3});
        bool goesOn = false;
        fake.DuringMove = [&] { goesOn = fake.RaiseInterrupt(false); };
        std::string written;
        Save(name, 0x5A, existing, &written);
        EXPECT_TRUE(goesOn) << "the run goes on and ends as it would have";
        EXPECT_TRUE(InterruptRequested());
        EXPECT_EQ(Read(written), Bytes(300, 0x5A));
        ForgetInterrupt();
    }
    EXPECT_EQ(Names(), (std::set<std::string>{"given.png", "20240131_134502123.png", "20240131_134502123_2.png"}));
}

// A closed console ends the process a few seconds after the handler was
// called, whatever it answers; the handler waits (bounded) for the move and
// does not remove the temporary file under it, which by then is the picture.
TEST_F(SafeFileSeamTest, ClosedConsoleDuringTheMoveDoesNotRemoveThePicture) {
    WatchInterrupts();
    const std::string name = File("shot.png");
    bool goesOn = true;
    std::set<std::string> namesDuringMove;
    fake.DuringMove = [&] {
        goesOn = fake.RaiseInterrupt(true);
        namesDuringMove = Names();
    };
    Save(name);
    EXPECT_FALSE(goesOn);
    ASSERT_EQ(namesDuringMove.size(), 1u);
    EXPECT_EQ(namesDuringMove.begin()->rfind("~pg", 0), 0u) << "the temporary file is left to the move";
    EXPECT_EQ(Read(name), Bytes(300, 0x5A));
}

}  // namespace
}  // namespace pg
