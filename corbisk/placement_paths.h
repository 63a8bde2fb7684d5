// One entry per path; see KERNEL_ENTRY. Each CPU family defines only its own
// (KERNEL_ENTRIES).
#pragma once

#include <cstddef>

#include "common/poses.h"

// The whole call: distances (if not null) and the mean.
using PlacementEntry = double(const PointCoordinates&, PoseMatrix, PoseMatrix, double*);

PlacementEntry placementDistancesScalar;
PlacementEntry placementDistancesSse2;
PlacementEntry placementDistancesAvx2;
PlacementEntry placementDistancesAvx512;
PlacementEntry placementDistancesNeon;

// One chunk of a threaded call: its distances into a slot, and into the
// caller's array if not null (see common/point_workers.h).
using PlacementChunkEntry = void(const PointCoordinates&, PoseMatrix, PoseMatrix, double*, double*);

PlacementChunkEntry placementChunkScalar;
PlacementChunkEntry placementChunkSse2;
PlacementChunkEntry placementChunkAvx2;
PlacementChunkEntry placementChunkAvx512;
PlacementChunkEntry placementChunkNeon;

// A chunk of a threaded call that the calling thread computes itself: its
// distances (into the caller's array if not null) added to `sum`.
using PlacementChunkSumEntry = double(const PointCoordinates&, PoseMatrix, PoseMatrix, double*, double);

PlacementChunkSumEntry placementChunkSumScalar;
PlacementChunkSumEntry placementChunkSumSse2;
PlacementChunkSumEntry placementChunkSumAvx2;
PlacementChunkSumEntry placementChunkSumAvx512;
PlacementChunkSumEntry placementChunkSumNeon;

// A stack of poses on one thread: for each k < poses, means[k] and (if
// distances is not null) pose k's distances at distances + k * N.
using PlacementStackEntry = void(const PointCoordinates&, PoseStack, PoseStack, std::ptrdiff_t, double*, double*);

PlacementStackEntry placementStackScalar;
PlacementStackEntry placementStackSse2;
PlacementStackEntry placementStackAvx2;
PlacementStackEntry placementStackAvx512;
PlacementStackEntry placementStackNeon;
