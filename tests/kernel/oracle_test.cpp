// The kernels against the MPFR oracle on random scenes: rigid, scaled and
// sheared poses, second poses far from and very close to the first, and
// random planes and sources.
//
// Each distance must lie within a bound derived from the kernel's own
// operations: every IEEE operation rounds with a relative error of at most
// u = 2^-53, and a chain of k roundings stays within chainBound(k) = k u / (1 - k u)
// of the exact value (Higham, Accuracy and Stability of Numerical
// Algorithms, Lemma 3.1). The bound for each point is built from the exact
// magnitudes the oracle reports, so it is as tight where the geometry is well
// conditioned as the arithmetic allows, and grows exactly where cancellation
// makes the result sensitive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "corbisk/placement_distances.h"
#include "skelvane/line_distances.h"
#include "skelvane/projection.h"
#include "tests/kernel/oracle.h"
#include "tests/kernel/test_support.h"

namespace {

using namespace kerneltest;
using oracle::Vector3;

const double u = std::ldexp(1.0, -53);

double chainBound(int k) { return k * u / (1 - k * u); }

double norm(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
double norm(double x, double y, double z) { return norm(Vector3{x, y, z}); }
Vector3 absolute(const Vector3& v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

// Sum of the absolute values of the four terms of row `row` (0-based) of
// applyPose: the scale of that coordinate's rounding error.
double rowMagnitude(const Pose& m, Point3 p, int row) {
    return std::fabs(m[row] * p.x) + std::fabs(m[4 + row] * p.y) + std::fabs(m[8 + row] * p.z) +
           std::fabs(m[12 + row]);
}

// The six Leibniz terms of [a b c] with every factor made non-negative: the
// scale of a determinant's rounding error.
double permanent(const Vector3& a, const Vector3& b, const Vector3& c) {
    return a.x * b.y * c.z + a.y * b.z * c.x + a.z * b.x * c.y + a.z * b.y * c.x + a.y * b.x * c.z +
           a.x * b.z * c.y;
}

// ---------------------------------------------------------- random scenes

struct Scene {
    Pose poseA, poseB, planePose;
    Point3 source;
    double pointRange;
};

Pose rotationWithTranslation(std::mt19937_64& rng, double translationRange) {
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> shift(-translationRange, translationRange);
    double w = normal(rng), x = normal(rng), y = normal(rng), z = normal(rng);
    const double length = std::sqrt(w * w + x * x + y * y + z * z);
    w /= length, x /= length, y /= length, z /= length;
    return poseFromRows({{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y), shift(rng)},
                         {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x), shift(rng)},
                         {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y), shift(rng)}});
}

// The linear part times `factor`, a random 3-by-3 matrix: an axis scale or
// a shear, which the kernels apply in full.
Pose withLinearFactor(const Pose& m, const double (&factor)[3][3]) {
    Pose r = m;
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += m[4 * k + row] * factor[k][c];
            r[4 * c + row] = sum;
        }
    return r;
}

Pose randomPose(std::mt19937_64& rng, int kind) {
    const Pose rigid = rotationWithTranslation(rng, 10);
    std::uniform_real_distribution<double> scale(0.2, 5), shear(-0.8, 0.8);
    if (kind == 1) {
        const double factor[3][3] = {{scale(rng), 0, 0}, {0, scale(rng), 0}, {0, 0, scale(rng)}};
        return withLinearFactor(rigid, factor);
    }
    if (kind == 2) {
        const double factor[3][3] = {{1, shear(rng), shear(rng)}, {0, 1, shear(rng)}, {shear(rng), 0, 1}};
        return withLinearFactor(rigid, factor);
    }
    return rigid;
}

// A second pose a tiny rotation and shift away from `m`: small distances
// from the difference of large placements.
Pose nearbyPose(std::mt19937_64& rng, const Pose& m) {
    std::uniform_real_distribution<double> tiny(-1e-6, 1e-6);
    const double a = tiny(rng), b = tiny(rng), c = tiny(rng);
    const double factor[3][3] = {{1, -c, b}, {c, 1, -a}, {-b, a, 1}};
    Pose r = withLinearFactor(m, factor);
    for (int i : {12, 13, 14}) r[i] += tiny(rng);
    return r;
}

