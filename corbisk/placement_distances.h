// Distance between two placements of every point of a set, and their mean.
#pragma once

#include "common/kernel_path.h"
#include "common/pose_call.h"
#include "common/poses.h"
#include "common/thread_policy.h"

// Writes |applyPose(A, p_i) - applyPose(B, p_i)| to distances[i] for every
// point i and returns the mean of those distances (0.0 / N, so NaN, for no
// points). `distances` needs room for points.count doubles; if it is null,
// only the mean is computed. Runs on the fastest path the CPU has, large
// calls on the default number of threads.
double placementDistances(PointSet points, PoseMatrix poseA, PoseMatrix poseB, double* distances);

// The call's K comparisons on the road's path and threads: for each k,
// means[k] and pose k's distances get exactly the bits of the one-pose call
// above with pose k of A and pose k of B, on every path and thread count.
void placementDistances(const PoseCall& call, const CallRoad& road);

// When a one-pose call on `path` is shared over threads and by how many at
// most by default: the limits that follow from this kernel's point cost
// there (threadingLimitsFor), which the help texts and the docs quote.
ThreadingLimits placementThreadingOn(KernelPath path);
