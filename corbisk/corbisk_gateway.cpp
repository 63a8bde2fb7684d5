// corbisk(points, poseA, poseB) -> [mean, distances]
#include "common/gateway_args.h"
#include "common/mex_api.h"
#include "corbisk/placement_distances.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const char* function = "corbisk";
    int32_t count = 0;
    if (!checkArgumentCounts(function, nlhs, nrhs, 3, "points, pose A, pose B") ||
        !checkPointSet(function, prhs[0], &count) ||
        !checkPose(function, prhs[1], "pose A", 2) ||
        !checkPose(function, prhs[2], "pose B", 3))
        return;

    const GatewayOutputs outputs = createOutputs(nlhs, plhs, count);
    const PointSet points{count, mxGetPr(prhs[0])};
    const PoseMatrix poseA{mxGetPr(prhs[1])};
    const PoseMatrix poseB{mxGetPr(prhs[2])};
    *outputs.mean = placementDistances(points, poseA, poseB, outputs.distances);
}
