#include "skelvane/line_distances.h"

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

// For now one pass over the points per pose.
template <class Points>
void lineDistancesOfStack(Points points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                          const PlaneRows& plane, Point3 source, double* means, double* distances,
                          ThreadRequest threads) {
    const std::ptrdiff_t n = points.count;
    for (std::ptrdiff_t k = 0; k < poses; ++k)
        means[k] = lineDistances(points, poseAt(poseA, k), poseAt(poseB, k), plane, source,
                                 distances ? distances + k * n : nullptr, threads);
}

}  // namespace

void lineDistances(PointSet points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                   const PlaneRows& plane, Point3 source, double* means, double* distances,
                   ThreadRequest threads) {
    lineDistancesOfStack(points, poseA, poseB, poses, plane, source, means, distances, threads);
}

void lineDistances(PointRows points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                   const PlaneRows& plane, Point3 source, double* means, double* distances,
                   ThreadRequest threads) {
    lineDistancesOfStack(points, poseA, poseB, poses, plane, source, means, distances, threads);
}

double lineDistancesWith(KernelPath path, PointSet points, PoseMatrix poseA, PoseMatrix poseB,
                         const PlaneRows& plane, Point3 source, double* distances, PointThreads threads) {
    return lineDistancesOf(path, coordinatesOf(points), poseA, poseB, plane, source, distances, threads);
}

double lineDistancesWith(KernelPath path, PointRows points, PoseMatrix poseA, PoseMatrix poseB,
                         const PlaneRows& plane, Point3 source, double* distances, PointThreads threads) {
    return lineDistancesOf(path, coordinatesOf(points), poseA, poseB, plane, source, distances, threads);
}
