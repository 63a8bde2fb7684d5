#include "skelvane/line_distances.h"

#include "common/kernel_call.h"
#include "skelvane/line_paths.h"

namespace {

// What a point costs on each path, in additions of the in-order sum (see
// PointCost), from which the threshold and the default thread count follow;
// how they were measured: docs/performance.md. NEON has two lanes, as SSE2
// has.
constexpr KernelRoad<ProjectionSetup<double>> lineRoad = {
    KERNEL_ENTRIES(linePath),
    // Scalar, SSE2, AVX2, AVX-512, NEON.
    {{26}, {12.6}, {5.4}, {3.6}, {12.6}},
};

}  // namespace

ThreadingLimits lineThreadingOn(KernelPath path) { return threadingLimitsOn(path, lineRoad.costs); }

// The plane and source are the same for every point and pose: the
// projection is prepared once a call.

double lineDistances(PointSet points, PoseMatrix poseA, PoseMatrix poseB, const PlaneRows& plane,
                     Point3 source, double* distances, ThreadRequest threads) {
    return callBySize(lineRoad, bestKernelPath(), coordinatesOf(points), poseA, poseB,
                      prepareProjection(plane, source), distances, threads);
}

double lineDistances(PointRows points, PoseMatrix poseA, PoseMatrix poseB, const PlaneRows& plane,
                     Point3 source, double* distances, ThreadRequest threads) {
    return callBySize(lineRoad, bestKernelPath(), coordinatesOf(points), poseA, poseB,
                      prepareProjection(plane, source), distances, threads);
}

void lineDistances(PointSet points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                   const PlaneRows& plane, Point3 source, double* means, double* distances,
                   ThreadRequest threads) {
    stackBySize(lineRoad, bestKernelPath(), coordinatesOf(points), poseA, poseB, prepareProjection(plane, source),
                poses, means, distances, threads);
}

void lineDistances(PointRows points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                   const PlaneRows& plane, Point3 source, double* means, double* distances,
                   ThreadRequest threads) {
    stackBySize(lineRoad, bestKernelPath(), coordinatesOf(points), poseA, poseB, prepareProjection(plane, source),
                poses, means, distances, threads);
}

double lineDistancesOn(KernelPath path, PointSet points, PoseMatrix poseA, PoseMatrix poseB,
                       const PlaneRows& plane, Point3 source, double* distances) {
    return callBySize(lineRoad, path, coordinatesOf(points), poseA, poseB, prepareProjection(plane, source),
                      distances, {0});
}

double lineDistancesOn(KernelPath path, PointRows points, PoseMatrix poseA, PoseMatrix poseB,
                       const PlaneRows& plane, Point3 source, double* distances) {
    return callBySize(lineRoad, path, coordinatesOf(points), poseA, poseB, prepareProjection(plane, source),
                      distances, {0});
}

void lineDistancesOn(KernelPath path, PointSet points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                     const PlaneRows& plane, Point3 source, double* means, double* distances) {
    stackBySize(lineRoad, path, coordinatesOf(points), poseA, poseB, prepareProjection(plane, source), poses, means,
                distances, {0});
}

void lineDistancesOn(KernelPath path, PointRows points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                     const PlaneRows& plane, Point3 source, double* means, double* distances) {
    stackBySize(lineRoad, path, coordinatesOf(points), poseA, poseB, prepareProjection(plane, source), poses, means,
                distances, {0});
}

double lineDistancesWith(KernelPath path, PointSet points, PoseMatrix poseA, PoseMatrix poseB,
                         const PlaneRows& plane, Point3 source, double* distances, PointThreads threads) {
    return callWith(lineRoad, path, coordinatesOf(points), poseA, poseB, prepareProjection(plane, source),
                    distances, threads);
}

double lineDistancesWith(KernelPath path, PointRows points, PoseMatrix poseA, PoseMatrix poseB,
                         const PlaneRows& plane, Point3 source, double* distances, PointThreads threads) {
    return callWith(lineRoad, path, coordinatesOf(points), poseA, poseB, prepareProjection(plane, source),
                    distances, threads);
}

void lineDistancesWith(KernelPath path, PointSet points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                       const PlaneRows& plane, Point3 source, double* means, double* distances,
                       PointThreads threads) {
    stackWith(lineRoad, path, coordinatesOf(points), poseA, poseB, prepareProjection(plane, source), poses, means,
              distances, threads);
}

void lineDistancesWith(KernelPath path, PointRows points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                       const PlaneRows& plane, Point3 source, double* means, double* distances,
                       PointThreads threads) {
    stackWith(lineRoad, path, coordinatesOf(points), poseA, poseB, prepareProjection(plane, source), poses, means,
              distances, threads);
}
