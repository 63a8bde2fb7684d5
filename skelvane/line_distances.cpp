#include "skelvane/line_distances.h"

#include "common/kernel_call.h"
#include "skelvane/line_formula.h"
#include "skelvane/line_paths.h"

namespace {

constexpr KernelPaths<ProjectionSetup<double>> linePaths = KERNEL_ENTRIES(linePath);

}  // namespace

double lineDistances(PointSet points, PoseMatrix poseA, PoseMatrix poseB, const PlaneRows& plane,
                     Point3 source, double* distances) {
    double mean;
    lineDistances(onePoseCall(coordinatesOf(points), poseA, poseB, &mean, distances), plane, source,
                  hostRoad({0}));
    return mean;
}

// The plane and source are the same for every point and pose: the
// projection is prepared once a call.
void lineDistances(const PoseCall& call, const PlaneRows& plane, Point3 source, const CallRoad& road) {
    runCall(linePaths, call, prepareProjection(plane, source), road);
}

ThreadingLimits lineThreadingOn(KernelPath path) {
    return threadingLimitsFor({LineFormula::figures.pointCost[laneEntry(kernelPathLanes(path))]});
}