// The generators' seeds, named in every failure.
constexpr uint64_t kSceneSeed = 20261222;
constexpr uint64_t kPlacementPointSeed = 1;
constexpr uint64_t kLinePointSeed = 2;

std::string seedTrace(uint64_t pointSeed) {
    return "random scenes from mt19937_64 seed " + std::to_string(kSceneSeed) + ", points from seed " +
           std::to_string(pointSeed);
}

std::vector<Scene> randomScenes(int count) {
    std::mt19937_64 rng(kSceneSeed);
    std::uniform_int_distribution<int> kind(0, 2);
    std::uniform_real_distribution<double> unit(-1, 1);
    const double ranges[] = {1, 10, 1000};
    std::vector<Scene> scenes;
    for (int s = 0; s < count; ++s) {
        Scene scene;
        scene.poseA = randomPose(rng, kind(rng));
        scene.poseB = s % 4 == 3 ? nearbyPose(rng, scene.poseA) : randomPose(rng, kind(rng));
        // A plane through a point near the origin, spanned by two random,
        // neither unit nor orthogonal axes; column 3 and row 4 are NaN.
        scene.planePose = poseFromRows({{2 * unit(rng), 2 * unit(rng), kNaN, 2 * unit(rng)},
                                        {2 * unit(rng), 2 * unit(rng), kNaN, 2 * unit(rng)},
                                        {2 * unit(rng), 2 * unit(rng), kNaN, 2 * unit(rng)}});
        scene.planePose = withUnreadRowNaN(scene.planePose);
        scene.source = {40 * unit(rng), 40 * unit(rng), 40 * unit(rng)};
        scene.pointRange = ranges[s % 3];
        scenes.push_back(scene);
    }
    return scenes;
}

std::vector<Point3> randomPoints(std::mt19937_64& rng, int n, double range) {
    std::uniform_real_distribution<double> coordinate(-range, range);
    std::vector<Point3> points(n);
    for (Point3& p : points) p = {coordinate(rng), coordinate(rng), coordinate(rng)};
    return points;
}

// 37 points per scene: not a multiple of any vector width, so the tails run.
const int kPointsPerScene = 37;
const int kScenes = 300;

struct Agreement {
    double worstRatio = 0;             // largest |kernel - oracle| / bound
    std::vector<double> relativeBounds;  // bound / distance, to show the bound means something
    int failures = 0;

    void record(double kernel, double reference, double bound, const std::string& what) {
        const double error = std::fabs(kernel - reference);
        worstRatio = std::max(worstRatio, error / bound);
        if (reference > 0) relativeBounds.push_back(bound / reference);
        if (!(error <= bound) && ++failures <= 5)
            ADD_FAILURE() << what << ": kernel " << std::hexfloat << kernel << ", oracle " << reference
                          << std::defaultfloat << ", error " << error << " exceeds the bound " << bound;
    }

    double medianRelativeBound() {
        std::sort(relativeBounds.begin(), relativeBounds.end());
        return relativeBounds[relativeBounds.size() / 2];
    }
};

// -------------------------------------------------------------- corbisk

// Bound for one placement distance f = |a - b|:
// - each coordinate of a placement is four terms added after three
//   products: within chainBound(4) times the sum of the terms' magnitudes;
// - the difference a - b adds one rounding, u |delta|;
// - the sum of squares carries chainBound(3) relative error, halved by the square
//   root, which adds its own u;
// - the oracle's value is rounded once to double, u / 2.
double placementBound(const Pose& A, const Pose& B, Point3 p, double f) {
    const double rows = norm(rowMagnitude(A, p, 0) + rowMagnitude(B, p, 0),
                             rowMagnitude(A, p, 1) + rowMagnitude(B, p, 1),
                             rowMagnitude(A, p, 2) + rowMagnitude(B, p, 2));
    return chainBound(4) * rows + (u + chainBound(3) / 2 + u + u / 2) * f;
}

