// The one road of a call, for every kernel: from its entry (placementDistances,
// lineDistances) down to the path's loop on the calling thread, or to one of
// the jobs of point_jobs.h, and back. A kernel gives its table of entries on
// each path (PathEntries, filled by common/path_entries.h) and its per-call
// data (`Data`: what its formula needs beside the two poses, prepared once a
// call); the road asks the policy (thread_policy.h) once for the call's plan
// and runs it.
#pragma once

#include <cstddef>

#include "common/kernel_path.h"
#include "common/point_jobs.h"
#include "common/pose_call.h"
#include "common/poses.h"
#include "common/thread_policy.h"

// What a path's loop does with each pose's distances: `means` (sums from
// zero, then the means, as a call's), `sums` (each pose's running sum goes
// on from what it holds: a chunk or a tile of a threaded call) or `slot` (no
// sums: pose k's distances into the slot at k * N, for a thread that adds
// them later).
enum class StackOutput { means, sums, slot };

// A kernel's entries on one path, filled where the path is compiled.
template <class Data>
struct PathEntries {
    // For each k < poses, pose k of `poseA` against pose k of `poseB`: its
    // distances at distances + k * distanceStride (unless null), and
    // values[k] (means, sums) or values + k * points.count (slot) as
    // `output` says.
    void (*poses)(const PointCoordinates& points, PoseStack poseA, PoseStack poseB, const Data& data,
                  std::ptrdiff_t poses, StackOutput output, double* values, double* distances,
                  std::ptrdiff_t distanceStride);
    // sums[k] + pose k's `count` distances at slot + k * count, in order,
    // for k < poses: a tile computed into a slot, added.
    void (*addSums)(double* sums, const double* slot, std::ptrdiff_t poses, std::ptrdiff_t count);
    KernelFigures figures;
};

template <class Data>
using KernelPaths = KernelEntries<const PathEntries<Data>>;

namespace {

template <class Data>
struct RoadCall {
    const PathEntries<Data>* entries;
    const PoseCall* call;
    const Data* data;
    ThreadPlan plan;
};

template <class Data>
void chunkDistancesOf(const void* arguments, const PointCoordinates& points, double* slot, double* distances) {
    const RoadCall<Data>& road = *static_cast<const RoadCall<Data>*>(arguments);
    road.entries->poses(points, road.call->poseA, road.call->poseB, *road.data, 1, StackOutput::slot, slot,
                        distances, points.count);
}

template <class Data>
double chunkSumOf(const void* arguments, const PointCoordinates& points, double* distances, double sum) {
    const RoadCall<Data>& road = *static_cast<const RoadCall<Data>*>(arguments);
    road.entries->poses(points, road.call->poseA, road.call->poseB, *road.data, 1, StackOutput::sums, &sum,
                        distances, points.count);
    return sum;
}

// Tile (group, chunk): its first pose, its poses, its points and where its
// distances go.
struct Tile {
    PointCoordinates points;
    std::ptrdiff_t first, count;
    double* distances;
};

template <class Data>
Tile tileOf(const RoadCall<Data>& road, std::ptrdiff_t group, std::ptrdiff_t chunk) {
    const PoseCall& call = *road.call;
    const std::ptrdiff_t groupPoses = road.plan.groupPoses, chunkPoints = road.plan.chunkPoints;
    const std::ptrdiff_t first = group * groupPoses;
    const std::ptrdiff_t poses = call.poses - first < groupPoses ? call.poses - first : groupPoses;
    const std::ptrdiff_t from = chunk * chunkPoints;
    const std::ptrdiff_t rest = call.points.count - from;
    const std::ptrdiff_t points = rest < chunkPoints ? rest : chunkPoints;
    return {pointsFrom(call.points, from, points), first, poses,
            call.distances ? call.distances + first * call.points.count + from : nullptr};
}

template <class Data>
void computeTileOf(const RoadCall<Data>& road, std::ptrdiff_t group, std::ptrdiff_t chunk, StackOutput output,
                   double* values) {
    const Tile tile = tileOf(road, group, chunk);
    const PoseCall& call = *road.call;
    road.entries->poses(tile.points, posesFrom(call.poseA, tile.first), posesFrom(call.poseB, tile.first),
                        *road.data, tile.count, output, output == StackOutput::sums ? values + tile.first : values,
                        tile.distances, call.points.count);
}

template <class Data>
void tileSumsOf(const void* arguments, std::ptrdiff_t group, std::ptrdiff_t chunk) {
    const RoadCall<Data>& road = *static_cast<const RoadCall<Data>*>(arguments);
    computeTileOf(road, group, chunk, StackOutput::sums, road.call->means);
}

template <class Data>
void tileDistancesOf(const void* arguments, std::ptrdiff_t group, std::ptrdiff_t chunk, double* scratch) {
    computeTileOf(*static_cast<const RoadCall<Data>*>(arguments), group, chunk, StackOutput::slot, scratch);
}

template <class Data>
void tileAddOf(const void* arguments, std::ptrdiff_t group, std::ptrdiff_t chunk, const double* scratch) {
    const RoadCall<Data>& road = *static_cast<const RoadCall<Data>*>(arguments);
    const Tile tile = tileOf(road, group, chunk);
    road.entries->addSums(road.call->means + tile.first, scratch, tile.count, tile.points.count);
}

// A plan of more than one thread on the jobs; false, having done nothing,
// where the pool cannot take it. A stack's means hold the running sums
// until every tile is added.
template <class Data>
bool runOnThreads(const RoadCall<Data>& road) {
    const PoseCall& call = *road.call;
    if (call.poses == 1)
        return meanInPointOrder({chunkDistancesOf<Data>, chunkSumOf<Data>, &road}, call.points, call.distances,
                                road.plan, call.means);
    if (call.points.count < 1) return false;
    const std::ptrdiff_t groups = (call.poses + road.plan.groupPoses - 1) / road.plan.groupPoses;
    const std::ptrdiff_t chunks = (call.points.count + road.plan.chunkPoints - 1) / road.plan.chunkPoints;
    for (std::ptrdiff_t k = 0; k < call.poses; ++k) call.means[k] = +0.0;
    if (!relayTiles({tileSumsOf<Data>, tileDistancesOf<Data>, tileAddOf<Data>, &road}, groups, chunks,
                    road.plan.groupPoses * road.plan.chunkPoints, road.plan.threads))
        return false;
    for (std::ptrdiff_t k = 0; k < call.poses; ++k)
        call.means[k] = pinnedDiv(call.means[k], static_cast<double>(call.points.count));
    return true;
}

// The call on the road's path, as the policy plans it: on the calling
// thread's loop, or shared out (and on the calling thread's loop after all
// where the pool cannot take it). K = 0 writes nothing.
template <class Data>
void runCall(const KernelPaths<Data>& paths, const PoseCall& call, const Data& data, const CallRoad& road) {
    if (call.poses < 1) return;
    const PathEntries<Data>* entries = kernelEntryFor(road.path, paths);
    const ThreadPlan plan = planCall(call.points.count, call.poses, entries->figures, road.request, road.forced);
    if (plan.threads > 1 && runOnThreads(RoadCall<Data>{entries, &call, &data, plan})) return;
    entries->poses(call.points, call.poseA, call.poseB, data, call.poses, StackOutput::means, call.means,
                   call.distances, call.points.count);
}

}  // namespace
