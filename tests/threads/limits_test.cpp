// The thresholds and default counts that follow from what a point costs
// (threadingLimitsFor): a costlier point never gets a higher threshold or
// fewer threads, the counts stay within what the pool runs, and a point that
// costs no more than the sum's own addition, or no number at all, is never
// shared out.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "common/thread_policy.h"

namespace {

TEST(ThreadingLimits, FollowFromThePointCost) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double never : {-1.0, 0.0, 0.5, 1.0, nan}) {
        const ThreadingLimits limits = threadingLimitsFor({never});
        EXPECT_EQ(limits.minimumPoints, PTRDIFF_MAX) << never << " additions a point";
    }

    // From a hair above the sum's own cost (a threshold past any int64
    // a double converts to) to far beyond any path's.
    const double costs[] = {1 + 1e-13, 1.01, 1.5, 2.25, 2.99, 3.0, 3.6, 6.3, 17.5, 38, 1e6, 1e300};
    ThreadingLimits previous{PTRDIFF_MAX, 1, 4};
    for (double cost : costs) {
        SCOPED_TRACE(std::to_string(cost) + " additions a point");
        const ThreadingLimits limits = threadingLimitsFor({cost});
        EXPECT_LE(limits.minimumPoints, previous.minimumPoints);
        EXPECT_GE(limits.minimumPoints, 4096) << "two chunks at least";
        EXPECT_GE(limits.defaultThreads, previous.defaultThreads);
        EXPECT_GE(limits.defaultThreads, 2);
        EXPECT_LE(limits.defaultThreads, 64);
        EXPECT_EQ(limits.minimumCpus, cost < 3 ? 4 : 2);
        previous = limits;
    }
    EXPECT_EQ(threadingLimitsFor({1e300}).defaultThreads, 64);
}

}  // namespace
