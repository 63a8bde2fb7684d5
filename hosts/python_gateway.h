// One call of a plug-in from Python (the corbisk_skelvane extension module,
// pybind11): sort out the calling form, describe the inputs to the argument
// rules by their NumPy shapes, raise TypeError or ValueError for a broken
// rule, bind what the kernel reads (converted to float64 where it is not),
// warn of inputs that are most likely a mistake, and run the kernel with
// the GIL released. A pose input may be a (K, 4, 4) stack:
// the mean is then an array of K means and the distances (K, N). The
// distances go into a new float64 array, or into the caller's `out`.
#pragma once

#include <pybind11/pybind11.h>

#include "hosts/plugin.h"

// Makes the warning class of a call's warnings (a UserWarning named
// `qualifiedName`, "<package>.<class>") and adds it to `module` as
// InputWarning; once, as the module is imported. A call whose inputs are
// most likely a mistake (warnOfInputs) warns with it, as
// warnings.warn(message, InputWarning) does from the caller's line, the
// message ending with the identifier in brackets.
void defineInputWarning(pybind11::module_& module, const char* qualifiedName, const char* doc);

// A call as Python makes it: the plug-in's signature.inputCount inputs, by
// position or by their names in `parameters`, and the keywords distances=
// (True or False, default True) and out= (an array or None). A wrong
// calling form raises TypeError [<function>:inputCount],
// [<function>:unknownKeyword] or [<function>:distancesType]. Returns the
// mean (a float, or an array (K,) for stacks), or the tuple (mean,
// distances) when distances are asked for.
pybind11::object runPythonCall(const Plugin& plugin, const char* const parameters[],
                               const pybind11::args& args, const pybind11::kwargs& keywords);
