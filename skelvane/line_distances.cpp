#include "skelvane/line_distances.h"

#include <cstdint>

#include "common/point_workers.h"
#include "skelvane/line_paths.h"

namespace {

// What a point costs on each path, in additions of the in-order sum (see
// PointCost), from which the threshold and the default thread count follow:
// bench/kernel_bench.cpp's one-thread time at N = 1e5 over its sum floor's,
// on the CPU kind where the path is the one that runs (Zen 3 for SSE2 and
// AVX2, Zen 5 for AVX-512; Zen 5's 2-cycle addition made SSE2 and AVX2
// cost it more: 17.5 and 6.3). NEON has two lanes, as SSE2 has.
ThreadingLimits lineThreading(KernelPath path) {
    // Scalar, SSE2, AVX2, AVX-512, NEON.
    return threadingLimitsOn(path, {{26}, {12.6}, {5.4}, {3.6}, {12.6}});
}

// With fewer poses than threads, whole poses on as many threads as poses
// from 4 poses on: at 2 and 3 poses and N >= 1e5 each pose shared out by
// chunks in turn took 0.7 to 0.8 times as long, at 4 and 6 poses 1.1 to 1.7
// times as long as whole poses (AVX-512, Zen 5, bench/kernel_bench.cpp
// threads/stack_modes, fastest of 7; one thread makes a point in about 2 ns,
// the in-order sum takes about 0.75).
constexpr std::ptrdiff_t lineWholePosesFrom = 4;

struct LineCall {
    LineChunkEntry* chunk;
    LineChunkSumEntry* chunkSum;
    PoseMatrix poseA;
    PoseMatrix poseB;
    ProjectionSetup<double> projection;
};

void lineChunkOf(const void* arguments, const PointCoordinates& points, double* slot,
                 double* distances) {
    const LineCall& call = *static_cast<const LineCall*>(arguments);
    call.chunk(points, call.poseA, call.poseB, call.projection, slot, distances);
}

double lineChunkSumOf(const void* arguments, const PointCoordinates& points, double* distances, double sum) {
    const LineCall& call = *static_cast<const LineCall*>(arguments);
    return call.chunkSum(points, call.poseA, call.poseB, call.projection, distances, sum);
}

double lineDistancesOf(KernelPath path, const PointCoordinates& points, PoseMatrix poseA,
                       PoseMatrix poseB, const PlaneRows& plane, Point3 source, double* distances,
                       PointThreads threads) {
    // The plane and source are the same for every point: prepared once here.
    const ProjectionSetup<double> projection = prepareProjection(plane, source);
    if (threads.threads > 1) {
        const LineCall call{kernelEntryFor<LineChunkEntry>(path, KERNEL_ENTRIES(lineChunk)),
                            kernelEntryFor<LineChunkSumEntry>(path, KERNEL_ENTRIES(lineChunkSum)), poseA, poseB,
                            projection};
        double mean;
        if (meanInPointOrder({lineChunkOf, lineChunkSumOf, &call}, points, distances, threads, &mean)) return mean;
    }
    LineEntry* entry = kernelEntryFor<LineEntry>(path, KERNEL_ENTRIES(lineDistances));
    return entry(points, poseA, poseB, projection, distances);
}

// A small call goes straight to the one-thread loop: one comparison, before
// the environment or the workers are looked at.
double lineDistancesBySize(KernelPath path, const PointCoordinates& points, PoseMatrix poseA,
                           PoseMatrix poseB, const PlaneRows& plane, Point3 source, double* distances,
                           ThreadRequest request) {
    const ThreadingLimits limits = lineThreading(path);
    const PointThreads threads =
        points.count < limits.minimumPoints ? PointThreads{1, 0} : threadsForCall(limits, request);
    return lineDistancesOf(path, points, poseA, poseB, plane, source, distances, threads);
}

}  // namespace

double lineDistancesOn(KernelPath path, PointSet points, PoseMatrix poseA, PoseMatrix poseB,
                       const PlaneRows& plane, Point3 source, double* distances) {
    return lineDistancesBySize(path, coordinatesOf(points), poseA, poseB, plane, source, distances, {0});
}

double lineDistancesOn(KernelPath path, PointRows points, PoseMatrix poseA, PoseMatrix poseB,
                       const PlaneRows& plane, Point3 source, double* distances) {
    return lineDistancesBySize(path, coordinatesOf(points), poseA, poseB, plane, source, distances, {0});
}

double lineDistances(PointSet points, PoseMatrix poseA, PoseMatrix poseB, const PlaneRows& plane,
                     Point3 source, double* distances, ThreadRequest threads) {
    return lineDistancesBySize(bestKernelPath(), coordinatesOf(points), poseA, poseB, plane, source, distances,
                               threads);
}

double lineDistances(PointRows points, PoseMatrix poseA, PoseMatrix poseB, const PlaneRows& plane,
                     Point3 source, double* distances, ThreadRequest threads) {
    return lineDistancesBySize(bestKernelPath(), coordinatesOf(points), poseA, poseB, plane, source, distances,
                               threads);
}

