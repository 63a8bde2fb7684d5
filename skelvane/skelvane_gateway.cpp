// skelvane(points, poseA, poseB, planePose, sourceX, sourceY, sourceZ)
//   -> [mean, distances]
#include "common/gateway_args.h"
#include "common/mex_api.h"
#include "skelvane/line_distances.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const char* function = "skelvane";
    int32_t count = 0;
    if (!checkArgumentCounts(function, nlhs, nrhs, 7,
                             "points, pose A, pose B, plane pose, source x, source y, source z") ||
        !checkPointSet(function, prhs[0], &count) ||
        !checkPose(function, prhs[1], "pose A", 2) ||
        !checkPose(function, prhs[2], "pose B", 3) ||
        !checkPose(function, prhs[3], "plane pose", 4) ||
        !checkSourceCoordinate(function, prhs[4], "source x", 5) ||
        !checkSourceCoordinate(function, prhs[5], "source y", 6) ||
        !checkSourceCoordinate(function, prhs[6], "source z", 7))
        return;

    const GatewayOutputs outputs = createOutputs(nlhs, plhs, count);
    const PointSet points{count, mxGetPr(prhs[0])};
    const PoseMatrix poseA{mxGetPr(prhs[1])};
    const PoseMatrix poseB{mxGetPr(prhs[2])};
    const PlaneRows plane = planeFromPose(PoseMatrix{mxGetPr(prhs[3])});
    const Point3 source{mxGetPr(prhs[4])[0], mxGetPr(prhs[5])[0], mxGetPr(prhs[6])[0]};
    *outputs.mean = lineDistances(points, poseA, poseB, plane, source, outputs.distances);
}
