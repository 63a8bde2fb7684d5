#include "skelvane/line_distances.h"

#include "skelvane/line_paths.h"

double lineDistancesOn(KernelPath path, PointSet points, PoseMatrix poseA, PoseMatrix poseB,
                       const PlaneRows& plane, Point3 source, double* distances) {
    LineEntry* entry = kernelEntryFor<LineEntry>(path, lineDistancesScalar, lineDistancesSse2,
                                                 lineDistancesAvx2, lineDistancesAvx512);
    // The plane and source are the same for every point: prepared once here.
    return entry(points, poseA, poseB, prepareProjection(plane, source), distances);
}

double lineDistances(PointSet points, PoseMatrix poseA, PoseMatrix poseB, const PlaneRows& plane,
                     Point3 source, double* distances) {
    return lineDistancesOn(bestKernelPath(), points, poseA, poseB, plane, source, distances);
}