namespace {

struct LineStackCall {
    LineStackEntry* entry;
    PointCoordinates points;
    PoseStack poseA;
    PoseStack poseB;
    ProjectionSetup<double> projection;
    double* means;
    double* distances;
};

// A share of the poses: the stack entry takes a share too small for its
// sweep to pay (one pose, say) through the one-pose loop itself.
void linePosesOf(const void* arguments, std::ptrdiff_t first, std::ptrdiff_t count) {
    const LineStackCall& call = *static_cast<const LineStackCall*>(arguments);
    call.entry(call.points, posesFrom(call.poseA, first), posesFrom(call.poseB, first), call.projection, count,
               call.means + first, distancesOfPose(call.distances, call.points.count, first));
}

// A stack of `poses` >= 2 on `threads` threads, each taking whole poses
// (one: the calling thread alone).
void lineStackOf(KernelPath path, const PointCoordinates& points, PoseStack poseA, PoseStack poseB,
                 const PlaneRows& plane, Point3 source, std::ptrdiff_t poses, double* means, double* distances,
                 int threads) {
    const LineStackCall call{kernelEntryFor<LineStackEntry>(path, KERNEL_ENTRIES(lineStack)), points, poseA, poseB,
                             prepareProjection(plane, source), means, distances};
    const int used = poses < threads ? static_cast<int>(poses) : threads;
    if (used > 1 && measureWholePoses({linePosesOf, &call}, poses, poseGroupFor(poses, used), used)) return;
    linePosesOf(&call, 0, poses);
}

// K = 1 is the one-pose call, by the same road; K = 0 writes nothing. A
// stack shared out by chunks is one call after another, each pose by the
// one-pose road.
void lineStackBySize(KernelPath path, const PointCoordinates& points, PoseStack poseA, PoseStack poseB,
                     std::ptrdiff_t poses, const PlaneRows& plane, Point3 source, double* means, double* distances,
                     ThreadRequest request) {
    if (poses < 1) return;
    const ThreadingLimits limits = lineThreading(path);
    const int threads = poses == 1 ? 1 : stackThreads(limits, points.count, poses, request);
    if (poses == 1 || stackByChunks(poses, points.count, threads, limits.minimumPoints, lineWholePosesFrom)) {
        for (std::ptrdiff_t k = 0; k < poses; ++k)
            means[k] = lineDistancesBySize(path, points, poseAt(poseA, k), poseAt(poseB, k), plane, source,
                                           distancesOfPose(distances, points.count, k), request);
    } else {
        lineStackOf(path, points, poseA, poseB, plane, source, poses, means, distances, threads);
    }
}

template <class Points>
void lineStackWith(KernelPath path, Points points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                   const PlaneRows& plane, Point3 source, double* means, double* distances, PointThreads threads) {
    const PointCoordinates coordinates = coordinatesOf(points);
    // The seam shares each pose out by chunks whenever there are fewer
    // poses than threads, so that tests reach both ways on small inputs.
    if (poses == 1 || (poses > 1 && stackByChunks(poses, points.count, threads.threads, 0, PTRDIFF_MAX))) {
        for (std::ptrdiff_t k = 0; k < poses; ++k)
            means[k] = lineDistancesOf(path, coordinates, poseAt(poseA, k), poseAt(poseB, k), plane, source,
                                       distancesOfPose(distances, points.count, k), threads);
    } else if (poses > 1) {
        lineStackOf(path, coordinates, poseA, poseB, plane, source, poses, means, distances, threads.threads);
    }
}

}  // namespace

void lineDistances(PointSet points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                   const PlaneRows& plane, Point3 source, double* means, double* distances,
                   ThreadRequest threads) {
    lineStackBySize(bestKernelPath(), coordinatesOf(points), poseA, poseB, poses, plane, source, means, distances,
                    threads);
}

void lineDistances(PointRows points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                   const PlaneRows& plane, Point3 source, double* means, double* distances,
                   ThreadRequest threads) {
    lineStackBySize(bestKernelPath(), coordinatesOf(points), poseA, poseB, poses, plane, source, means, distances,
                    threads);
}

void lineDistancesOn(KernelPath path, PointSet points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                     const PlaneRows& plane, Point3 source, double* means, double* distances) {
    lineStackBySize(path, coordinatesOf(points), poseA, poseB, poses, plane, source, means, distances, {0});
}

void lineDistancesOn(KernelPath path, PointRows points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                     const PlaneRows& plane, Point3 source, double* means, double* distances) {
    lineStackBySize(path, coordinatesOf(points), poseA, poseB, poses, plane, source, means, distances, {0});
}

void lineDistancesWith(KernelPath path, PointSet points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                       const PlaneRows& plane, Point3 source, double* means, double* distances,
                       PointThreads threads) {
    lineStackWith(path, points, poseA, poseB, poses, plane, source, means, distances, threads);
}

void lineDistancesWith(KernelPath path, PointRows points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                       const PlaneRows& plane, Point3 source, double* means, double* distances,
                       PointThreads threads) {
    lineStackWith(path, points, poseA, poseB, poses, plane, source, means, distances, threads);
}

double lineDistancesWith(KernelPath path, PointSet points, PoseMatrix poseA, PoseMatrix poseB,
                         const PlaneRows& plane, Point3 source, double* distances, PointThreads threads) {
    return lineDistancesOf(path, coordinatesOf(points), poseA, poseB, plane, source, distances, threads);
}

double lineDistancesWith(KernelPath path, PointRows points, PoseMatrix poseA, PoseMatrix poseB,
                         const PlaneRows& plane, Point3 source, double* distances, PointThreads threads) {
    return lineDistancesOf(path, coordinatesOf(points), poseA, poseB, plane, source, distances, threads);
}
