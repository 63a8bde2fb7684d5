// The kernels against values known exactly: small geometries whose every
// intermediate result is representable, so the expected bits follow from the
// formulas by hand. Every case runs on every kernel path this machine has,
// once as given and once with NaN in every element the kernels must never
// read (row 4 of each pose, column 3 of the plane pose, a fourth point
// column), and once more for the mean alone.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "corbisk/placement_distances.h"
#include "skelvane/line_distances.h"
#include "skelvane/projection.h"
#include "tests/kernel/test_support.h"
#include "tests/support/kernel_calls.h"

// Test names show the path by name rather than as raw bytes.
void PrintTo(KernelPath path, std::ostream* out) { *out << kernelPathName(path); }

namespace {

using namespace kerneltest;

// ---------------------------------------------------------------- applyPose

struct PlacementOfPoint {
    const char* name;
    Pose pose;
    Point3 point;
    Point3 expected;
};

std::vector<PlacementOfPoint> placementsOfPoints() {
    Pose garbageRow4 = identityPose();
    garbageRow4[3] = 7, garbageRow4[7] = 8, garbageRow4[11] = 9, garbageRow4[15] = 10;
    return {
        {"identity", identityPose(), {1.5, -2.25, 3e10}, {1.5, -2.25, 3e10}},
        {"uniform_scale_2", poseFromRows({{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}}), {1, 2, 3}, {2, 4, 6}},
        {"row_4_holds_7_8_9_10", garbageRow4, {1, 2, 3}, {1, 2, 3}},
        {"row_4_holds_nan", withUnreadRowNaN(identityPose()), {1, 2, 3}, {1, 2, 3}},
        // Row r of the matrix gives coordinate r, and column 4 is added.
        {"general_affine", poseFromRows({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}), {1, -1, 2},
         {1 - 2 + 6 + 4, 5 - 6 + 14 + 8, 9 - 10 + 22 + 12}},
        // ((1e16 + 1) - 1e16) + 1 = 1 only when added left to right: the +1 is
        // lost to rounding (a tie to even) before the cancellation. Any other
        // order of the additions gives 0 or 2.
        {"terms_added_left_to_right",
         poseFromRows({{1e16, 1, -1e16, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}}), {1, 1, 1}, {1, 0, 0}},
    };
}

TEST(ApplyPose, MapsPointsAsTheRowsSay) {
    for (const PlacementOfPoint& c : placementsOfPoints()) {
        const Point3 r = applyPose(PoseMatrix{c.pose.data()}, c.point);
        EXPECT_TRUE(sameValue(r.x, c.expected.x) && sameValue(r.y, c.expected.y) &&
                    sameValue(r.z, c.expected.z))
            << c.name << ": got (" << r.x << ", " << r.y << ", " << r.z << ")";
    }
}

// -------------------------------------------------------------- the kernels

struct ExpectedRun {
    std::vector<double> distances;
    double mean;
};

// Runs `kernel(points, distances)` as given and with every unread element
// NaN-filled, with and without distances, and checks all of it against
// `expected`. `kernel` receives the point view and whether to use the
// NaN-filled poses.
template <class Kernel>
void checkRun(const std::string& what, const std::vector<Point3>& pointList,
              const ExpectedRun& expected, const Kernel& kernel) {
    const int n = static_cast<int>(pointList.size());
    for (bool unreadNaN : {false, true}) {
        const std::vector<double> data = pointArray(pointList, unreadNaN ? 4 : 3);
        const PointSet points{n, data.data()};
        // One element past the end to catch a write beyond N.
        std::vector<double> distances(n + 1, -7.0);
        const double mean = kernel(points, distances.data(), unreadNaN);
        const double meanOnly = kernel(points, nullptr, unreadNaN);
        const std::string label = what + (unreadNaN ? " (NaN in unread elements)" : "");
        for (int i = 0; i < n; ++i)
            EXPECT_TRUE(sameValue(distances[i], expected.distances[i]))
                << label << ": distance " << i << " is " << distances[i] << ", expected "
                << expected.distances[i];
        EXPECT_EQ(distances[n], -7.0) << label << ": wrote past the last point";
        EXPECT_TRUE(sameValue(mean, expected.mean))
            << label << ": mean is " << mean << ", expected " << expected.mean;
        EXPECT_EQ(bitsOf(meanOnly), bitsOf(mean)) << label << ": the mean alone has other bits";
    }
}

class OnEveryPath : public EveryKernelPath {};

std::string pathName(const ::testing::TestParamInfo<KernelPath>& info) {
    return kernelPathName(info.param);
}

// ----------------------------------------------------- placement distances

struct PlacementCase {
    const char* name;
    Pose poseA, poseB;
    std::vector<Point3> points;
    ExpectedRun expected;
};

std::vector<PlacementCase> placementCases() {
    const Pose I = identityPose();
    const Pose shift = translationPose(3, 4, 0);
    const Pose skew = poseFromRows({{2, 1, 0, -1}, {0, 0.5, 3, 2}, {1, -1, 4, 0.25}});
    const Pose scale2 = poseFromRows({{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}});
    // Points whose placements and differences are exact, so a difference of
    // (3, 4, 0) comes out as exactly that.
    const std::vector<Point3> spread = {{0, 0, 0},   {1, 2, 3},      {-1024, 512, 0.5},
                                        {7, -9, 11}, {0.25, 8, -64}, {1e6, -1e6, 3},
                                        {-3, -4, 0}, {5, 5, 5},      {100, 200, 300}};
    std::vector<Point3> bigThenOnes(19, Point3{1, 0, 0});
    bigThenOnes[0] = {1e16, 0, 0};
    std::vector<double> ones(19, 1.0);
    ones[0] = 1e16;
    return {
        {"same_pose_gives_zero", skew, skew, spread, {std::vector<double>(9, 0.0), 0.0}},
        {"point_1_2_3_shifted_by_3_4_0", I, shift, {{1, 2, 3}}, {{5}, 5}},
        {"shift_only_gives_5_everywhere", skew, poseFromRows({{2, 1, 0, 2}, {0, 0.5, 3, 6}, {1, -1, 4, 0.25}}),
         spread, {std::vector<double>(9, 5.0), 5.0}},
        {"no_points", I, shift, {}, {{}, kNaN}},
        // Under A = I and B = 2I each distance is |p|. Summed in point order,
        // every 1 after the 1e16 is lost to rounding (ties to even), so the
        // sum is 1e16; any other grouping keeps some of them.
        {"mean_summed_in_point_order", I, scale2, bigThenOnes, {ones, 1e16 / 19}},
        {"nan_coordinate_spoils_its_point_and_the_mean", I, shift, {{1, 2, 3}, {kNaN, 0, 0}, {4, 5, 6}},
         {{5, kNaN, 5}, kNaN}},
        {"nan_in_a_used_pose_element", translationPose(kNaN, 0, 0), I, {{1, 2, 3}}, {{kNaN}, kNaN}},
    };
}

TEST_P(OnEveryPath, PlacementDistancesOfKnownCases) {
    const KernelPath path = GetParam();
    for (const PlacementCase& c : placementCases()) {
        for (bool swapped : {false, true}) {
            // The distance is symmetric in A and B, bit for bit: a - b and
            // b - a differ only in sign, and are squared.
            const Pose& first = swapped ? c.poseB : c.poseA;
            const Pose& second = swapped ? c.poseA : c.poseB;
            const Pose firstNaN = withUnreadRowNaN(first), secondNaN = withUnreadRowNaN(second);
            checkRun(std::string(c.name) + (swapped ? " swapped" : ""), c.points, c.expected,
                     [&](PointSet points, double* distances, bool unreadNaN) {
                         return placementMean(roadOn(path), coordinatesOf(points),
                                              PoseMatrix{(unreadNaN ? firstNaN : first).data()},
                                              PoseMatrix{(unreadNaN ? secondNaN : second).data()}, distances);
                     });
        }
    }
}

TEST(PlacementDistances, DefaultEntryIsTheBestPath) {
    const Pose I = identityPose(), skew = translationPose(0.1, 0.2, 0.3);
    std::vector<Point3> pts;
    for (int i = 0; i < 21; ++i) pts.push_back({i * 0.37, -i * 1.1, 3.0 / (i + 1)});
    const std::vector<double> data = pointArray(pts);
    const PointSet points{21, data.data()};
    std::vector<double> viaDefault(21), viaBest(21);
    const double m1 = placementDistances(points, PoseMatrix{I.data()}, PoseMatrix{skew.data()}, viaDefault.data());
    const double m2 = placementMean(roadOn(bestKernelPath()), coordinatesOf(points), PoseMatrix{I.data()},
                                    PoseMatrix{skew.data()}, viaBest.data());
    EXPECT_EQ(bitsOf(m1), bitsOf(m2));
    for (int i = 0; i < 21; ++i) EXPECT_EQ(bitsOf(viaDefault[i]), bitsOf(viaBest[i])) << i;
}

// ----------------------------------------------------------- the projection

TEST(PlaneFromPose, TakesOriginAndBothAxesOnly) {
    // O = column 4, u = column 1, v = column 2; column 3 and row 4 are NaN
    // and must not be read.
    const Pose planePose = poseFromRows({{0.5, 0, kNaN, 1}, {0, 3, kNaN, 2}, {0.25, -1, kNaN, 3}});
    const PlaneRows plane = planeFromPose(PoseMatrix{withUnreadRowNaN(planePose).data()});
    const double xs[3] = {1, 1.5, 1}, ys[3] = {2, 2, 5}, zs[3] = {3, 3.25, 2};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(bitsOf(plane.xs[k]), bitsOf(xs[k])) << "xs " << k;
        EXPECT_EQ(bitsOf(plane.ys[k]), bitsOf(ys[k])) << "ys " << k;
        EXPECT_EQ(bitsOf(plane.zs[k]), bitsOf(zs[k])) << "zs " << k;
    }
}

