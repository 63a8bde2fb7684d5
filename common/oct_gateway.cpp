#include "common/oct_gateway.h"

namespace {

// Columns as the MEX interface counts them, so that every host form takes
// and refuses the same arrays.
ArgumentDescription describe(const octave_value& value) {
    const dim_vector dims = value.dims();
    size_t columns = 1;
    for (int k = 1; k < dims.ndims(); ++k) columns *= static_cast<size_t>(dims(k));
    const size_t rows = static_cast<size_t>(dims(0));
    return {value.is_double_type(), value.iscomplex(), value.issparse(), rows, columns,
            rows * columns};
}

}  // namespace

octave_value_list runOctaveCall(const Plugin& plugin, const octave_value_list& args, int nargout) {
    const PluginSignature& signature = plugin.signature;
    const int nargin = args.length();
    ArgumentDescription described[kMaxInputs];
    const int describedCount = nargin < signature.inputCount ? nargin : signature.inputCount;
    for (int i = 0; i < describedCount; ++i) described[i] = describe(args(i));
    const ArgumentVerdict verdict = checkArguments(signature, nargout, nargin, described);
    // The message already names the function, as the MEX forms' messages do.
    if (!verdict.accepted) error_with_id(verdict.identifier, "%s", verdict.message);

    // A full double matrix hands over its own data, and a scalar its value
    // (skelvane's source coordinates, read without making an array of
    // them); anything else that is double (a range, a diagonal matrix)
    // becomes a full matrix first.
    NDArray arrays[kMaxInputs];
    double scalars[kMaxInputs];
    const double* data[kMaxInputs];
    for (int i = 0; i < signature.inputCount; ++i) {
        const octave_value& input = args(i);
        if (input.is_real_scalar()) {
            scalars[i] = input.double_value();
            data[i] = &scalars[i];
        } else {
            arrays[i] = input.array_value();
            data[i] = arrays[i].data();
        }
    }

    // nargout 0 (a bare call, for ans) and 1 give the mean alone.
    if (nargout < 2) return octave_value(plugin.measure(verdict.count, data, nullptr));
    octave_value_list outputs(2);
    if (verdict.count == 1) {
        // Octave holds every 1-by-1 array as a scalar; making it one
        // directly spares the array that would be narrowed to it.
        double distance;
        outputs(0) = plugin.measure(verdict.count, data, &distance);
        outputs(1) = distance;
    } else {
        NDArray distances(dim_vector(verdict.count, 1));
        outputs(0) = plugin.measure(verdict.count, data, distances.fortran_vec());
        outputs(1) = distances;
    }
    return outputs;
}
