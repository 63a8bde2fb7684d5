// A Linux plug-in built like the shipped ones that would pass the form
// check but for one call: getrandom, which glibc has only from 2.25 on, so
// the file asks for GLIBC_2.25 and an older glibc refuses to load it. The
// check must refuse it for that alone.
#include <sys/random.h>

#include "hosts/mex_api.h"

namespace {
void atExit() {}
}  // namespace

void mexFunction(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    mexAtExit(atExit);
    if (nrhs != 1) mexErrMsgIdAndTxt("probe:arguments", "one input");
    unsigned char byte = 0;
    const double got = static_cast<double>(getrandom(&byte, 1, 0));
    plhs[0] = mxCreateDoubleMatrix(1, 1, mxREAL);
    mxGetPr(plhs[0])[0] = got + static_cast<double>(mxGetM(prhs[0]));
}
