// A native Octave function that does nothing: what a call of a .oct file
// costs the host before a plug-in does any work. The Octave benchmark
// compares a one-point call of the octave form against it.
#include <octave/oct.h>

DEFUN_DLD(empty_oct, , , "") { return octave_value_list(); }
