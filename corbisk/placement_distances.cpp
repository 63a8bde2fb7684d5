#include "corbisk/placement_distances.h"

#include "corbisk/placement_paths.h"

namespace {

double placementDistancesOf(KernelPath path, const PointCoordinates& points, PoseMatrix poseA,
                            PoseMatrix poseB, double* distances) {
    PlacementEntry* entry =
        kernelEntryFor<PlacementEntry>(path, KERNEL_ENTRIES(placementDistances));
    return entry(points, poseA, poseB, distances);
}

}  // namespace

double placementDistancesOn(KernelPath path, PointSet points, PoseMatrix poseA, PoseMatrix poseB,
                            double* distances) {
    return placementDistancesOf(path, coordinatesOf(points), poseA, poseB, distances);
}

double placementDistancesOn(KernelPath path, PointRows points, PoseMatrix poseA, PoseMatrix poseB,
                            double* distances) {
    return placementDistancesOf(path, coordinatesOf(points), poseA, poseB, distances);
}

double placementDistances(PointSet points, PoseMatrix poseA, PoseMatrix poseB, double* distances) {
    return placementDistancesOn(bestKernelPath(), points, poseA, poseB, distances);
}

double placementDistances(PointRows points, PoseMatrix poseA, PoseMatrix poseB, double* distances) {
    return placementDistancesOn(bestKernelPath(), points, poseA, poseB, distances);
}
