#include "corbisk/placement_distances.h"

#include "common/kernel_call.h"
#include "corbisk/placement_paths.h"

namespace {

// What a point costs on each path, in additions of the in-order sum (see
// PointCost), from which the threshold and the default thread count follow;
// how they were measured: docs/performance.md. NEON has two lanes, as SSE2
// has.
constexpr KernelRoad<PlacementCallData> placementRoad = {
    KERNEL_ENTRIES(placementPath),
    // Scalar, SSE2, AVX2, AVX-512, NEON.
    {{6.8}, {3.8}, {1.7}, {1.5}, {3.8}},
};

constexpr PlacementCallData none{};

}  // namespace

ThreadingLimits placementThreadingOn(KernelPath path) { return threadingLimitsOn(path, placementRoad.costs); }

double placementDistances(PointSet points, PoseMatrix poseA, PoseMatrix poseB, double* distances,
                          ThreadRequest threads) {
    return callBySize(placementRoad, bestKernelPath(), coordinatesOf(points), poseA, poseB, none, distances,
                      threads);
}

double placementDistances(PointRows points, PoseMatrix poseA, PoseMatrix poseB, double* distances,
                          ThreadRequest threads) {
    return callBySize(placementRoad, bestKernelPath(), coordinatesOf(points), poseA, poseB, none, distances,
                      threads);
}

void placementDistances(PointSet points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                        double* means, double* distances, ThreadRequest threads) {
    stackBySize(placementRoad, bestKernelPath(), coordinatesOf(points), poseA, poseB, none, poses, means,
                distances, threads);
}

void placementDistances(PointRows points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                        double* means, double* distances, ThreadRequest threads) {
    stackBySize(placementRoad, bestKernelPath(), coordinatesOf(points), poseA, poseB, none, poses, means,
                distances, threads);
}

double placementDistancesOn(KernelPath path, PointSet points, PoseMatrix poseA, PoseMatrix poseB,
                            double* distances) {
    return callBySize(placementRoad, path, coordinatesOf(points), poseA, poseB, none, distances, {0});
}

double placementDistancesOn(KernelPath path, PointRows points, PoseMatrix poseA, PoseMatrix poseB,
                            double* distances) {
    return callBySize(placementRoad, path, coordinatesOf(points), poseA, poseB, none, distances, {0});
}

void placementDistancesOn(KernelPath path, PointSet points, PoseStack poseA, PoseStack poseB,
                          std::ptrdiff_t poses, double* means, double* distances) {
    stackBySize(placementRoad, path, coordinatesOf(points), poseA, poseB, none, poses, means, distances, {0});
}

void placementDistancesOn(KernelPath path, PointRows points, PoseStack poseA, PoseStack poseB,
                          std::ptrdiff_t poses, double* means, double* distances) {
    stackBySize(placementRoad, path, coordinatesOf(points), poseA, poseB, none, poses, means, distances, {0});
}

double placementDistancesWith(KernelPath path, PointSet points, PoseMatrix poseA, PoseMatrix poseB,
                              double* distances, PointThreads threads) {
    return callWith(placementRoad, path, coordinatesOf(points), poseA, poseB, none, distances, threads);
}

double placementDistancesWith(KernelPath path, PointRows points, PoseMatrix poseA, PoseMatrix poseB,
                              double* distances, PointThreads threads) {
    return callWith(placementRoad, path, coordinatesOf(points), poseA, poseB, none, distances, threads);
}

void placementDistancesWith(KernelPath path, PointSet points, PoseStack poseA, PoseStack poseB,
                            std::ptrdiff_t poses, double* means, double* distances, PointThreads threads) {
    stackWith(placementRoad, path, coordinatesOf(points), poseA, poseB, none, poses, means, distances, threads);
}

void placementDistancesWith(KernelPath path, PointRows points, PoseStack poseA, PoseStack poseB,
                            std::ptrdiff_t poses, double* means, double* distances, PointThreads threads) {
    stackWith(placementRoad, path, coordinatesOf(points), poseA, poseB, none, poses, means, distances, threads);
}
