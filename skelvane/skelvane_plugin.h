// skelvane(points, poseA, poseB, planePose, sourceX, sourceY, sourceZ)
//   -> [mean, distances], for every host's gateway.
#pragma once

#include "hosts/plugin.h"
#include "skelvane/line_distances.h"

// Internal linkage, like the helpers of common/poses.h it calls: each
// gateway has its own copy.
namespace {

// The plane and the source are read once, before the loop, even for no
// points; of each source coordinate only the first element counts.
void measureSkelvane(const PluginCall& call) {
    const double* const* inputs = call.inputs;
    const PlaneRows plane = planeFromPose(PoseMatrix{inputs[3]});
    const Point3 source{inputs[4][0], inputs[5][0], inputs[6][0]};
    lineDistances(poseCallOf(call), plane, source, hostRoad(call.threads));
}

constexpr InputRule kSkelvaneInputs[] = {
    {kPointSetInput, "points"},
    {kPoseStackInput, "pose A"},
    {kPoseStackInput, "pose B"},
    {kPoseInput, "plane pose"},
    {kSourceCoordinateInput, "source x"},
    {kSourceCoordinateInput, "source y"},
    {kSourceCoordinateInput, "source z"},
};

constexpr Plugin kSkelvane{{"skelvane", 7, kSkelvaneInputs}, measureSkelvane};

}  // namespace
