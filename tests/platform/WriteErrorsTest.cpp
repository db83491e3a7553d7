// Every way writing a file can fail is told with the file's name and what
// happened: the system's reason, or that the disk is full where a write only
// came short (Windows may report a full disk so, with no error code). The
// fake backend puts each failure where the system's would come; the earlier
// file stays whole and no temporary file is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/Graphics.h"
#include "platform/fake/FakePlatform.h"
#include "support/TempDir.h"

namespace pg {
namespace {

using Bytes = std::vector<uint8_t>;
using TStep = fake::TFakePlatform::TFileStep;

struct TWriteError {
    const char* Name;
    int64_t DiskRoom;  // -1: no limit
    TStep Step;        // the step that fails, with Reason as the system's words
    std::string Reason;
    std::string Told;  // what the error says after the file's name
};

void PrintTo(const TWriteError& c, std::ostream* os) { *os << c.Name; }

const std::string kDiskFull = fake::TFakePlatform::DiskFullReason;

class WriteErrorTest : public testing::TestWithParam<TWriteError> {};

TEST_P(WriteErrorTest, NamesTheFileAndWhatHappenedAndKeepsTheEarlierFile) {
    const TWriteError& c = GetParam();
    support::TTempDir dir("pg_write_errors");
    const std::string name = dir.File("shot.bmp");
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(earlier.data()), static_cast<std::streamsize>(earlier.size()));

    fake::TFakeDesktopScope desktop;
    desktop.platform.DiskRoom = c.DiskRoom;
    desktop.platform.FailingFileStep = c.Step;
    desktop.platform.FileFailure = c.Reason;
    TBitmap bitmap;  // 40 rows of 120 bytes: more than the room left
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(40, 40);
    try {
        bitmap.SaveToFile(name);
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + name + "\". " + c.Told);
    }
    std::ifstream in(name, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), earlier);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) names.insert(entry.path().filename());
    EXPECT_EQ(names, std::set<std::string>{"shot.bmp"}) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(
    Table, WriteErrorTest,
    testing::Values(
        TWriteError{"WriteCutShortByAFullDisk", 100, TStep::None, "", kDiskFull},
        TWriteError{"WriteFailingWithoutAReason", -1, TStep::Write, "", kDiskFull},
        TWriteError{"WriteFailingWithTheSystemsReason", -1, TStep::Write,
                    "The specified network name is no longer available.",
                    "The specified network name is no longer available."},
        TWriteError{"CommitFailingWithTheSystemsReason", -1, TStep::Commit,
                    "The request could not be performed because of an I/O device error.",
                    "The request could not be performed because of an I/O device error."},
        TWriteError{"CloseFailingWithoutAReason", -1, TStep::Close, "", kDiskFull},
        TWriteError{"CloseFailingWithTheSystemsReason", -1, TStep::Close, "The disk is full.", "The disk is full."}),
    [](const testing::TestParamInfo<TWriteError>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace pg
