// Writing a file through a temporary one: a save that fails leaves the earlier
// file whole and no temporary file behind; names of Windows devices are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/Graphics.h"
#include "platform/SafeFile.h"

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
