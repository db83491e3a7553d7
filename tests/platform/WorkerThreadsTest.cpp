// The seam's worker threads as the backends without their own give them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/System.h"

namespace pg {
namespace {

TEST(WorkerThreads, EveryTaskRunsOnceTaskZeroOnTheCallerAllEndedOnReturn) {
    TPortablePlatform platform;
    EXPECT_GE(platform.ProcessorCount(), 1);
    std::vector<std::atomic<int>> runs(5);
    std::vector<std::thread::id> threads(5);
    std::atomic<int> running{0};
    platform.RunThreads(5, [&](int i) {
        ++running;
        ++runs[size_t(i)];
        // Each task writes only the slot of its own index, so the plain ids need no lock.
        threads[size_t(i)] = std::this_thread::get_id();
        std::this_thread::yield();
        --running;
    });
    // Zero here means RunThreads waited for every task, which the lambda relies on because it
    // captures these locals by reference.
    EXPECT_EQ(running.load(), 0);
    for (auto& r : runs) EXPECT_EQ(r.load(), 1);
    EXPECT_EQ(threads[0], std::this_thread::get_id());
    for (size_t i = 1; i < threads.size(); ++i) EXPECT_NE(threads[i], std::this_thread::get_id());
    // A count of 0 must not run even the caller's own task.
    platform.RunThreads(0, [&](int) { ADD_FAILURE() << "no task for a count of 0"; });
}

}  // namespace
}  // namespace pg
