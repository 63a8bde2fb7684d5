// Every kernel path must give the scalar path's bits, for every distance and
// the mean, whatever the input: the dispatch may pick any of them, and a user
// moving between machines must never see a different result. NaN payloads
// and signs included: a NaN from the data (Octave's NA, say) must come out
// the same on every path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "corbisk/placement_distances.h"
#include "skelvane/line_distances.h"
#include "skelvane/projection.h"
#include "tests/support/double_bits.h"
#include "tests/support/kernel_calls.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Values that take the arithmetic off its ordinary road: NaNs of both signs
// and with a payload (Octave's NA), infinities, signed zeros, subnormals,
// values whose squares overflow or underflow.
const double specialValues[] = {
    fromBits(0x7FF8000000000000),  // NaN
    fromBits(0xFFF8000000000000),  // -NaN, the x86 default NaN
    fromBits(0x7FF840F440000000),  // Octave's NA
    inf, -inf, +0.0, -0.0,
    std::numeric_limits<double>::denorm_min(), -4.9e-320, 2.2e-308,
    1e300, -1e300, 1e160, 1e-160, -1e-200, 1.7976931348623157e308,
};

struct Scene {
    std::string name;
    std::vector<double> poseA, poseB, planePose;
    Point3 source;
    double specialShare;  // fraction of point coordinates taken from specialValues
    // Points (1, 1, z) for one fixed z: with the plane z = 0 and the source
    // on z = 10 that pins the geometry to a degenerate case.
    bool fixedPoint;
    double fixedZ;
};

std::vector<double> pose(double tx, double ty, double tz) {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, tx, ty, tz, 1};
}

std::vector<double> randomPose(std::mt19937_64& rng, double scale) {
    std::normal_distribution<double> normal(0.0, scale);
    std::vector<double> m(16);
    for (double& v : m) v = normal(rng);
    return m;
}

// The generators' seeds, named in every failure.
constexpr uint64_t kSceneSeed = 20261221;
constexpr uint64_t kPointSeed = 7;

std::vector<Scene> scenes() {
    std::mt19937_64 rng(kSceneSeed);
    const auto identity = pose(0, 0, 0);
    std::vector<Scene> s;
    s.push_back({"random", randomPose(rng, 1), randomPose(rng, 1), randomPose(rng, 1), {0.3, -2, 7},
                 0.0, false, 0});
    s.push_back({"random_with_specials", randomPose(rng, 3), randomPose(rng, 3), randomPose(rng, 2),
                 {1, 2, 9}, 0.15, false, 0});
    s.push_back({"mostly_specials", randomPose(rng, 1), randomPose(rng, 1), identity, {0, 0, 10},
                 0.8, false, 0});
    auto nanPose = randomPose(rng, 1);
    nanPose[5] = fromBits(0xFFF8000000000000);
    nanPose[12] = fromBits(0x7FF840F440000000);
    auto infPose = randomPose(rng, 1);
    infPose[1] = inf;
    infPose[8] = -inf;
    s.push_back({"non_finite_poses", nanPose, infPose, identity, {0, 0, 10}, 0.05, false, 0});
    auto hugePose = randomPose(rng, 1e200);
    s.push_back({"huge_pose", hugePose, randomPose(rng, 1e-200), identity, {0, 0, 10}, 0.0, false, 0});
    s.push_back({"equal_poses", identity, identity, identity, {0, 0, 10}, 0.1, false, 0});
    // b lands on q: d = 0, k = 0/0.
    s.push_back({"zero_direction", identity, pose(1, 1, -5), identity, {0, 0, 10}, 0.0, true, 5});
    // The first placement level with the source: projection line parallel to the plane.
    s.push_back({"parallel_line", identity, pose(1, 0, 0), identity, {0, 0, 10}, 0.0, true, 10});
    // The source on the plane: every point projects onto the source.
    s.push_back({"source_on_plane", identity, pose(0.5, 0, 0), identity, {0, 0, 0}, 0.0, false, 0});
    // The first placement at the source: e = 0.
    s.push_back({"point_at_source", identity, pose(1, 0, 0), identity, {1, 1, 3}, 0.0, true, 3});
    // Collinear plane points.
    s.push_back({"degenerate_plane", randomPose(rng, 1), randomPose(rng, 1),
                 {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 10}, 0.0, false, 0});
    return s;
}

// A double in [0, 1) from the top 53 bits. (std::uniform_real_distribution
// takes a long double logarithm per number where the compiler does not fold
// it, clang for aarch64 among them, whose long double is done in software:
// under the emulator that made this test seven times slower.)
double unitInterval(std::mt19937_64& rng) {
    return static_cast<double>(rng() >> 11) * 0x1p-53;
}

std::vector<double> pointArray(const Scene& scene, int n, std::mt19937_64& rng) {
    std::vector<double> data(3 * static_cast<size_t>(n));
    std::uniform_int_distribution<size_t> pick(0, std::size(specialValues) - 1);
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c) {
            double v = 20.0 * unitInterval(rng) - 10.0;
            if (scene.fixedPoint) v = c == 2 ? scene.fixedZ : 1.0;
            if (unitInterval(rng) < scene.specialShare) v = specialValues[pick(rng)];
            data[static_cast<size_t>(c) * n + i] = v;
        }
    }
    return data;
}

