// The kernel paths of the Windows build, run under Wine: each must give the
// scalar path's bits. The Windows ABI aligns the stack to 16 bytes only, so
// the wide paths' spills and the OS's saving of the AVX-512 registers are
// exercised here and nowhere else. (The native paths test is GoogleTest,
// which does not build with mingw's win32 thread model.)
//
//   kernel_paths_check [--require <path>]   fails if <path> is not available
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "corbisk/placement_distances.h"
#include "skelvane/line_distances.h"
#include "skelvane/projection.h"

namespace {

uint64_t state = 0x9e3779b97f4a7c15ull;

double uniform(double low, double high) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return low + (high - low) * static_cast<double>(state >> 11) * 0x1p-53;
}

bool sameBits(const double* a, const double* b, size_t count) {
    return std::memcmp(a, b, count * sizeof(double)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* required = argc == 3 && std::strcmp(argv[1], "--require") == 0 ? argv[2] : nullptr;
    int failed = 0;
    std::printf("best path: %s\n", kernelPathName(bestKernelPath()));
    if (required) {
        bool found = false;
        for (KernelPath path : allKernelPaths)
            if (std::strcmp(kernelPathName(path), required) == 0) found = kernelPathAvailable(path);
        if (!found) {
            std::printf("FAIL the %s path is not available here\n", required);
            ++failed;
        }
    }

    double poses[3][16];
    for (auto& pose : poses)
        for (double& element : pose) element = uniform(-2, 2);
    const PoseMatrix poseA{poses[0]}, poseB{poses[1]};
    const PlaneRows plane = planeFromPose(PoseMatrix{poses[2]});
    const Point3 source{uniform(-50, 50), uniform(-50, 50), uniform(50, 100)};

    // Every count up to a few vector widths (the tails), some long runs, and
    // point data starting off the vector alignment.
    std::vector<int32_t> counts;
    for (int32_t n = 0; n <= 33; ++n) counts.push_back(n);
    for (int32_t n : {257, 1000, 4099}) counts.push_back(n);

    for (KernelPath path : allKernelPaths) {
        if (!kernelPathAvailable(path)) {
            std::printf("%s: not available\n", kernelPathName(path));
            continue;
        }
        int calls = 0, mismatches = 0;
        for (int32_t n : counts)
            for (int offset : {0, 1, 3}) {
                std::vector<double> buffer(offset + 3 * static_cast<size_t>(n) + 1);
                double* data = buffer.data() + offset;
                for (int32_t i = 0; i < 3 * n; ++i) data[i] = uniform(-100, 100);
                if (n > 10) {
                    data[3] = std::numeric_limits<double>::quiet_NaN();
                    data[n + 5] = std::numeric_limits<double>::infinity();
                    data[2 * n + 7] = -0.0;
                }
                const PointSet points{n, data};
                std::vector<double> expected(n + 1), got(n + 1);
                double means[2][2];
                means[0][0] = placementDistancesOn(KernelPath::scalar, points, poseA, poseB, expected.data());
                means[0][1] = placementDistancesOn(path, points, poseA, poseB, got.data());
                mismatches += !sameBits(expected.data(), got.data(), n);
                means[1][0] = lineDistancesOn(KernelPath::scalar, points, poseA, poseB, plane, source,
                                              expected.data());
                means[1][1] = lineDistancesOn(path, points, poseA, poseB, plane, source, got.data());
                mismatches += !sameBits(expected.data(), got.data(), n);
                mismatches += !sameBits(means[0], means[0] + 1, 1) + !sameBits(means[1], means[1] + 1, 1);
                calls += 2;
            }
        std::printf("%s: %d calls, %d differ from the scalar bits\n", kernelPathName(path), calls,
                    mismatches);
        if (mismatches) ++failed;
    }
    std::printf("%s\n", failed ? "FAILED" : "all paths give the scalar bits");
    return failed ? 1 : 0;
}
