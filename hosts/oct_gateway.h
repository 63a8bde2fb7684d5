// One call of a plug-in as a native Octave function (DEFUN_DLD, a .oct
// file): describe the inputs to the argument rules, raise Octave's error for
// a broken one, and return only the outputs asked for. The output arrays are
// Octave's own, the kernel writes straight into them, and they are returned
// as they are: no copy on the way back, which Octave makes of every output
// of a MEX file.
#pragma once

#include <octave/oct.h>

#include "hosts/plugin.h"

octave_value_list runOctaveCall(const Plugin& plugin, const octave_value_list& args, int nargout);
