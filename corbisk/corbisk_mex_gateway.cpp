// corbisk as a MEX file: the host calls mexFunction.
#include "hosts/mex_gateway.h"
#include "corbisk/corbisk_plugin.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    runMexCall(kCorbisk, nlhs, plhs, nrhs, prhs);
}