struct ProjectionCase {
    const char* name;
    Point3 point, source;
    Point3 expected;  // NaN in a coordinate: any non-finite value
};

// With the identity plane pose the plane is z = 0.
std::vector<ProjectionCase> projectionCases() {
    const double third2 = 2.0 / 3.0;
    return {
        {"between_source_and_plane", {1, 1, 5}, {0, 0, 10}, {2, 2, 0}},
        // t = 2/3 rounds, so x and y are the double nearest 2/3 and z is
        // 10 - 15 * fl(2/3), which comes out exactly 0 as well.
        {"beyond_the_plane", {1, 1, -5}, {0, 0, 10}, {third2, third2, 0}},
        {"behind_the_source", {1, 1, 15}, {0, 0, 10}, {-2, -2, 0}},
        {"source_on_the_plane", {1, 2, 5}, {0, 0, 0}, {0, 0, 0}},
        {"line_parallel_to_plane", {1, 0, 10}, {0, 0, 10}, {kNaN, kNaN, kNaN}},
        {"point_at_the_source", {3, 4, 10}, {3, 4, 10}, {kNaN, kNaN, kNaN}},
    };
}

TEST(ProjectOntoPlane, KnownIntersections) {
    Pose planePose = identityPose();
    for (int i : {8, 9, 10}) planePose[i] = kNaN;  // column 3: never read
    const PlaneRows plane = planeFromPose(PoseMatrix{withUnreadRowNaN(planePose).data()});
    for (const ProjectionCase& c : projectionCases()) {
        Point3 q{-1, -1, -1};
        projectOntoPlane(q, c.point, plane.xs, plane.ys, plane.zs, c.source);
        if (std::isnan(c.expected.x)) {
            EXPECT_FALSE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z))
                << c.name << ": got (" << q.x << ", " << q.y << ", " << q.z << ")";
            continue;
        }
        // Compared by value: a zero of either sign is the plane.
        EXPECT_TRUE(q.x == c.expected.x && q.y == c.expected.y && q.z == c.expected.z)
            << c.name << ": got " << std::hexfloat << "(" << q.x << ", " << q.y << ", " << q.z << ")";
    }
}