TEST(OracleCrossCheck, PlacementDistancesOfRandomScenes) {
    SCOPED_TRACE(seedTrace(kPlacementPointSeed));
    std::mt19937_64 rng(kPlacementPointSeed);
    Agreement agreement;
    const std::vector<Scene> scenes = randomScenes(kScenes);
    for (size_t s = 0; s < scenes.size(); ++s) {
        const Scene& scene = scenes[s];
        const std::vector<Point3> pts = randomPoints(rng, kPointsPerScene, scene.pointRange);
        const std::vector<double> data = pointArray(pts);
        std::vector<double> distances(kPointsPerScene);
        const double mean = placementDistances(PointSet{kPointsPerScene, data.data()},
                                               PoseMatrix{scene.poseA.data()},
                                               PoseMatrix{scene.poseB.data()}, distances.data());
        double sum = 0;
        for (int i = 0; i < kPointsPerScene; ++i) {
            const double f = oracle::placementReference(scene.poseA.data(), scene.poseB.data(), pts[i]).distance;
            agreement.record(distances[i], f, placementBound(scene.poseA, scene.poseB, pts[i], f),
                             "scene " + std::to_string(s) + " point " + std::to_string(i));
            sum += distances[i];
        }
        // The mean is the kernel's own distances summed in point order.
        EXPECT_EQ(bitsOf(mean), bitsOf(sum / kPointsPerScene)) << "scene " << s;
    }
    std::printf("placement: worst error / bound %.3g, median bound / distance %.3g\n",
                agreement.worstRatio, agreement.medianRelativeBound());
    // A bound so loose that it would pass anything would show here.
    EXPECT_LT(agreement.medianRelativeBound(), 1e-13);
}

// ------------------------------------------------------------- skelvane

// Bound for one line distance, to first order in u, step by step along the
// kernel's operations (r.x = the oracle's exact value of x):
//   placements a, b:    ea = chainBound(4) |row magnitudes of A|, eb likewise
//   e = a - S:          ee = ea + u |e|
//   numerator N:        four determinants of six double products each,
//                       combined by three more additions: at most ten
//                       roundings per term, chainBound(10) N_abs
//   denominator D:      three determinants, two combining additions: chainBound(9)
//                       D_abs, plus |n| ee because D = n.e is linear in e
//   t = -N / D:         dt = chainBound(10) N_abs / |D| + |t| ((chainBound(9) D_abs +
//                       |n| ee) / |D| + u)
//   q = e t + S:        eq = |t| ee + |e| dt + u (|e| |t| + |q|)
//   d = q - b, w = b - a: ed = eq + eb + u |d|, ew = ea + eb + u |w|
// The distance f = |w - (w.d / d.d) d| moves by at most |dw| when w moves,
// and by at most |w| |dd| / |d| when d moves (the direction of d turns by at
// most |dd| / |d|). Evaluating f from w and d: k = -(w.d)/(d.d) carries
// (2 chainBound(3) + u) |w| / |d|, v = k d + w then (2 chainBound(3) + 2u) |w| + u f,
// and the square root of v.v a relative (chainBound(3) / 2 + u). The oracle's
// rounding adds u f / 2.
//
// First order is exact enough once every relative error in the chain is
// small: points where dt / |t| or ed / |d| exceeds 1e-6 (a projection line
// nearly parallel to the plane, or b nearly at q) are left out and counted,
// and the neglected second-order terms, below 1e-6 of the first-order ones,
// are covered by a factor of 1 + 1e-5.
struct LineBound {
    double bound;
    bool firstOrderHolds;
};

LineBound lineBound(const Scene& scene, const PlaneRows& plane, Point3 p, const oracle::LineReference& r) {
    const Pose &A = scene.poseA, &B = scene.poseB;
    const double ea = chainBound(4) * norm(rowMagnitude(A, p, 0), rowMagnitude(A, p, 1), rowMagnitude(A, p, 2));
    const double eb = chainBound(4) * norm(rowMagnitude(B, p, 0), rowMagnitude(B, p, 1), rowMagnitude(B, p, 2));
    const double ee = ea + u * norm(r.e);
    const Vector3 q1 = absolute({plane.xs[0], plane.ys[0], plane.zs[0]});
    const Vector3 q2 = absolute({plane.xs[1], plane.ys[1], plane.zs[1]});
    const Vector3 q3 = absolute({plane.xs[2], plane.ys[2], plane.zs[2]});
    const Vector3 s = absolute({scene.source.x, scene.source.y, scene.source.z});
    const Vector3 e = absolute(r.e);
    const double numeratorAbs = permanent(q2, q3, s) + permanent(q1, q3, s) + permanent(q1, q2, s) +
                                permanent(q1, q2, q3);
    const double denominatorAbs = permanent(q2, q3, e) + permanent(q1, q3, e) + permanent(q1, q2, e);
    const double D = std::fabs(r.denominator), t = std::fabs(r.t);
    const double dt = chainBound(10) * numeratorAbs / D + t * ((chainBound(9) * denominatorAbs + norm(r.normal) * ee) / D + u);
    const double eq = t * ee + norm(r.e) * dt + u * (norm(r.e) * t + norm(r.q));
    const double ed = eq + eb + u * norm(r.d);
    const double ew = ea + eb + u * norm(r.w);
    const double w = norm(r.w), d = norm(r.d), f = r.distance;
    const double bound = ew + w * ed / d + (2 * chainBound(3) + 2 * u) * w + u * f + (chainBound(3) / 2 + u) * f + u / 2 * f;
    const bool firstOrderHolds = dt <= 1e-6 * t && ed <= 1e-6 * d;
    return {bound * (1 + 1e-5), firstOrderHolds};
}

