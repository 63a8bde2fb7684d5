// skelvane as a MEX file: the host calls mexFunction.
#include "hosts/mex_gateway.h"
#include "skelvane/skelvane_plugin.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    runMexCall(kSkelvane, nlhs, plhs, nrhs, prhs);
}
