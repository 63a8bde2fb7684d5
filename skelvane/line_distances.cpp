#include "skelvane/line_distances.h"

#include "skelvane/line_paths.h"

namespace {

double lineDistancesOf(KernelPath path, const PointCoordinates& points, PoseMatrix poseA,
                       PoseMatrix poseB, const PlaneRows& plane, Point3 source, double* distances) {
    LineEntry* entry = kernelEntryFor<LineEntry>(path, KERNEL_ENTRIES(lineDistances));
    // The plane and source are the same for every point: prepared once here.
    return entry(points, poseA, poseB, prepareProjection(plane, source), distances);
}

}  // namespace

double lineDistancesOn(KernelPath path, PointSet points, PoseMatrix poseA, PoseMatrix poseB,
                       const PlaneRows& plane, Point3 source, double* distances) {
    return lineDistancesOf(path, coordinatesOf(points), poseA, poseB, plane, source, distances);
}

double lineDistancesOn(KernelPath path, PointRows points, PoseMatrix poseA, PoseMatrix poseB,
                       const PlaneRows& plane, Point3 source, double* distances) {
    return lineDistancesOf(path, coordinatesOf(points), poseA, poseB, plane, source, distances);
}

double lineDistances(PointSet points, PoseMatrix poseA, PoseMatrix poseB, const PlaneRows& plane,
                     Point3 source, double* distances) {
    return lineDistancesOn(bestKernelPath(), points, poseA, poseB, plane, source, distances);
}

double lineDistances(PointRows points, PoseMatrix poseA, PoseMatrix poseB, const PlaneRows& plane,
                     Point3 source, double* distances) {
    return lineDistancesOn(bestKernelPath(), points, poseA, poseB, plane, source, distances);
}
