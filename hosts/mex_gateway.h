// One call of a plug-in through the MEX interface (Octave's --mex, MATLAB
// on Linux and Windows): describe the inputs to the argument rules, raise
// the host's error for a broken one, create the outputs the caller asked
// for, and run the plug-in's measurement, which writes straight into them.
#pragma once

#include "hosts/mex_api.h"
#include "hosts/plugin.h"

void runMexCall(const Plugin& plugin, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
