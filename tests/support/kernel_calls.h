// One pair of poses through either kernel's one entry, as the tests and
// benchmarks write it: the mean, and the distances into `distances` unless
// it is null, on `road`'s path and threads (roadOn, roadWith, hostRoad).
#pragma once

#include "common/pose_call.h"
#include "corbisk/placement_distances.h"
#include "skelvane/line_distances.h"

inline double placementMean(const CallRoad& road, PointCoordinates points, PoseMatrix poseA, PoseMatrix poseB,
                            double* distances) {
    double mean;
    placementDistances(onePoseCall(points, poseA, poseB, &mean, distances), road);
    return mean;
}

inline double lineMean(const CallRoad& road, PointCoordinates points, PoseMatrix poseA, PoseMatrix poseB,
                       const PlaneRows& plane, Point3 source, double* distances) {
    double mean;
    lineDistances(onePoseCall(points, poseA, poseB, &mean, distances), plane, source, road);
    return mean;
}