TEST(OracleCrossCheck, LineDistancesOfRandomScenes) {
    SCOPED_TRACE(seedTrace(kLinePointSeed));
    std::mt19937_64 rng(kLinePointSeed);
    Agreement agreement;
    int checked = 0, leftOut = 0;
    const std::vector<Scene> scenes = randomScenes(kScenes);
    for (size_t s = 0; s < scenes.size(); ++s) {
        const Scene& scene = scenes[s];
        const PlaneRows plane = planeFromPose(PoseMatrix{scene.planePose.data()});
        const std::vector<Point3> pts = randomPoints(rng, kPointsPerScene, scene.pointRange);
        const std::vector<double> data = pointArray(pts);
        std::vector<double> distances(kPointsPerScene);
        const double mean = lineDistances(PointSet{kPointsPerScene, data.data()}, PoseMatrix{scene.poseA.data()},
                                          PoseMatrix{scene.poseB.data()}, plane, scene.source, distances.data());
        double sum = 0;
        for (int i = 0; i < kPointsPerScene; ++i) {
            sum += distances[i];
            const oracle::LineReference r =
                oracle::lineReference(scene.poseA.data(), scene.poseB.data(), plane, scene.source, pts[i]);
            const LineBound b = lineBound(scene, plane, pts[i], r);
            if (!b.firstOrderHolds) {
                ++leftOut;
                continue;
            }
            ++checked;
            agreement.record(distances[i], r.distance, b.bound,
                             "scene " + std::to_string(s) + " point " + std::to_string(i));
        }
        EXPECT_EQ(bitsOf(mean), bitsOf(sum / kPointsPerScene)) << "scene " << s;
    }
    std::printf("line: %d points checked, %d ill-conditioned left out; worst error / bound %.3g, "
                "median bound / distance %.3g\n",
                checked, leftOut, agreement.worstRatio, agreement.medianRelativeBound());
    // The scenes are built to be mostly well conditioned; if most points were
    // left out, this test would be checking nothing.
    EXPECT_LT(leftOut, checked / 100);
    EXPECT_LT(agreement.medianRelativeBound(), 1e-12);
}

// The oracle itself on the cases whose values are known by hand, so that a
// fault in it cannot hide a fault in the kernel.
TEST(OracleCrossCheck, OracleGivesTheKnownValues) {
    const Pose I = identityPose();
    EXPECT_EQ(oracle::placementReference(I.data(), translationPose(3, 4, 0).data(), {1, 2, 3}).distance, 5.0);
    const PlaneRows plane = planeFromPose(PoseMatrix{I.data()});
    auto line = [&](const Pose& B) {
        return oracle::lineReference(I.data(), B.data(), plane, {0, 0, 10}, {1, 1, 5});
    };
    const oracle::LineReference r = line(translationPose(1, 0, 0));
    EXPECT_EQ(r.distance, 1.0);
    EXPECT_EQ(r.q.x, 2.0);
    EXPECT_EQ(r.q.y, 2.0);
    EXPECT_EQ(r.q.z, 0.0);
    // 1 / sqrt(19) in double carries two roundings, the oracle one.
    EXPECT_NEAR(line(translationPose(0, 0, 1)).distance, 1.0 / std::sqrt(19.0), 6e-17);
    EXPECT_EQ(line(translationPose(0.5, 0.5, -2.5)).distance, 0.0);
}

}  // namespace
