// A kernel call as every caller describes it (PoseCall), and how it is run
// (CallRoad). Each kernel has one entry that takes the two, with whatever
// else its formula needs (skelvane's plane and source); one pose is a stack
// of K = 1 on the same road.
#pragma once

#include <cstddef>

#include "common/kernel_path.h"
#include "common/poses.h"
#include "common/thread_policy.h"

// K comparisons over the same points: pose k of A against pose k of B. A
// stack of stride 0 is one matrix that serves every k.
struct PoseCall {
    PointCoordinates points;  // columns or interleaved rows (coordinatesOf)
    PoseStack poseA;
    PoseStack poseB;
    std::ptrdiff_t poses;  // K; none (0) writes nothing
    double* means;         // K means
    // Null for the means alone; otherwise N * K distances, pose k's from k *
    // N on.
    double* distances;
};

// The path a call runs on and its threads. A host asks for a thread count
// (`request`, 0 for the default) and the policy decides by the call's size;
// a test or benchmark may force the threads, the chunk and the group of a
// stack's tiles (`forced.threads` >= 1, for any size; 1 is the calling
// thread's loop).
struct CallRoad {
    KernelPath path;
    ThreadRequest request;
    ThreadPlan forced;
};

// As a host calls: the fastest path, the threads by size.
inline CallRoad hostRoad(ThreadRequest request) { return {bestKernelPath(), request, {0, 0}}; }

// On `path`, by size with the default thread count.
inline CallRoad roadOn(KernelPath path) { return {path, {0}, {0, 0}}; }

// On `path` with the threads forced.
inline CallRoad roadWith(KernelPath path, ThreadPlan forced) { return {path, {0}, forced}; }

// One pair of poses as a call of K = 1.
inline PoseCall onePoseCall(PointCoordinates points, PoseMatrix poseA, PoseMatrix poseB, double* mean,
                            double* distances) {
    return {points, {poseA.data, 0}, {poseB.data, 0}, 1, mean, distances};
}
