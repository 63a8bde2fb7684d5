// One entry per compiled path; see KERNEL_ENTRY.
#pragma once

#include "common/poses.h"

using PlacementEntry = double(PointSet, PoseMatrix, PoseMatrix, double*);

PlacementEntry placementDistancesScalar;
PlacementEntry placementDistancesSse2;
PlacementEntry placementDistancesAvx2;
PlacementEntry placementDistancesAvx512;