TEST(ProjectOntoPlane, CollinearPlanePointsGiveNaN) {
    // u and v parallel: both determinants are exactly 0.
    const Pose planePose = poseFromRows({{1, 2, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    const PlaneRows plane = planeFromPose(PoseMatrix{planePose.data()});
    Point3 q{};
    projectOntoPlane(q, Point3{1, 1, 5}, plane.xs, plane.ys, plane.zs, Point3{0, 0, 10});
    EXPECT_TRUE(std::isnan(q.x) && std::isnan(q.y) && std::isnan(q.z));
}

// ---------------------------------------------------------- line distances

struct LineCase {
    const char* name;
    Pose poseB;  // pose A is the identity
    std::vector<Point3> points;
    ExpectedRun expected;
};

// The identity plane pose (plane z = 0), source (0, 0, 10), A = identity,
// points (1, 1, 5), whose first placement projects to q = (2, 2, 0).
std::vector<LineCase> lineCases() {
    const Point3 p{1, 1, 5};
    return {
        // d = (0, 1, -5), w = (1, 0, 0): w is perpendicular to d. The distance
        // from b to the projection line would be sqrt(26/27); this is not it.
        {"perpendicular_offset_gives_1", translationPose(1, 0, 0), {p}, {{1}, 1}},
        {"shift_along_projection_line_gives_0", translationPose(0.5, 0.5, -2.5), {p}, {{0}, 0}},
        {"second_placement_at_projection_gives_nan", translationPose(1, 1, -5), {p}, {{kNaN}, kNaN}},
        {"two_points_give_1_and_1", translationPose(1, 0, 0), {p, p}, {{1, 1}, 1}},
        {"same_pose_gives_0", identityPose(), {p, {3, -2, 1}, {-4, 0.5, 7}}, {{0, 0, 0}, 0}},
        {"no_points", translationPose(1, 0, 0), {}, {{}, kNaN}},
        {"nan_point_spoils_its_distance_and_the_mean", translationPose(1, 0, 0), {p, {kNaN, 1, 5}, p},
         {{1, kNaN, 1}, kNaN}},
    };
}

double runLine(KernelPath path, PointSet points, const Pose& poseB, double* distances, bool unreadNaN,
               Point3 source = {0, 0, 10}) {
    Pose planePose = identityPose();
    if (unreadNaN)
        for (int i : {8, 9, 10}) planePose[i] = kNaN;
    const Pose A = unreadNaN ? withUnreadRowNaN(identityPose()) : identityPose();
    const Pose B = unreadNaN ? withUnreadRowNaN(poseB) : poseB;
    const PlaneRows plane =
        planeFromPose(PoseMatrix{(unreadNaN ? withUnreadRowNaN(planePose) : planePose).data()});
    return lineMean(roadOn(path), coordinatesOf(points), PoseMatrix{A.data()}, PoseMatrix{B.data()}, plane,
                    source, distances);
}

TEST_P(OnEveryPath, LineDistancesOfKnownCases) {
    const KernelPath path = GetParam();
    for (const LineCase& c : lineCases())
        checkRun(c.name, c.points, c.expected, [&](PointSet points, double* distances, bool unreadNaN) {
            return runLine(path, points, c.poseB, distances, unreadNaN);
        });
}

TEST_P(OnEveryPath, LineDistanceAlongZIsOneOverRootNineteen) {
    // B = shift by (0, 0, 1): b = (1, 1, 6), d = (1, 1, -6), w = (0, 0, 1),
    // k = 6/38 = 3/19, which no double holds. The result is the correctly
    // rounded 1/sqrt(19) up to the few roundings of k, v and the square
    // root, each at most half an ulp of its value; v's coordinates are below
    // 1 and the result near 0.23, so 4 ulps of the result cover them.
    const std::vector<double> data = pointArray({{1, 1, 5}});
    double distance = 0;
    const double mean = runLine(GetParam(), PointSet{1, data.data()}, translationPose(0, 0, 1), &distance, false);
    const double exact = 1.0 / std::sqrt(19.0);
    EXPECT_NEAR(distance, exact, 4 * std::ldexp(exact, -52));
    EXPECT_EQ(bitsOf(mean), bitsOf(distance));
}

TEST_P(OnEveryPath, LineDistanceMeasuresThePlacementByA) {
    // Which placement is projected is fixed: the same geometry with A and B
    // swapped measures from (2, 1, 5) to the line through (1, 1, 5) and the
    // projection of (2, 1, 5), (4, 2, 0): another value than 1.
    const std::vector<double> data = pointArray({{1, 1, 5}});
    const Pose I = identityPose(), B = translationPose(1, 0, 0);
    const PlaneRows plane = planeFromPose(PoseMatrix{I.data()});
    double swapped = 0;
    lineMean(roadOn(GetParam()), coordinatesOf(PointSet{1, data.data()}), PoseMatrix{B.data()},
             PoseMatrix{I.data()}, plane, Point3{0, 0, 10}, &swapped);
    // w = (-1, 0, 0), d = (3, 1, -5): |w x d| / |d| = sqrt(26 / 35).
    EXPECT_NEAR(swapped, std::sqrt(26.0 / 35.0), 1e-15);
}

INSTANTIATE_TEST_SUITE_P(Paths, OnEveryPath, ::testing::ValuesIn(allKernelPaths), pathName);

}  // namespace
