// Distance from each point's first placement to the line through its second
// placement and the projection of the first placement, and their mean.
#pragma once

#include "common/kernel_path.h"
#include "common/pose_call.h"
#include "common/poses.h"
#include "common/thread_policy.h"
#include "skelvane/projection.h"

// For every point p_i: a = applyPose(A, p_i), b = applyPose(B, p_i), q = the
// projection of a from `source` onto `plane`; writes the distance from a to
// the line through b and q to distances[i] and returns the mean (0.0 / N, so
// NaN, for no points). `distances` needs room for points.count doubles; if
// it is null, only the mean is computed. Runs on the fastest path the CPU
// has, large calls on the default number of threads.
double lineDistances(PointSet points, PoseMatrix poseA, PoseMatrix poseB, const PlaneRows& plane,
                     Point3 source, double* distances);

// The call's K comparisons with one plane and source, on the road's path
// and threads: for each k, means[k] and pose k's distances get exactly the
// bits of the one-pose call above with pose k of A and pose k of B, on
// every path and thread count.
void lineDistances(const PoseCall& call, const PlaneRows& plane, Point3 source, const CallRoad& road);

// When a one-pose call on `path` is shared over threads and by how many at
// most by default: the limits that follow from this kernel's point cost
// there (threadingLimitsFor), which the help texts and the docs quote.
ThreadingLimits lineThreadingOn(KernelPath path);
