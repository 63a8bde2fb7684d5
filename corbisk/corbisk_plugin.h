// corbisk(points, poseA, poseB) -> [mean, distances], for every host's
// gateway.
#pragma once

#include "hosts/plugin.h"
#include "corbisk/placement_distances.h"

// Internal linkage, like the helpers of common/poses.h it calls: each
// gateway has its own copy.
namespace {

// Points is PointSet (columns) or PointRows (interleaved rows).
template <class Points>
double measureCorbisk(int32_t count, const double* const inputs[], double* distances) {
    return placementDistances(Points{count, inputs[0]}, PoseMatrix{inputs[1]},
                              PoseMatrix{inputs[2]}, distances);
}

constexpr InputRule kCorbiskInputs[] = {
    {kPointSetInput, "points"},
    {kPoseInput, "pose A"},
    {kPoseInput, "pose B"},
};

constexpr Plugin kCorbisk{{"corbisk", 3, kCorbiskInputs}, measureCorbisk<PointSet>,
                             measureCorbisk<PointRows>};

}  // namespace
