// One entry per compiled path; see KERNEL_ENTRY.
#pragma once

#include "common/poses.h"
#include "skelvane/projection.h"

using LineEntry = double(PointSet, PoseMatrix, PoseMatrix, const ProjectionSetup<double>&, double*);

LineEntry lineDistancesScalar;
LineEntry lineDistancesSse2;
LineEntry lineDistancesAvx2;
LineEntry lineDistancesAvx512;
