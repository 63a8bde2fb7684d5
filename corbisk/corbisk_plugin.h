// corbisk(points, poseA, poseB) -> [mean, distances], for every host's
// gateway.
#pragma once

#include "hosts/plugin.h"
#include "corbisk/placement_distances.h"

// Internal linkage, like the helpers of common/poses.h it calls: each
// gateway has its own copy.
namespace {

void measureCorbisk(const PluginCall& call) { placementDistances(poseCallOf(call), hostRoad(call.threads)); }

constexpr InputRule kCorbiskInputs[] = {
    {kPointSetInput, "points"},
    {kPoseStackInput, "pose A"},
    {kPoseStackInput, "pose B"},
};

constexpr Plugin kCorbisk{{"corbisk", 3, kCorbiskInputs}, measureCorbisk};

}  // namespace
