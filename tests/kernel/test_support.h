// Small helpers shared by the kernel tests: building poses and point arrays,
// and comparing doubles by their bits.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "common/kernel_path.h"
#include "common/poses.h"
#include "tests/support/double_bits.h"

namespace kerneltest {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Same bits, except that any NaN matches any NaN: which NaN comes out is the
// concern of the path-identity test, not of the values tested here.
inline bool sameValue(double actual, double expected) {
    if (std::isnan(expected)) return std::isnan(actual);
    return bitsOf(actual) == bitsOf(expected);
}

// Column-major 4-by-4 with the given rows 1 to 3 and row 4 = (0 0 0 1).
using Pose = std::vector<double>;

inline Pose poseFromRows(const double (&rows)[3][4]) {
    Pose m(16);
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 3; ++r) m[4 * c + r] = rows[r][c];
        m[4 * c + 3] = c == 3 ? 1.0 : 0.0;
    }
    return m;
}

inline Pose identityPose() {
    return poseFromRows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}});
}

inline Pose translationPose(double x, double y, double z) {
    return poseFromRows({{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}});
}

// The same pose with every element the kernels must never read (row 4)
// replaced by NaN: if any of them were read, NaN would reach the result.
inline Pose withUnreadRowNaN(Pose m) {
    for (int i : {3, 7, 11, 15}) m[i] = kNaN;
    return m;
}

// Column-major N-by-columns array of the points; columns past the third hold
// NaN, which must never reach a result.
inline std::vector<double> pointArray(const std::vector<Point3>& points, int columns = 3) {
    const size_t n = points.size();
    std::vector<double> data(n * columns, kNaN);
    for (size_t i = 0; i < n; ++i) {
        data[i] = points[i].x;
        data[n + i] = points[i].y;
        data[2 * n + i] = points[i].z;
    }
    return data;
}

// Tests run once per kernel path; a path this CPU or build lacks is reported
// as skipped, with the reason, rather than left out unseen.
class EveryKernelPath : public ::testing::TestWithParam<KernelPath> {
protected:
    void SetUp() override {
        if (!kernelPathAvailable(GetParam()))
            GTEST_SKIP() << "this CPU or build has no " << kernelPathName(GetParam()) << " path";
    }
};

}  // namespace kerneltest
