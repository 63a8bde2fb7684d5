#include "corbisk/placement_distances.h"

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

// For now one pass over the points per pose.
template <class Points>
void placementDistancesOfStack(Points points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                               double* means, double* distances, ThreadRequest threads) {
    const std::ptrdiff_t n = points.count;
    for (std::ptrdiff_t k = 0; k < poses; ++k)
        means[k] = placementDistances(points, poseAt(poseA, k), poseAt(poseB, k),
                                      distances ? distances + k * n : nullptr, threads);
}

}  // namespace

void placementDistances(PointSet points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                        double* means, double* distances, ThreadRequest threads) {
    placementDistancesOfStack(points, poseA, poseB, poses, means, distances, threads);
}

void placementDistances(PointRows points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                        double* means, double* distances, ThreadRequest threads) {
    placementDistancesOfStack(points, poseA, poseB, poses, means, distances, threads);
}

double placementDistancesWith(KernelPath path, PointSet points, PoseMatrix poseA, PoseMatrix poseB,
                              double* distances, PointThreads threads) {
    return placementDistancesOf(path, coordinatesOf(points), poseA, poseB, distances, threads);
}

double placementDistancesWith(KernelPath path, PointRows points, PoseMatrix poseA, PoseMatrix poseB,
                              double* distances, PointThreads threads) {
    return placementDistancesOf(path, coordinatesOf(points), poseA, poseB, distances, threads);
}
