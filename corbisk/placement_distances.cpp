#include "corbisk/placement_distances.h"

#include "common/kernel_call.h"
#include "corbisk/placement_formula.h"
#include "corbisk/placement_paths.h"

namespace {

constexpr KernelPaths<PlacementCallData> placementPaths = KERNEL_ENTRIES(placementPath);

}  // namespace

double placementDistances(PointSet points, PoseMatrix poseA, PoseMatrix poseB, double* distances) {
    double mean;
    placementDistances(onePoseCall(coordinatesOf(points), poseA, poseB, &mean, distances), hostRoad({0}));
    return mean;
}

void placementDistances(const PoseCall& call, const CallRoad& road) {
    runCall(placementPaths, call, PlacementCallData{}, road);
}

ThreadingLimits placementThreadingOn(KernelPath path) {
    return threadingLimitsFor({PlacementFormula::figures.pointCost[laneEntry(kernelPathLanes(path))]});
}
