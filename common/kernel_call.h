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
#include "common/lanes.h"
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
    // A tile of a threaded stack (see measureTiles): for each k < poses,
    // pose k's distances at distances + k * stride (if not null), and either
    // added to sums[k] (stackSums) or stored at slot + k * N (stackSlot).
    void (*stackSums)(const PointCoordinates&, PoseStack, PoseStack, const Data&, std::ptrdiff_t, double*, double*,
                      std::ptrdiff_t);
    void (*stackSlot)(const PointCoordinates&, PoseStack, PoseStack, const Data&, std::ptrdiff_t, double*, double*,
                      std::ptrdiff_t);
    // sums[k] + pose k's `count` distances at slot + k * count, in order,
    // for k < poses: a tile measured by stackSlot, added.
    void (*addSums)(double*, const double*, std::ptrdiff_t, std::ptrdiff_t);
    // How many poses the stack sums in one vector (its lanes; 4 scalar).
    int sumLanes;
};

// What a kernel gives the road: its entries on every path, and what a
// point costs it on each (in additions of the in-order sum, see PointCost).
template <class Data>
struct KernelRoad {
    KernelEntries<const PathEntries<Data>> paths;
    PointCostsByPath costs;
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
struct TileCall {
    const PathEntries<Data>* entries;
    PointCoordinates points;
    PoseStack poseA, poseB;
    const Data* data;
    double* sums;  // the means, once every tile is added
    double* distances;
    std::ptrdiff_t poses;
    StackTiling tiling;
};

// Tile (group, chunk): its poses, its points and where its distances go.
struct Tile {
    PointCoordinates points;
    std::ptrdiff_t first, count;
    double* distances;
};

template <class Data>
Tile tileOf(const TileCall<Data>& call, std::ptrdiff_t group, std::ptrdiff_t chunk) {
    const std::ptrdiff_t first = group * call.tiling.groupPoses;
    const std::ptrdiff_t poses = call.poses - first < call.tiling.groupPoses ? call.poses - first
                                                                             : call.tiling.groupPoses;
    const std::ptrdiff_t from = chunk * call.tiling.chunkPoints;
    const std::ptrdiff_t rest = call.points.count - from;
    const std::ptrdiff_t points = rest < call.tiling.chunkPoints ? rest : call.tiling.chunkPoints;
    return {pointsFrom(call.points, from, points), first, poses,
            call.distances ? call.distances + first * call.points.count + from : nullptr};
}

template <class Data>
void tileSumsOf(const void* arguments, std::ptrdiff_t group, std::ptrdiff_t chunk) {
    const TileCall<Data>& call = *static_cast<const TileCall<Data>*>(arguments);
    const Tile tile = tileOf(call, group, chunk);
    call.entries->stackSums(tile.points, posesFrom(call.poseA, tile.first), posesFrom(call.poseB, tile.first),
                            *call.data, tile.count, call.sums + tile.first, tile.distances, call.points.count);
}

template <class Data>
void tileDistancesOf(const void* arguments, std::ptrdiff_t group, std::ptrdiff_t chunk, double* scratch) {
    const TileCall<Data>& call = *static_cast<const TileCall<Data>*>(arguments);
    const Tile tile = tileOf(call, group, chunk);
    call.entries->stackSlot(tile.points, posesFrom(call.poseA, tile.first), posesFrom(call.poseB, tile.first),
                            *call.data, tile.count, scratch, tile.distances, call.points.count);
}

template <class Data>
void tileAddOf(const void* arguments, std::ptrdiff_t group, std::ptrdiff_t chunk, const double* scratch) {
    const TileCall<Data>& call = *static_cast<const TileCall<Data>*>(arguments);
    const Tile tile = tileOf(call, group, chunk);
    call.entries->addSums(call.sums + tile.first, scratch, tile.count, tile.points.count);
}

// A stack of `poses` >= 2 cut as `tiling` says (one thread: the calling
// thread's stack loop). The means hold the running sums until every tile
// is added.
template <class Data>
void stackOf(const KernelRoad<Data>& road, KernelPath path, const PointCoordinates& points, PoseStack poseA,
             PoseStack poseB, const Data& data, std::ptrdiff_t poses, double* means, double* distances,
             StackTiling tiling) {
    const PathEntries<Data>* entries = kernelEntryFor(path, road.paths);
    if (tiling.threads > 1 && points.count > 0) {
        const TileCall<Data> call{entries, points, poseA, poseB, &data, means, distances, poses, tiling};
        const std::ptrdiff_t groups = (poses + tiling.groupPoses - 1) / tiling.groupPoses;
        const std::ptrdiff_t chunks = (points.count + tiling.chunkPoints - 1) / tiling.chunkPoints;
        for (std::ptrdiff_t k = 0; k < poses; ++k) means[k] = +0.0;
        if (measureTiles({tileSumsOf<Data>, tileDistancesOf<Data>, tileAddOf<Data>, &call}, groups, chunks,
                         tiling.groupPoses * tiling.chunkPoints, tiling.threads)) {
            for (std::ptrdiff_t k = 0; k < poses; ++k)
                means[k] = pinnedDiv(means[k], static_cast<double>(points.count));
            return;
        }
    }
    entries->stack(points, poseA, poseB, data, poses, means, distances);
}

// The policy's tiling of a stack of `poses` >= 2 offered `threads`, for the
// path's lanes and point cost.
template <class Data>
StackTiling tilingOn(const KernelRoad<Data>& road, KernelPath path, std::ptrdiff_t points, std::ptrdiff_t poses,
                     int threads) {
    return stackTilingFor(points, poses, threads, kernelEntryFor(path, road.paths)->sumLanes,
                          pointCostOn(path, road.costs));
}

// A stack as a host calls it. K = 1 is the one-pose call, by the same road;
// K = 0 writes nothing.
template <class Data>
void stackBySize(const KernelRoad<Data>& road, KernelPath path, const PointCoordinates& points, PoseStack poseA,
                 PoseStack poseB, const Data& data, std::ptrdiff_t poses, double* means, double* distances,
                 ThreadRequest request) {
    if (poses < 1) return;
    if (poses == 1) {
        means[0] = callBySize(road, path, points, poseAt(poseA, 0), poseAt(poseB, 0), data, distances, request);
        return;
    }
    const ThreadingLimits limits = threadingLimitsOn(path, road.costs);
    const int threads = stackThreads(limits, points.count, poses, request);
    const StackTiling tiling = tilingOn(road, path, points.count, poses, threads);
    stackOf(road, path, points, poseA, poseB, data, poses, means, distances, tiling);
}

// A stack on a chosen thread count, tile length (threads.chunkPoints) and
// group width (threads.groupPoses), each left to the policy when 0 or less,
// for any size (the test seam).
template <class Data>
void stackWith(const KernelRoad<Data>& road, KernelPath path, const PointCoordinates& points, PoseStack poseA,
               PoseStack poseB, const Data& data, std::ptrdiff_t poses, double* means, double* distances,
               PointThreads threads) {
    if (poses < 1) return;
    if (poses == 1) {
        means[0] = callWith(road, path, points, poseAt(poseA, 0), poseAt(poseB, 0), data, distances, threads);
        return;
    }
    StackTiling tiling = tilingOn(road, path, points.count, poses, threads.threads);
    if (threads.threads > 1) tiling.threads = threads.threads;
    if (threads.groupPoses > 0) tiling.groupPoses = threads.groupPoses;
    if (threads.chunkPoints > 0) tiling.chunkPoints = threads.chunkPoints;
    stackOf(road, path, points, poseA, poseB, data, poses, means, distances, tiling);
}

}  // namespace
