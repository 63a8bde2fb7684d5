// A plug-in that checks the host's error hand-back: with no inputs it returns
// 42; with any input it raises an error five calls deep, and if the error call
// ever returned it would create an output, which the runner would see.
#include "hosts/mex_api.h"

namespace {

__attribute__((noinline)) void raiseFrom(int depth, mxArray* plhs[]) {
    if (depth < 5) {
        raiseFrom(depth + 1, plhs);
        return;
    }
    mexErrMsgIdAndTxt("probe:raised", "raised %d calls deep: %g", depth, 2.5);
    plhs[0] = mxCreateDoubleMatrix(1, 1, mxREAL);
}

}  // namespace

void mexFunction(int, mxArray* plhs[], int nrhs, const mxArray*[]) {
    if (nrhs > 0) {
        raiseFrom(1, plhs);
        return;
    }
    plhs[0] = mxCreateDoubleMatrix(1, 1, mxREAL);
    mxGetPr(plhs[0])[0] = 42.0;
}
