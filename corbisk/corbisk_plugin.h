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
void measureCorbisk(const PluginCall& call) {
    placementDistances(Points{call.count, call.inputs[0]}, PoseStack{call.inputs[1], call.poseStrides[1]},
                       PoseStack{call.inputs[2], call.poseStrides[2]}, call.poses, call.means,
                       call.distances, call.threads);
}

constexpr InputRule kCorbiskInputs[] = {
    {kPointSetInput, "points"},
    {kPoseStackInput, "pose A"},
    {kPoseStackInput, "pose B"},
};

constexpr Plugin kCorbisk{{"corbisk", 3, kCorbiskInputs}, measureCorbisk<PointSet>,
                             measureCorbisk<PointRows>};

}  // namespace
