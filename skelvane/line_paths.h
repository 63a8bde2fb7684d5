// One entry per path; see KERNEL_ENTRY. Each CPU family defines only its own
// (KERNEL_ENTRIES).
#pragma once

#include <cstddef>

#include "common/poses.h"
#include "skelvane/projection.h"

// The whole call: distances (if not null) and the mean.
using LineEntry = double(const PointCoordinates&, PoseMatrix, PoseMatrix, const ProjectionSetup<double>&,
                         double*);

LineEntry lineDistancesScalar;
LineEntry lineDistancesSse2;
LineEntry lineDistancesAvx2;
LineEntry lineDistancesAvx512;
LineEntry lineDistancesNeon;

// One chunk of a threaded call: its distances into a slot, and into the
// caller's array if not null (see common/point_workers.h).
using LineChunkEntry = void(const PointCoordinates&, PoseMatrix, PoseMatrix, const ProjectionSetup<double>&,
                            double*, double*);

LineChunkEntry lineChunkScalar;
LineChunkEntry lineChunkSse2;
LineChunkEntry lineChunkAvx2;
LineChunkEntry lineChunkAvx512;
LineChunkEntry lineChunkNeon;

// A chunk of a threaded call that the calling thread computes itself: its
// distances (into the caller's array if not null) added to `sum`.
using LineChunkSumEntry = double(const PointCoordinates&, PoseMatrix, PoseMatrix, const ProjectionSetup<double>&,
                                 double*, double);

LineChunkSumEntry lineChunkSumScalar;
LineChunkSumEntry lineChunkSumSse2;
LineChunkSumEntry lineChunkSumAvx2;
LineChunkSumEntry lineChunkSumAvx512;
LineChunkSumEntry lineChunkSumNeon;

// A stack of poses on one thread, with one plane and source: for each k <
// poses, means[k] and (if distances is not null) pose k's distances at
// distances + k * N.
using LineStackEntry = void(const PointCoordinates&, PoseStack, PoseStack, const ProjectionSetup<double>&,
                            std::ptrdiff_t, double*, double*);

LineStackEntry lineStackScalar;
LineStackEntry lineStackSse2;
LineStackEntry lineStackAvx2;
LineStackEntry lineStackAvx512;
LineStackEntry lineStackNeon;
