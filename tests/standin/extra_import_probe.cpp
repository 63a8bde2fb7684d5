// A Windows plug-in that would pass the form check but for one import: the
// MinGW thread library's DLL, which MATLAB's machines lack. The check must
// refuse it.
#include <pthread.h>

#include "hosts/mex_api.h"

void mexFunction(int, mxArray* plhs[], int, const mxArray*[]) {
    plhs[0] = mxCreateDoubleMatrix(1, 1, mxREAL);
    mxGetPr(plhs[0])[0] = static_cast<double>(pthread_self() != 0);
}
