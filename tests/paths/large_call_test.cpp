// A one-thread call of a million points on every path, its distances
// starting anywhere (a host's output array need not be aligned to a vector,
// and the loop's stores of whole vectors must not care): every path must
// give the scalar path's bits, write every distance and nothing before or
// after.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "corbisk/placement_distances.h"
#include "skelvane/line_distances.h"
#include "skelvane/projection.h"
#include "tests/kernel/test_support.h"
#include "tests/support/kernel_calls.h"

namespace {

using namespace kerneltest;

// Past the caches, with a tail that fills no vector.
constexpr int32_t kPoints = (1 << 20) + 13;
constexpr int kGuard = 8;
const double kUnwritten = fromBits(0x7ff4dead0000beefULL);  // no arithmetic makes a signalling NaN

struct Call {
    bool line;
    bool rows;
};

std::string nameOf(Call call, KernelPath path, int offset) {
    return std::string(call.line ? "line" : "placement") + (call.rows ? " of rows" : "") + " on " +
           kernelPathName(path) + ", distances " + std::to_string(offset) + " doubles past a 64-byte line";
}

TEST(LargeOneThreadCall, SameBitsWhereverTheDistancesStart) {
    std::mt19937_64 rng(2312);
    std::uniform_real_distribution<double> coordinate(-3.0, 3.0);
    // Finite distances only, so that the mean shows the order of the
    // additions (special values are paths_test's, on the same per-point code).
    std::vector<double> columns(3 * static_cast<size_t>(kPoints)), rows(columns.size());
    for (int32_t i = 0; i < kPoints; ++i)
        for (int c = 0; c < 3; ++c) {
            const double v = coordinate(rng);
            columns[static_cast<size_t>(c) * kPoints + i] = v;
            rows[3 * static_cast<size_t>(i) + c] = v;
        }
    const Pose a = poseFromRows({{0.9, 0.1, -0.2, 0.5}, {-0.1, 1.1, 0.05, -0.3}, {0.2, 0.0, 0.95, 0.1}});
    const Pose b = poseFromRows({{1.0, 0.05, 0.0, 0.4}, {0.0, 0.97, 0.1, -0.2}, {-0.1, 0.02, 1.02, 0.3}});
    const Pose planePose = poseFromRows({{1, 0, 0.1, 0}, {0, 1, 0.05, 0}, {0, 0, 1, -6}});
    const PlaneRows plane = planeFromPose(PoseMatrix{planePose.data()});
    const Point3 source{0.2, -0.1, 25};

    // One array serves every offset: its start is on a 64-byte line.
    std::vector<double> storage(static_cast<size_t>(kPoints) + 2 * kGuard + 16);
    double* const lineStart = reinterpret_cast<double*>(
        (reinterpret_cast<uintptr_t>(storage.data()) + kGuard * sizeof(double) + 63) / 64 * 64);
    auto run = [&](Call call, KernelPath path, double* distances) {
        const PoseMatrix pa{a.data()}, pb{b.data()};
        const CallRoad oneThread = roadWith(path, {1, 0});
        const PointCoordinates points = call.rows ? coordinatesOfRows(kPoints, rows.data())
                                                  : coordinatesOf(PointSet{kPoints, columns.data()});
        return call.line ? lineMean(oneThread, points, pa, pb, plane, source, distances)
                         : placementMean(oneThread, points, pa, pb, distances);
    };

    for (Call call : {Call{false, false}, Call{false, true}, Call{true, false}, Call{true, true}}) {
        std::vector<double> expected(kPoints);
        const double expectedMean = run(call, KernelPath::scalar, expected.data());
        for (KernelPath path : allKernelPaths) {
            if (!kernelPathAvailable(path) || path == KernelPath::scalar) continue;
            // No head, a head of one, an odd one, and the longest AVX-512 has.
            for (int offset : {0, 1, 3, 7}) {
                SCOPED_TRACE(nameOf(call, path, offset));
                std::fill(storage.begin(), storage.end(), kUnwritten);
                double* distances = lineStart + offset;
                EXPECT_EQ(bitsOf(run(call, path, distances)), bitsOf(expectedMean)) << "mean";
                int wrong = 0;
                for (int32_t i = 0; i < kPoints; ++i)
                    if (bitsOf(distances[i]) != bitsOf(expected[i]) && ++wrong <= 3)
                        ADD_FAILURE() << "distance " << i << " has the bits " << std::hex << bitsOf(distances[i])
                                      << ", scalar gives " << bitsOf(expected[i]);
                for (int g = 1; g <= kGuard; ++g) {
                    EXPECT_EQ(bitsOf(distances[-g]), bitsOf(kUnwritten)) << "written " << g << " before the start";
                    EXPECT_EQ(bitsOf(distances[kPoints - 1 + g]), bitsOf(kUnwritten)) << "written " << g << " past the end";
                }
                if (HasFailure()) return;
            }
        }
    }
}

}  // namespace
