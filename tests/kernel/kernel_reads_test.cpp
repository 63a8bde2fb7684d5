// Which elements the kernels read, one element at a time, and two roundings
// whose order is fixed. A NaN put into an element a kernel reads reaches
// every distance; one put anywhere else changes no bit. That shows both that
// nothing unread is touched and that no element meant to be read is skipped
// or mistaken for another.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "corbisk/placement_distances.h"
#include "skelvane/line_distances.h"
#include "skelvane/projection.h"
#include "tests/kernel/test_support.h"
#include "tests/support/kernel_calls.h"

namespace {

using namespace kerneltest;

class ReadsOnEveryPath : public EveryKernelPath {};

std::string pathName(const ::testing::TestParamInfo<KernelPath>& info) {
    return kernelPathName(info.param);
}

// Eleven points (a vector and a tail on every path), no coordinate zero.
std::vector<double> elevenPoints() {
    std::vector<Point3> points;
    for (int i = 0; i < 11; ++i) points.push_back({0.5 + i, -1.25 * (i + 1), 3.0 / (i + 2)});
    return pointArray(points);
}

// The distances followed by the mean.
std::vector<double> placementRun(KernelPath path, const Pose& a, const Pose& b) {
    const std::vector<double> data = elevenPoints();
    std::vector<double> out(12);
    out[11] = placementMean(roadOn(path), coordinatesOf(PointSet{11, data.data()}), PoseMatrix{a.data()},
                            PoseMatrix{b.data()}, out.data());
    return out;
}

std::vector<double> lineRun(KernelPath path, const Pose& a, const Pose& b, const Pose& planePose) {
    const std::vector<double> data = elevenPoints();
    const PlaneRows plane = planeFromPose(PoseMatrix{planePose.data()});
    std::vector<double> out(12);
    out[11] = lineMean(roadOn(path), coordinatesOf(PointSet{11, data.data()}), PoseMatrix{a.data()},
                       PoseMatrix{b.data()}, plane, Point3{0.5, -0.5, 20}, out.data());
    return out;
}

void expectReadOrNot(bool read, const std::vector<double>& clean, const std::vector<double>& poisoned,
                     const std::string& what) {
    for (size_t i = 0; i < clean.size(); ++i) {
        if (read)
            EXPECT_TRUE(std::isnan(poisoned[i])) << what << ": value " << i << " is " << poisoned[i];
        else
            EXPECT_EQ(bitsOf(clean[i]), bitsOf(poisoned[i])) << what << ": value " << i;
    }
}

bool inRowFour(int index) {
    return index % 4 == 3;
}

TEST_P(ReadsOnEveryPath, PlacementReadsRowsOneToThreeOfBothPoses) {
    const Pose a = poseFromRows({{0.36, -0.48, 0.8, 1.25}, {0.8, 0.6, 0.1, -3.5}, {-0.48, 0.64, 0.6, 0.1}});
    const Pose b = translationPose(3, 4, 0.5);
    const std::vector<double> clean = placementRun(GetParam(), a, b);
    for (int index = 0; index < 16; ++index)
        for (int which = 0; which < 2; ++which) {
            Pose poisoned[2] = {a, b};
            poisoned[which][index] = kNaN;
            expectReadOrNot(!inRowFour(index), clean, placementRun(GetParam(), poisoned[0], poisoned[1]),
                            std::string(which ? "pose B" : "pose A") + " element " + std::to_string(index));
        }
}

TEST_P(ReadsOnEveryPath, LineReadsRowsOneToThreeOfBothPosesAndColumnsOneTwoFourOfThePlanePose) {
    const Pose a = poseFromRows({{0.36, -0.48, 0.8, 0.25}, {0.8, 0.6, 0.1, -0.5}, {-0.48, 0.64, 0.6, 0.1}});
    const Pose b = translationPose(0.5, -0.25, 1);
    const Pose plane = poseFromRows({{1, 0.25, 0, 0.5}, {0, 1, 0, -0.5}, {0.25, 0.125, 1, -3}});
    const std::vector<double> clean = lineRun(GetParam(), a, b, plane);
    for (double v : clean) ASSERT_TRUE(std::isfinite(v));
    const char* names[3] = {"pose A", "pose B", "plane pose"};
    for (int index = 0; index < 16; ++index)
        for (int which = 0; which < 3; ++which) {
            Pose poisoned[3] = {a, b, plane};
            poisoned[which][index] = kNaN;
            const bool planeColumn3 = which == 2 && index >= 8 && index < 12;
            expectReadOrNot(!inRowFour(index) && !planeColumn3, clean,
                            lineRun(GetParam(), poisoned[0], poisoned[1], poisoned[2]),
                            std::string(names[which]) + " element " + std::to_string(index));
        }
}

// (1 + 2^-30)^2 rounds to 1 + 2^-29 before -1 is added, so the row gives
// 2^-29; a fused multiply-add keeps the 2^-60 and gives 2^-29 + 2^-60. The
// distance from the unmoved point is that row's value.
TEST_P(ReadsOnEveryPath, PlacementRoundsEachProductBeforeAdding) {
    const double c = 1 + 0x1p-30;
    const Pose a = poseFromRows({{-1, 0, c, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    const Pose zero = poseFromRows({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    const std::vector<double> data = pointArray({{1, 0, c}});
    double distance = 0;
    placementMean(roadOn(GetParam()), coordinatesOf(PointSet{1, data.data()}), PoseMatrix{a.data()},
                  PoseMatrix{zero.data()}, &distance);
    EXPECT_EQ(bitsOf(0x1p-29), bitsOf(distance)) << std::hexfloat << distance;
}

// sqrt((dx^2 + dy^2) + dz^2) for this difference differs in the last bit
// from x^2 + (y^2 + z^2) and from adding z^2 second.
TEST_P(ReadsOnEveryPath, SquaresAreAddedXThenYThenZ) {
    const Pose shift = translationPose(0x1.0741c7bc960dap-1, 0x1.d5f4b3ac79505p-1, 0x1.6ec9d2937021cp-1);
    const Pose I = identityPose();
    const std::vector<double> data = pointArray({{0, 0, 0}});
    double distance = 0;
    placementMean(roadOn(GetParam()), coordinatesOf(PointSet{1, data.data()}), PoseMatrix{shift.data()},
                  PoseMatrix{I.data()}, &distance);
    EXPECT_EQ(bitsOf(0x1.45d7fc3eb1f1dp+0), bitsOf(distance)) << std::hexfloat << distance;
}

INSTANTIATE_TEST_SUITE_P(Paths, ReadsOnEveryPath, ::testing::ValuesIn(allKernelPaths), pathName);

}  // namespace
