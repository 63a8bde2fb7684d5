#include "corbisk/placement_distances.h"

#include <cstdint>

#include "common/point_workers.h"
#include "corbisk/placement_paths.h"

namespace {

// What a point costs on each path, in additions of the in-order sum (see
// PointCost), from which the threshold and the default thread count follow:
// bench/kernel_bench.cpp's one-thread time at N = 1e5 over its sum floor's,
// on the CPU kind where the path is the one that runs (Zen 3 for SSE2 and
// AVX2, Zen 5 for AVX-512; Zen 5's 2-cycle addition made SSE2 and AVX2
// cost it a third more: 5.3 and 2.25). NEON has two lanes, as SSE2 has.
ThreadingLimits placementThreading(KernelPath path) {
    // Scalar, SSE2, AVX2, AVX-512, NEON.
    return threadingLimitsOn(path, {{6.8}, {3.8}, {1.7}, {1.5}, {3.8}});
}

// With fewer poses than threads, whole poses on as many threads as poses
// from 2 poses on: at 2 to 6 poses and N = 3e4 to 1e6 they took 0.25 to 0.85
// times as long as each pose shared out by chunks in turn (AVX-512, Zen 5,
// bench/kernel_bench.cpp threads/stack_modes, fastest of 7; one thread
// makes a point in about 0.9 ns, the in-order sum takes about 0.75).
constexpr std::ptrdiff_t placementWholePosesFrom = 2;

struct PlacementCall {
    PlacementChunkEntry* chunk;
    PlacementChunkSumEntry* chunkSum;
    PoseMatrix poseA;
    PoseMatrix poseB;
};

void placementChunkOf(const void* arguments, const PointCoordinates& points, double* slot,
                      double* distances) {
    const PlacementCall& call = *static_cast<const PlacementCall*>(arguments);
    call.chunk(points, call.poseA, call.poseB, slot, distances);
}

double placementChunkSumOf(const void* arguments, const PointCoordinates& points, double* distances,
                           double sum) {
    const PlacementCall& call = *static_cast<const PlacementCall*>(arguments);
    return call.chunkSum(points, call.poseA, call.poseB, distances, sum);
}

double placementDistancesOf(KernelPath path, const PointCoordinates& points, PoseMatrix poseA,
                            PoseMatrix poseB, double* distances, PointThreads threads) {
    if (threads.threads > 1) {
        const PlacementCall call{kernelEntryFor<PlacementChunkEntry>(path, KERNEL_ENTRIES(placementChunk)),
                                 kernelEntryFor<PlacementChunkSumEntry>(path, KERNEL_ENTRIES(placementChunkSum)),
                                 poseA, poseB};
        double mean;
        if (meanInPointOrder({placementChunkOf, placementChunkSumOf, &call}, points, distances, threads, &mean))
            return mean;
    }
    PlacementEntry* entry =
        kernelEntryFor<PlacementEntry>(path, KERNEL_ENTRIES(placementDistances));
    return entry(points, poseA, poseB, distances);
}

// A small call goes straight to the one-thread loop: one comparison, before
// the environment or the workers are looked at.
double placementDistancesBySize(KernelPath path, const PointCoordinates& points, PoseMatrix poseA,
                                PoseMatrix poseB, double* distances, ThreadRequest request) {
    const ThreadingLimits limits = placementThreading(path);
    const PointThreads threads =
        points.count < limits.minimumPoints ? PointThreads{1, 0} : threadsForCall(limits, request);
    return placementDistancesOf(path, points, poseA, poseB, distances, threads);
}

}  // namespace

double placementDistancesOn(KernelPath path, PointSet points, PoseMatrix poseA, PoseMatrix poseB,
                            double* distances) {
    return placementDistancesBySize(path, coordinatesOf(points), poseA, poseB, distances, {0});
}

double placementDistancesOn(KernelPath path, PointRows points, PoseMatrix poseA, PoseMatrix poseB,
                            double* distances) {
    return placementDistancesBySize(path, coordinatesOf(points), poseA, poseB, distances, {0});
}

double placementDistances(PointSet points, PoseMatrix poseA, PoseMatrix poseB, double* distances,
                          ThreadRequest threads) {
    return placementDistancesBySize(bestKernelPath(), coordinatesOf(points), poseA, poseB, distances, threads);
}

double placementDistances(PointRows points, PoseMatrix poseA, PoseMatrix poseB, double* distances,
                          ThreadRequest threads) {
    return placementDistancesBySize(bestKernelPath(), coordinatesOf(points), poseA, poseB, distances, threads);
}

