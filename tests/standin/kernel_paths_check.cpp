// The kernel paths of the Windows build, run under Wine: each must give the
// scalar path's bits. The Windows ABI aligns the stack to 16 bytes only, so
// the wide paths' spills and the OS's saving of the AVX-512 registers are
// exercised here and nowhere else. (The native paths test is GoogleTest,
// which does not build with mingw's win32 thread model.)
//
//   kernel_paths_check <path> [--required]
// checks one path. A path this CPU lacks is a skip (exit 77) with the reason,
// or a failure with --required (where the machine has the feature, Wine must
// let the dispatch use it).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "corbisk/placement_distances.h"
#include "skelvane/line_distances.h"
#include "skelvane/projection.h"
#include "tests/support/kernel_calls.h"

namespace {

// xorshift64 from a fixed seed, named in every failure.
const uint64_t kSeed = 0x9e3779b97f4a7c15ull;
uint64_t state = kSeed;

double uniform(double low, double high) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return low + (high - low) * static_cast<double>(state >> 11) * 0x1p-53;
}

bool sameBits(const double* a, const double* b, size_t count) {
    return std::memcmp(a, b, count * sizeof(double)) == 0;
}

// Outputs start as a signalling NaN: every output of a kernel comes out of
// arithmetic, which quiets it, so an element still holding it was never
// written, whatever the input.
const uint64_t kUnwrittenBits = 0x7ff4dead0000beefull;

std::vector<double> unwrittenBuffer(size_t count) {
    double unwritten;
    std::memcpy(&unwritten, &kUnwrittenBits, sizeof unwritten);
    return std::vector<double>(count, unwritten);
}

bool anyUnwritten(const std::vector<double>& values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint64_t bits;
        std::memcpy(&bits, &values[i], sizeof bits);
        if (bits == kUnwrittenBits) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const bool usage = argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--required") != 0);
    const KernelPath* path = nullptr;
    for (const KernelPath& p : allKernelPaths)
        if (!usage && std::strcmp(kernelPathName(p), argv[1]) == 0) path = &p;
    if (!path) {
        std::printf("usage: kernel_paths_check scalar|sse2|avx2|avx512 [--required]\n");
        return 2;
    }
    std::printf("best path: %s\n", kernelPathName(bestKernelPath()));
    if (!kernelPathAvailable(*path)) {
        if (argc == 3) {
            std::printf("FAIL the %s path is not available here, and this machine has it\n", argv[1]);
            return 1;
        }
        std::printf("SKIP this CPU (or the OS under Wine) has no %s\n", argv[1]);
        return 77;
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

    int calls = 0, mismatches = 0, unwritten = 0;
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
            const PointCoordinates points = coordinatesOf(PointSet{n, data});
            // One element past the end, which must stay unwritten.
            const size_t size = static_cast<size_t>(n) + 1;
            for (int kernel = 0; kernel < 2; ++kernel) {
                std::vector<double> expected = unwrittenBuffer(size), got = unwrittenBuffer(size);
                double means[2];
                if (kernel == 0) {
                    means[0] = placementMean(roadOn(KernelPath::scalar), points, poseA, poseB, expected.data());
                    means[1] = placementMean(roadOn(*path), points, poseA, poseB, got.data());
                } else {
                    means[0] = lineMean(roadOn(KernelPath::scalar), points, poseA, poseB, plane, source, expected.data());
                    means[1] = lineMean(roadOn(*path), points, poseA, poseB, plane, source, got.data());
                }
                mismatches += !sameBits(expected.data(), got.data(), size) + !sameBits(means, means + 1, 1);
                unwritten += anyUnwritten(got, static_cast<size_t>(n));
                ++calls;
            }
        }
    std::printf("%s: %d calls, %d differ from the scalar bits, %d left a distance unwritten\n",
                argv[1], calls, mismatches, unwritten);
    if (mismatches || unwritten) {
        std::printf("FAILED (inputs from xorshift64 seed 0x%llx)\n", static_cast<unsigned long long>(kSeed));
        return 1;
    }
    std::printf("%s gives the scalar bits\n", argv[1]);
    return 0;
}