std::vector<int> lengths() {
    std::vector<int> n;
    for (int i = 0; i <= 33; ++i) n.push_back(i);
    // Around the line distance's blocks of 64 points: one block short, a
    // whole one, a last block of one vector, more than two blocks (a
    // mean-only call alternates two block buffers), each with and without a
    // tail.
    for (int i : {63, 64, 65, 67, 68, 127, 128, 129, 131, 192, 197, 1000, 4099, 65543}) n.push_back(i);
    return n;
}

// One path's output: N distances followed by guard elements the kernel must
// not touch, and the mean, with distances written and with the mean alone.
struct Outcome {
    std::vector<double> distances;
    double mean;
    double meanOnly;
};

// The guards, and every distance before the kernel runs, hold a signalling
// NaN: a kernel's outputs all come out of arithmetic, which quiets any
// signalling NaN it meets, so no input can make a written element look like
// an unwritten one or the reverse.
constexpr int guardCount = 9;
const double guardValue = fromBits(0x7FF4DEAD0000BEEF);

template <class Run>
Outcome runPath(int n, const Run& run) {
    Outcome out;
    out.distances.assign(static_cast<size_t>(n) + guardCount, guardValue);
    out.mean = run(out.distances.data());
    out.meanOnly = run(nullptr);
    return out;
}

void expectSameBits(const Outcome& expected, const Outcome& actual, int n, const std::string& what) {
    for (int i = 0; i < n; ++i) {
        if (bitsOf(actual.distances[i]) == bitsOf(guardValue)) {
            ADD_FAILURE() << what << ": distance " << i << " of " << n << " was never written";
            return;
        }
    }
    for (int i = 0; i < n + guardCount; ++i) {
        if (bitsOf(expected.distances[i]) != bitsOf(actual.distances[i])) {
            ADD_FAILURE() << what << ": distance " << i << " of " << n << " is " << std::hexfloat
                          << actual.distances[i] << ", scalar gives " << expected.distances[i];
            return;
        }
    }
    EXPECT_EQ(bitsOf(expected.mean), bitsOf(actual.mean))
        << what << ": mean " << std::hexfloat << actual.mean << ", scalar gives " << expected.mean;
    EXPECT_EQ(bitsOf(actual.mean), bitsOf(actual.meanOnly))
        << what << ": the mean without distances differs from the mean with them";
    for (int i = n; i < n + guardCount; ++i)
        EXPECT_EQ(bitsOf(actual.distances[i]), bitsOf(guardValue)) << what << ": wrote past the end";
}

class PathIdentity : public ::testing::TestWithParam<KernelPath> {};

TEST_P(PathIdentity, GivesTheScalarBitsForEveryInput) {
    const KernelPath path = GetParam();
    if (!kernelPathAvailable(path))
        GTEST_SKIP() << "this CPU or build has no " << kernelPathName(path) << " path";
    SCOPED_TRACE("random scenes from mt19937_64 seed " + std::to_string(kSceneSeed) +
                 ", points from seed " + std::to_string(kPointSeed) + " per scene");

    for (const Scene& scene : scenes()) {
        std::mt19937_64 rng(kPointSeed);
        const PoseMatrix a{scene.poseA.data()};
        const PoseMatrix b{scene.poseB.data()};
        const PlaneRows plane = planeFromPose(PoseMatrix{scene.planePose.data()});
        for (int n : lengths()) {
            // One leading double so that the columns start off any vector
            // alignment.
            std::vector<double> storage(1);
            const std::vector<double> pts = pointArray(scene, n, rng);
            storage.insert(storage.end(), pts.begin(), pts.end());
            const PointCoordinates points = coordinatesOf(PointSet{n, storage.data() + 1});
            const std::string what =
                scene.name + " N=" + std::to_string(n) + " on " + kernelPathName(path);

            auto placement = [&](KernelPath p) {
                return runPath(n, [&](double* d) { return placementMean(roadOn(p), points, a, b, d); });
            };
            auto line = [&](KernelPath p) {
                return runPath(n, [&](double* d) {
                    return lineMean(roadOn(p), points, a, b, plane, scene.source, d);
                });
            };
            // The same points as interleaved rows (NumPy's C order).
            std::vector<double> rowStorage(1 + 3 * static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 3; ++c)
                    rowStorage[1 + 3 * static_cast<size_t>(i) + c] = pts[static_cast<size_t>(c) * n + i];
            const PointCoordinates rows = coordinatesOfRows(n, rowStorage.data() + 1);
            auto placementOfRows = [&](KernelPath p) {
                return runPath(n, [&](double* d) { return placementMean(roadOn(p), rows, a, b, d); });
            };
            auto lineOfRows = [&](KernelPath p) {
                return runPath(n, [&](double* d) {
                    return lineMean(roadOn(p), rows, a, b, plane, scene.source, d);
                });
            };
            const Outcome placementScalar = placement(KernelPath::scalar);
            const Outcome lineScalar = line(KernelPath::scalar);
            expectSameBits(placementScalar, placement(path), n, "placement " + what);
            expectSameBits(lineScalar, line(path), n, "line " + what);
            expectSameBits(placementScalar, placementOfRows(path), n, "placement of rows " + what);
            expectSameBits(lineScalar, lineOfRows(path), n, "line of rows " + what);
            if (HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllPaths, PathIdentity, ::testing::ValuesIn(allKernelPaths),
                         [](const auto& info) { return std::string(kernelPathName(info.param)); });

}  // namespace
