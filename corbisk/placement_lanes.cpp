// Compiled once per path (see KERNEL_ENTRY).
#include "common/kernel_path.h"
#include "common/point_loop.h"
#include "corbisk/placement_measure.h"
#include "corbisk/placement_paths.h"

double KERNEL_ENTRY(placementDistances)(const PointCoordinates& points, PoseMatrix poseA, PoseMatrix poseB,
                                        double* distances) {
    return sumOverPoints<LANE_TYPE>(points, distances, PlacementMeasure{poseA, poseB});
}

void KERNEL_ENTRY(placementChunk)(const PointCoordinates& points, PoseMatrix poseA, PoseMatrix poseB,
                                  double* slot, double* distances) {
    distancesOverPoints<LANE_TYPE>(points, slot, distances, PlacementMeasure{poseA, poseB});
}

double KERNEL_ENTRY(placementChunkSum)(const PointCoordinates& points, PoseMatrix poseA, PoseMatrix poseB, double* distances,
                                     double sum) {
    return continueSumOverPoints<LANE_TYPE>(points, distances, PlacementMeasure{poseA, poseB}, sum);
}

void KERNEL_ENTRY(placementStack)(const PointCoordinates& points, PoseStack poseA, PoseStack poseB,
                                  std::ptrdiff_t poses, double* means, double* distances) {
    sumOverPoses<LANE_TYPE>(points, PlacementMeasure{poseAt(poseA, 0), poseAt(poseB, 0)}, poseA, poseB, poses,
                            means, distances);
}
