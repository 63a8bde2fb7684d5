#include "corbisk/placement_distances.h"

#include "common/point_workers.h"
#include "corbisk/placement_paths.h"

namespace {

// Where threads pay off, per path: the smallest call that is faster shared
// out, the most threads the in-order sum can take distances from, and the
// fewest that beat one. Measured on AVX2 (Zen 3, bench/kernel_bench.cpp,
// fastest of 3 runs, ns per point): one thread 1.43 at N = 1e4, 1.48 at 3e4
// and 1.5 at 1e5; 8 threads 1.51, 1.20 and 1.02, and 0.96 at 1e6 (the
// in-order sum alone: 0.94); 3 threads 1.6 at every N, 4 threads 1.26 at
// 1e5. The other paths make a distance more slowly, so the same limits hold
// for them at least as well.
ThreadingLimits placementThreading(KernelPath) { return {20000, 8, 4}; }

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
