// The pieces of "-lj" that are pure logic: which monitor holds a window and
// the executable's file name. (The JSON lines themselves are tested through
// the driver.)
#include <gtest/gtest.h>

#include <ostream>

#include "utils/WindowInfo.h"

namespace pg {
namespace {

struct TMonitorCase {
    const char* Name;
    TRect Window;
    std::vector<TRect> Monitors;
    int32_t Index;
};

void PrintTo(const TMonitorCase& c, std::ostream* os) {
    *os << c.Name << ": window (" << c.Window.Left << "," << c.Window.Top << ")-(" << c.Window.Right << ","
        << c.Window.Bottom << ") on " << c.Monitors.size() << " monitors -> " << c.Index;
}

class MonitorIndexTest : public ::testing::TestWithParam<TMonitorCase> {};

TEST_P(MonitorIndexTest, MostAreaElseNearestElseFirst) {
    EXPECT_EQ(MonitorIndexOf(GetParam().Window, GetParam().Monitors), GetParam().Index);
}

const std::vector<TRect> kSideBySide = {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};

INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorIndexTest,
    ::testing::Values(TMonitorCase{"inside_the_second", {2000, 100, 2400, 500}, kSideBySide, 1},
                      TMonitorCase{"straddling_more_on_the_first", {1700, 100, 2000, 500}, kSideBySide, 0},
                      TMonitorCase{"straddling_more_on_the_second", {1800, 100, 2200, 500}, kSideBySide, 1},
                      TMonitorCase{"tie_goes_to_the_first", {1820, 100, 2020, 500}, kSideBySide, 0},
                      TMonitorCase{"minimized_far_off_nearest", {-32000, -32000, -31840, -31972}, kSideBySide, 0},
                      TMonitorCase{"right_of_everything_nearest", {4000, 10, 4100, 60}, kSideBySide, 1},
                      TMonitorCase{"monitor_left_of_the_primary", {-800, 0, -100, 300},
                                   {{0, 0, 1920, 1080}, {-1280, 0, 0, 1024}}, 1},
                      TMonitorCase{"no_monitors", {0, 0, 10, 10}, {}, 0}),
    [](const ::testing::TestParamInfo<TMonitorCase>& info) { return std::string(info.param.Name); });

TEST(FileNameOf, TakesWhatFollowsTheLastSeparator) {
    EXPECT_EQ(FileNameOf("C:\\Program Files\\Editor\\editor.exe"), "editor.exe");
    EXPECT_EQ(FileNameOf("Z:/work/build/winhost.exe"), "winhost.exe");
    EXPECT_EQ(FileNameOf("\\\\?\\C:\\a\\b.exe"), "b.exe");
    EXPECT_EQ(FileNameOf("plain.exe"), "plain.exe");
    EXPECT_EQ(FileNameOf(""), "");
}

}  // namespace
}  // namespace pg
