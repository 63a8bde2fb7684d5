#include "corbisk/placement_distances.h"

#include "common/point_workers.h"
#include "corbisk/placement_paths.h"

namespace {

// Where threads pay off, per path: the smallest call that is faster shared
// out, and the most threads the in-order sum can take distances from (the
// sum adds a distance in one addition's latency; a thread makes one in the
// time a point takes this path). Measured with bench/kernel_bench.cpp.
ThreadingLimits placementThreading(KernelPath path) {
    switch (path) {
        case KernelPath::scalar: return {20000, 8};
        case KernelPath::sse2: return {20000, 6};
        case KernelPath::avx2: return {30000, 4};
        case KernelPath::avx512: return {30000, 4};
        case KernelPath::neon: return {20000, 6};
    }
    return {30000, 4};
}

struct PlacementCall {
    PlacementChunkEntry* chunk;
    PoseMatrix poseA;
    PoseMatrix poseB;
};

void placementChunkOf(const void* arguments, const PointCoordinates& points, double* slot,
                      double* distances) {
    const PlacementCall& call = *static_cast<const PlacementCall*>(arguments);
    call.chunk(points, call.poseA, call.poseB, slot, distances);
}

double placementDistancesOf(KernelPath path, const PointCoordinates& points, PoseMatrix poseA,
                            PoseMatrix poseB, double* distances, PointThreads threads) {
    if (threads.threads > 1) {
        const PlacementCall call{kernelEntryFor<PlacementChunkEntry>(path, KERNEL_ENTRIES(placementChunk)),
                                 poseA, poseB};
        double mean;
        if (meanInPointOrder({placementChunkOf, &call}, points, distances, threads, &mean)) return mean;
    }
    PlacementEntry* entry =
        kernelEntryFor<PlacementEntry>(path, KERNEL_ENTRIES(placementDistances));
    return entry(points, poseA, poseB, distances);
}

// A small call goes straight to the one-thread loop: one comparison, before
// the environment or the workers are looked at.
double placementDistancesBySize(KernelPath path, const PointCoordinates& points, PoseMatrix poseA,
                                PoseMatrix poseB, double* distances) {
    const ThreadingLimits limits = placementThreading(path);
    const PointThreads threads =
        points.count < limits.minimumPoints ? PointThreads{1, 0} : threadsForCall(limits);
    return placementDistancesOf(path, points, poseA, poseB, distances, threads);
}

}  // namespace

double placementDistancesOn(KernelPath path, PointSet points, PoseMatrix poseA, PoseMatrix poseB,
                            double* distances) {
    return placementDistancesBySize(path, coordinatesOf(points), poseA, poseB, distances);
}

double placementDistancesOn(KernelPath path, PointRows points, PoseMatrix poseA, PoseMatrix poseB,
                            double* distances) {
    return placementDistancesBySize(path, coordinatesOf(points), poseA, poseB, distances);
}

double placementDistances(PointSet points, PoseMatrix poseA, PoseMatrix poseB, double* distances) {
    return placementDistancesOn(bestKernelPath(), points, poseA, poseB, distances);
}

double placementDistances(PointRows points, PoseMatrix poseA, PoseMatrix poseB, double* distances) {
    return placementDistancesOn(bestKernelPath(), points, poseA, poseB, distances);
}

double placementDistancesWith(KernelPath path, PointSet points, PoseMatrix poseA, PoseMatrix poseB,
                              double* distances, PointThreads threads) {
    return placementDistancesOf(path, coordinatesOf(points), poseA, poseB, distances, threads);
}

double placementDistancesWith(KernelPath path, PointRows points, PoseMatrix poseA, PoseMatrix poseB,
                              double* distances, PointThreads threads) {
    return placementDistancesOf(path, coordinatesOf(points), poseA, poseB, distances, threads);
}
