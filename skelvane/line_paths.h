// One entry per path; see KERNEL_ENTRY. Each CPU family defines only its own
// (KERNEL_ENTRIES).
#pragma once

#include "common/poses.h"
#include "skelvane/projection.h"

using LineEntry = double(const PointCoordinates&, PoseMatrix, PoseMatrix, const ProjectionSetup<double>&,
                         double*);

LineEntry lineDistancesScalar;
LineEntry lineDistancesSse2;
LineEntry lineDistancesAvx2;
LineEntry lineDistancesAvx512;
LineEntry lineDistancesNeon;
