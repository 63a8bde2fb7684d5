// A MEX file that does nothing: what a call costs the host before a plug-in
// does any work. The Octave benchmark compares a one-point call against it.
#include "hosts/mex_api.h"

void mexFunction(int, mxArray*[], int, const mxArray*[]) {}
