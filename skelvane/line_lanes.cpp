// Compiled once per path (see KERNEL_ENTRY).
#include "common/kernel_path.h"
#include "common/point_loop.h"
#include "skelvane/line_measure.h"
#include "skelvane/line_paths.h"

double KERNEL_ENTRY(lineDistances)(const PointCoordinates& points, PoseMatrix poseA, PoseMatrix poseB,
                                   const ProjectionSetup<double>& projection, double* distances) {
    return sumOverPoints<LANE_TYPE>(points, distances, LineMeasure{poseA, poseB, projection});
}