namespace {

struct PlacementStackCall {
    PlacementStackEntry* entry;
    PointCoordinates points;
    PoseStack poseA;
    PoseStack poseB;
    double* means;
    double* distances;
};

// A share of the poses: the stack entry takes a share too small for its
// sweep to pay (one pose, say) through the one-pose loop itself.
void placementPosesOf(const void* arguments, std::ptrdiff_t first, std::ptrdiff_t count) {
    const PlacementStackCall& call = *static_cast<const PlacementStackCall*>(arguments);
    call.entry(call.points, posesFrom(call.poseA, first), posesFrom(call.poseB, first), count, call.means + first,
               distancesOfPose(call.distances, call.points.count, first));
}

// A stack of `poses` >= 2 on `threads` threads, each taking whole poses
// (one: the calling thread alone).
void placementStackOf(KernelPath path, const PointCoordinates& points, PoseStack poseA, PoseStack poseB,
                      std::ptrdiff_t poses, double* means, double* distances, int threads) {
    const PlacementStackCall call{kernelEntryFor<PlacementStackEntry>(path, KERNEL_ENTRIES(placementStack)), points,
                                  poseA, poseB, means, distances};
    const int used = poses < threads ? static_cast<int>(poses) : threads;
    if (used > 1 && measureWholePoses({placementPosesOf, &call}, poses, poseGroupFor(poses, used), used)) return;
    placementPosesOf(&call, 0, poses);
}

// K = 1 is the one-pose call, by the same road; K = 0 writes nothing. A
// stack shared out by chunks is one call after another, each pose by the
// one-pose road.
void placementStackBySize(KernelPath path, const PointCoordinates& points, PoseStack poseA, PoseStack poseB,
                          std::ptrdiff_t poses, double* means, double* distances, ThreadRequest request) {
    if (poses < 1) return;
    const ThreadingLimits limits = placementThreading(path);
    const int threads = poses == 1 ? 1 : stackThreads(limits, points.count, poses, request);
    if (poses == 1 || stackByChunks(poses, points.count, threads, limits.minimumPoints, placementWholePosesFrom)) {
        for (std::ptrdiff_t k = 0; k < poses; ++k)
            means[k] = placementDistancesBySize(path, points, poseAt(poseA, k), poseAt(poseB, k),
                                                distancesOfPose(distances, points.count, k), request);
    } else {
        placementStackOf(path, points, poseA, poseB, poses, means, distances, threads);
    }
}

template <class Points>
void placementStackWith(KernelPath path, Points points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                        double* means, double* distances, PointThreads threads) {
    const PointCoordinates coordinates = coordinatesOf(points);
    // The seam shares each pose out by chunks whenever there are fewer
    // poses than threads, so that tests reach both ways on small inputs.
    if (poses == 1 || (poses > 1 && stackByChunks(poses, points.count, threads.threads, 0, PTRDIFF_MAX))) {
        for (std::ptrdiff_t k = 0; k < poses; ++k)
            means[k] = placementDistancesOf(path, coordinates, poseAt(poseA, k), poseAt(poseB, k),
                                            distancesOfPose(distances, points.count, k), threads);
    } else if (poses > 1) {
        placementStackOf(path, coordinates, poseA, poseB, poses, means, distances, threads.threads);
    }
}

}  // namespace

void placementDistances(PointSet points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                        double* means, double* distances, ThreadRequest threads) {
    placementStackBySize(bestKernelPath(), coordinatesOf(points), poseA, poseB, poses, means, distances, threads);
}

void placementDistances(PointRows points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                        double* means, double* distances, ThreadRequest threads) {
    placementStackBySize(bestKernelPath(), coordinatesOf(points), poseA, poseB, poses, means, distances, threads);
}

void placementDistancesOn(KernelPath path, PointSet points, PoseStack poseA, PoseStack poseB,
                          std::ptrdiff_t poses, double* means, double* distances) {
    placementStackBySize(path, coordinatesOf(points), poseA, poseB, poses, means, distances, {0});
}

void placementDistancesOn(KernelPath path, PointRows points, PoseStack poseA, PoseStack poseB,
                          std::ptrdiff_t poses, double* means, double* distances) {
    placementStackBySize(path, coordinatesOf(points), poseA, poseB, poses, means, distances, {0});
}

void placementDistancesWith(KernelPath path, PointSet points, PoseStack poseA, PoseStack poseB,
                            std::ptrdiff_t poses, double* means, double* distances, PointThreads threads) {
    placementStackWith(path, points, poseA, poseB, poses, means, distances, threads);
}

void placementDistancesWith(KernelPath path, PointRows points, PoseStack poseA, PoseStack poseB,
                            std::ptrdiff_t poses, double* means, double* distances, PointThreads threads) {
    placementStackWith(path, points, poseA, poseB, poses, means, distances, threads);
}

double placementDistancesWith(KernelPath path, PointSet points, PoseMatrix poseA, PoseMatrix poseB,
                              double* distances, PointThreads threads) {
    return placementDistancesOf(path, coordinatesOf(points), poseA, poseB, distances, threads);
}

double placementDistancesWith(KernelPath path, PointRows points, PoseMatrix poseA, PoseMatrix poseB,
                              double* distances, PointThreads threads) {
    return placementDistancesOf(path, coordinatesOf(points), poseA, poseB, distances, threads);
}
