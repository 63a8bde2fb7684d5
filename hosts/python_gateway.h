// One call of a plug-in from Python (the corbisk_skelvane extension module,
// pybind11): describe the inputs to the argument rules as NumPy arrays of
// float64, raise TypeError or ValueError for a broken rule, bind the arrays
// as the kernel's views and run it with the GIL released. The distances go
// into a new float64 array, or into the caller's `out`.
#pragma once

#include <pybind11/pybind11.h>

#include "hosts/plugin.h"

// `inputs` holds signature.inputCount handles. Returns the mean as a float,
// or the tuple (mean, distances) when `wantDistances`.
pybind11::object runPythonCall(const Plugin& plugin, const pybind11::handle inputs[],
                               bool wantDistances, pybind11::handle out);
