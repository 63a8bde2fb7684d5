// What a gateway needs of a plug-in apart from its host: the calling form
// the argument rules check, and the measurement over the inputs' doubles.
// Each plug-in defines one (corbisk/corbisk_plugin.h,
// skelvane/skelvane_plugin.h); each host family's gateway driver
// (hosts/mex_gateway.h, hosts/oct_gateway.h, hosts/python_gateway.h)
// runs it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/pose_call.h"
#include "common/poses.h"
#include "common/thread_policy.h"
#include "hosts/argument_rules.h"

// One call as the gateway hands it to the plug-in, for inputs that passed
// the rules.
struct PluginCall {
    int32_t count;  // N, the number of points
    // Each input's doubles in column-major order, but for the points when
    // they come as interleaved rows (NumPy's C order: point i is
    // inputs[0][3i .. 3i + 2]).
    const double* inputs[kMaxInputs];
    bool pointRows;
    // K, the comparisons to make, and for each pose input the doubles from
    // one of its poses to the next: 16 for a stack of 4-by-4 matrices, 0
    // for one matrix that serves every k.
    std::ptrdiff_t poses;
    std::ptrdiff_t poseStrides[kMaxInputs];
    // K means; and unless null, N * K distances, pose k's from k * N on.
    double* means;
    double* distances;
    // The thread count the caller asked for, read by the gateway on the
    // host's thread (threadRequestFromEnvironment).
    ThreadRequest threads;
};

struct Plugin {
    PluginSignature signature;
    // Runs the kernel over the call.
    void (*measure)(const PluginCall& call);
};

// The call's points as the kernels read them, and its K comparisons.
inline PoseCall poseCallOf(const PluginCall& call) {
    const PointCoordinates points = call.pointRows ? coordinatesOfRows(call.count, call.inputs[0])
                                                   : coordinatesOf(PointSet{call.count, call.inputs[0]});
    return {points, {call.inputs[1], call.poseStrides[1]}, {call.inputs[2], call.poseStrides[2]}, call.poses,
            call.means, call.distances};
}
