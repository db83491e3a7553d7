// Writing a file through a temporary one: a save that fails leaves the earlier
// file whole and no temporary file behind; names of Windows devices are
// refused; a made-up name never replaces a file; a busy move is tried again;
// read-only files, links, full disks and interrupts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/Graphics.h"
#include "platform/Interrupt.h"
#include "platform/SafeFile.h"
#include "platform/fake/FakePlatform.h"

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
    const TFileResult busy = Result(TFileResult::TKind::Busy, "The process cannot access the file.");
    fake.MoveResults[name] = {busy, busy, busy};
    Save(name, 0x11);
    EXPECT_EQ(Read(name), Bytes(300, 0x11));
    EXPECT_EQ(Sleeps(), (std::vector<std::string>{"Sleep(50)", "Sleep(100)", "Sleep(200)"}));
    EXPECT_EQ(Names(), std::set<std::string>{"shot.png"});
}

TEST_F(SafeFileSeamTest, MoveBusyForMoreThanASecondFailsWithTheEarlierFileWholeAndNoTemporaryFile) {
    const std::string name = File("shot.png");
    Write(name, {9, 8, 7});
    const std::string reason = "The process cannot access the file because it is being used by another process.";
    fake.MoveResults[name] = std::vector<TFileResult>(6, Result(TFileResult::TKind::Busy, reason));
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
    if (root) ASSERT_EQ(chown(name.c_str(), 4321, 4321), 0);
    Save(name);
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root) EXPECT_EQ(st.st_uid, 4321u) << "root may give the file to its owner";
    EXPECT_EQ(Read(name), Bytes(300, 0x5A));
}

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
    ForgetInterrupt();
}

}  // namespace
}  // namespace pg
