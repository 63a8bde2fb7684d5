// The one road of a call, for every kernel: from an entry (placementDistances,
// lineDistances) to the path's loop on one thread, or to the workers. A
// kernel gives its per-call data (`Data`: what its measure needs beside the
// two poses, prepared once a call), its table of entries on each path and
// its figures (KernelRoad); every decision on threads is taken here, from
// the policy in thread_policy.h, and run by the pool in point_workers.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/kernel_path.h"
#include "common/point_workers.h"
#include "common/poses.h"
#include "common/thread_policy.h"

// A kernel's entries on one path, filled where the path is compiled
// (common/path_entries.h).
template <class Data>
struct PathEntries {
    // The whole call on one thread: distances (if not null) and the mean.
    double (*distances)(const PointCoordinates&, PoseMatrix, PoseMatrix, const Data&, double*);
    // One chunk of a threaded call: its distances into a slot, and into the
    // caller's array if not null (see point_workers.h).
    void (*chunk)(const PointCoordinates&, PoseMatrix, PoseMatrix, const Data&, double*, double*);
    // A chunk that the calling thread computes itself: its distances (into
    // the caller's array if not null) added to `sum`.
    double (*chunkSum)(const PointCoordinates&, PoseMatrix, PoseMatrix, const Data&, double*, double);
    // A stack of poses on one thread: for each k < poses, means[k] and (if
    // distances is not null) pose k's distances at distances + k * N.
    void (*stack)(const PointCoordinates&, PoseStack, PoseStack, const Data&, std::ptrdiff_t, double*, double*);
};

// What a kernel gives the road: its entries on every path, what a point
// costs it on each (in additions of the in-order sum, see PointCost), and
// from how many poses a stack with fewer poses than threads goes whole to
// threads rather than pose after pose by chunks (see stackByChunks).
template <class Data>
struct KernelRoad {
    KernelEntries<const PathEntries<Data>> paths;
    PointCostsByPath costs;
    std::ptrdiff_t wholePosesFrom;
};

namespace {

template <class Data>
struct OneCall {
    const PathEntries<Data>* entries;
    PoseMatrix poseA, poseB;
    const Data* data;
};

template <class Data>
void chunkOf(const void* arguments, const PointCoordinates& points, double* slot, double* distances) {
    const OneCall<Data>& call = *static_cast<const OneCall<Data>*>(arguments);
    call.entries->chunk(points, call.poseA, call.poseB, *call.data, slot, distances);
}

template <class Data>
double chunkSumOf(const void* arguments, const PointCoordinates& points, double* distances, double sum) {
    const OneCall<Data>& call = *static_cast<const OneCall<Data>*>(arguments);
    return call.entries->chunkSum(points, call.poseA, call.poseB, *call.data, distances, sum);
}

// One pair of poses on `threads` threads (one: the calling thread's loop).
template <class Data>
double callWith(const KernelRoad<Data>& road, KernelPath path, const PointCoordinates& points, PoseMatrix poseA,
                PoseMatrix poseB, const Data& data, double* distances, PointThreads threads) {
    const PathEntries<Data>* entries = kernelEntryFor(path, road.paths);
    if (threads.threads > 1) {
        const OneCall<Data> call{entries, poseA, poseB, &data};
        double mean;
        if (meanInPointOrder({chunkOf<Data>, chunkSumOf<Data>, &call}, points, distances, threads, &mean))
            return mean;
    }
    return entries->distances(points, poseA, poseB, data, distances);
}

// As a host calls it: a small call goes straight to the one-thread loop,
// one comparison, before the environment or the workers are looked at.
template <class Data>
double callBySize(const KernelRoad<Data>& road, KernelPath path, const PointCoordinates& points, PoseMatrix poseA,
                  PoseMatrix poseB, const Data& data, double* distances, ThreadRequest request) {
    const ThreadingLimits limits = threadingLimitsOn(path, road.costs);
    const PointThreads threads =
        points.count < limits.minimumPoints ? PointThreads{1, 0} : threadsForCall(limits, request);
    return callWith(road, path, points, poseA, poseB, data, distances, threads);
}

template <class Data>
struct StackCall {
    const PathEntries<Data>* entries;
    PointCoordinates points;
    PoseStack poseA, poseB;
    const Data* data;
    double* means;
    double* distances;
};

// A share of the poses: the stack entry takes a share too small for its
// sweep to pay (one pose, say) through the one-pose loop itself.
template <class Data>
void posesOf(const void* arguments, std::ptrdiff_t first, std::ptrdiff_t count) {
    const StackCall<Data>& call = *static_cast<const StackCall<Data>*>(arguments);
    call.entries->stack(call.points, posesFrom(call.poseA, first), posesFrom(call.poseB, first), *call.data, count,
                        call.means + first, distancesOfPose(call.distances, call.points.count, first));
}

// A stack of `poses` >= 2 on `threads` threads, each taking whole poses
// (one: the calling thread alone).
template <class Data>
void stackOf(const KernelRoad<Data>& road, KernelPath path, const PointCoordinates& points, PoseStack poseA,
             PoseStack poseB, const Data& data, std::ptrdiff_t poses, double* means, double* distances,
             int threads) {
    const StackCall<Data> call{kernelEntryFor(path, road.paths), points, poseA, poseB, &data, means, distances};
    const int used = poses < threads ? static_cast<int>(poses) : threads;
    if (used > 1 && measureWholePoses({posesOf<Data>, &call}, poses, poseGroupFor(poses, used), used)) return;
    posesOf<Data>(&call, 0, poses);
}

// A stack as a host calls it. K = 1 is the one-pose call, by the same road;
// K = 0 writes nothing. A stack shared out by chunks is one call after
// another, each pose by the one-pose road.
template <class Data>
void stackBySize(const KernelRoad<Data>& road, KernelPath path, const PointCoordinates& points, PoseStack poseA,
                 PoseStack poseB, const Data& data, std::ptrdiff_t poses, double* means, double* distances,
                 ThreadRequest request) {
    if (poses < 1) return;
    const ThreadingLimits limits = threadingLimitsOn(path, road.costs);
    const int threads = poses == 1 ? 1 : stackThreads(limits, points.count, poses, request);
    if (poses == 1 || stackByChunks(poses, points.count, threads, limits.minimumPoints, road.wholePosesFrom)) {
        for (std::ptrdiff_t k = 0; k < poses; ++k)
            means[k] = callBySize(road, path, points, poseAt(poseA, k), poseAt(poseB, k), data,
                                  distancesOfPose(distances, points.count, k), request);
    } else {
        stackOf(road, path, points, poseA, poseB, data, poses, means, distances, threads);
    }
}

// A stack on a chosen thread count and chunk size, for any size (the test
// seam). It shares each pose out by chunks whenever there are fewer poses
// than threads, so that tests reach both ways on small inputs.
template <class Data>
void stackWith(const KernelRoad<Data>& road, KernelPath path, const PointCoordinates& points, PoseStack poseA,
               PoseStack poseB, const Data& data, std::ptrdiff_t poses, double* means, double* distances,
               PointThreads threads) {
    if (poses == 1 || (poses > 1 && stackByChunks(poses, points.count, threads.threads, 0, PTRDIFF_MAX))) {
        for (std::ptrdiff_t k = 0; k < poses; ++k)
            means[k] = callWith(road, path, points, poseAt(poseA, k), poseAt(poseB, k), data,
                                distancesOfPose(distances, points.count, k), threads);
    } else if (poses > 1) {
        stackOf(road, path, points, poseA, poseB, data, poses, means, distances, threads.threads);
    }
}

}  // namespace
