// One entry per path; see KERNEL_ENTRY. Each CPU family defines only its own
// (KERNEL_ENTRIES).
#pragma once

#include "common/poses.h"

using PlacementEntry = double(const PointCoordinates&, PoseMatrix, PoseMatrix, double*);

PlacementEntry placementDistancesScalar;
PlacementEntry placementDistancesSse2;
PlacementEntry placementDistancesAvx2;
PlacementEntry placementDistancesAvx512;
PlacementEntry placementDistancesNeon;
