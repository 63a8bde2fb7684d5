// Compiled once per path (see KERNEL_ENTRY).
#include "common/kernel_path.h"
#include "common/point_loop.h"
#include "skelvane/line_measure.h"
#include "skelvane/line_paths.h"

// Runs the line distance over points for one lane type, as a whole call, as a threaded chunk with
// or without a running sum, or over a stack of poses. Each entry wraps its poses and the
// projection in a LineMeasure and leaves the iteration to a shared loop template.
double KERNEL_ENTRY(lineDistances)(const PointCoordinates& points, PoseMatrix poseA, PoseMatrix poseB,
                                   const ProjectionSetup<double>& projection, double* distances) {
    return sumOverPoints<LANE_TYPE>(points, distances, LineMeasure{poseA, poseB, projection});
}

void KERNEL_ENTRY(lineChunk)(const PointCoordinates& points, PoseMatrix poseA, PoseMatrix poseB,
                             const ProjectionSetup<double>& projection, double* slot, double* distances) {
    distancesOverPoints<LANE_TYPE>(points, slot, distances, LineMeasure{poseA, poseB, projection});
}

double KERNEL_ENTRY(lineChunkSum)(const PointCoordinates& points, PoseMatrix poseA, PoseMatrix poseB,
                                     const ProjectionSetup<double>& projection, double* distances,
                                     double sum) {
    // The running sum goes in, since adding a separate chunk total could round differently: (1e16
    // + 1) + 1 gives 1e16, but 1e16 + (1 + 1) gives 1e16 + 2.
    return continueSumOverPoints<LANE_TYPE>(points, distances, LineMeasure{poseA, poseB, projection}, sum);
}

void KERNEL_ENTRY(lineStack)(const PointCoordinates& points, PoseStack poseA, PoseStack poseB,
                             const ProjectionSetup<double>& projection, std::ptrdiff_t poses, double* means,
                             double* distances) {
    // The measure carries pose 0 of both stacks; the stacks are passed as well because pose k
    // differs, while one projection serves every k.
    sumOverPoses<LANE_TYPE>(points, LineMeasure{poseAt(poseA, 0), poseAt(poseB, 0), projection}, poseA, poseB,
                            poses, means, distances);
}
