// What a gateway needs of a plug-in apart from its host: the calling form
// the argument rules check, and the measurement over the inputs' doubles.
// Each plug-in defines one (corbisk/corbisk_plugin.h,
// skelvane/skelvane_plugin.h); each host family's gateway driver
// (hosts/mex_gateway.h, hosts/oct_gateway.h, hosts/python_gateway.h)
// runs it.
#pragma once

#include <cstdint>

#include "hosts/argument_rules.h"

struct Plugin {
    PluginSignature signature;
    // Runs the kernel over `count` points. inputs[i] is input i's doubles in
    // column-major order, for inputs that passed the rules. Writes each
    // point's distance to `distances` unless it is null, and returns the
    // mean.
    double (*measure)(int32_t count, const double* const inputs[], double* distances);
    // The same, with inputs[0] holding the points as interleaved rows
    // (NumPy's C order): point i is inputs[0][3i .. 3i + 2].
    double (*measureRows)(int32_t count, const double* const inputs[], double* distances);
};
