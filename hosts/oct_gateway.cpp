#include "hosts/oct_gateway.h"

#include <memory>
#include <optional>

#include <octave/ov-re-mat.h>
#include <octave/version.h>

namespace {

#if OCTAVE_MAJOR_VERSION >= 7
// The allocator an Array<double> frees its data with (a parameter of the
// template since Octave 7).
template <class T, class Allocator>
Allocator allocatorOf(const Array<T, Allocator>*);
#endif

// A rows-by-columns array for the kernel to fill. NDArray(dims) writes a
// zero into every element first, on this thread, so that it takes every
// first-touch page fault of fresh memory before the worker threads could
// take them in parallel; the kernel writes every element anyway. So the
// array takes storage left as it comes, from the allocator it frees it with.
NDArray uninitialisedArray(octave_idx_type rows, octave_idx_type columns) {
#if OCTAVE_MAJOR_VERSION >= 7
    using Allocator = decltype(allocatorOf(static_cast<const NDArray*>(nullptr)));
    Allocator allocator;
    const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(columns);
    double* storage = std::allocator_traits<Allocator>::allocate(allocator, count);
    return NDArray(Array<double>(storage, dim_vector(rows, columns)));
#else
    return NDArray(dim_vector(rows, columns));
#endif
}

ArgumentDescription describe(const dim_vector& dims, bool isDouble, bool isComplex, bool isSparse) {
    return describeDimensions(kColumnMajorDimensions, isDouble, isComplex, isSparse,
                              static_cast<size_t>(dims.ndims()),
                              [&](size_t k) { return dims(static_cast<int>(k)); });
}

}  // namespace

octave_value_list runOctaveCall(const Plugin& plugin, const octave_value_list& args, int nargout) {
    const PluginSignature& signature = plugin.signature;
    const int nargin = args.length();
    const int describedCount = nargin < signature.inputCount ? nargin : signature.inputCount;

    // Each input is described and, if it is a real double, bound in the same
    // look. A scalar gives its value (skelvane's source coordinates), a full
    // matrix its own array, read in place; any other real double (a range,
    // a diagonal matrix) becomes a full matrix, as the MEX interface makes
    // it one too. Only the arrays made are constructed: even an empty
    // NDArray allocates.
    ArgumentDescription described[kMaxInputs];
    std::optional<NDArray> arrays[kMaxInputs];
    double scalars[kMaxInputs];
    const double* data[kMaxInputs];
    for (int i = 0; i < describedCount; ++i) {
        const octave_value& input = args(i);
        const bool isDouble = input.is_double_type();
        if (isDouble && input.is_real_scalar()) {
            scalars[i] = input.double_value();
            data[i] = &scalars[i];
            described[i] = describeMatrix(kColumnMajorDimensions, true, false, false, 1, 1);
        } else if (input.type_id() == octave_matrix::static_type_id()) {
            const NDArray& array = static_cast<const octave_matrix&>(input.get_rep()).matrix_ref();
            data[i] = array.data();
            described[i] = describe(array.dims(), true, false, false);
        } else if (isDouble && !input.iscomplex() && !input.issparse()) {
            const NDArray& array = arrays[i].emplace(input.array_value());
            data[i] = array.data();
            described[i] = describe(array.dims(), true, false, false);
        } else {
            described[i] = describe(input.dims(), isDouble, input.iscomplex(), input.issparse());
        }
    }
    const ArgumentVerdict verdict = checkArguments(signature, nargout, nargin, described);
    // The message already names the function, as the MEX forms' messages do.
    if (!verdict.accepted) error_with_id(verdict.identifier, "%s", verdict.message);

    PluginCall call{};
    call.count = verdict.count;
    for (int i = 0; i < signature.inputCount; ++i) {
        call.inputs[i] = data[i];
        call.poseStrides[i] = verdict.poseStrides[i];
    }
    call.poses = verdict.poses;
    call.threads = threadRequestFromEnvironment();

    // Pose k's mean is element k of a 1-by-K row, its distances column k of
    // an N-by-K array. nargout 0 (a bare call, for ans) and 1 give the
    // means alone.
    if (verdict.poses != 1) {
        NDArray means = uninitialisedArray(1, verdict.poses);
        call.means = means.fortran_vec();
        if (nargout < 2) {
            plugin.measure(call);
            return octave_value(means);
        }
        NDArray distances = uninitialisedArray(verdict.count, verdict.poses);
        call.distances = distances.fortran_vec();
        plugin.measure(call);
        octave_value_list outputs(2);
        outputs(0) = means;
        outputs(1) = distances;
        return outputs;
    }
    double mean;
    call.means = &mean;
    if (nargout < 2) {
        plugin.measure(call);
        return octave_value(mean);
    }
    octave_value_list outputs(2);
    if (verdict.count == 1) {
        // Octave holds every 1-by-1 array as a scalar; making it one
        // directly spares the array that would be narrowed to it.
        double distance;
        call.distances = &distance;
        plugin.measure(call);
        outputs(0) = mean;
        outputs(1) = distance;
    } else {
        NDArray distances = uninitialisedArray(verdict.count, 1);
        call.distances = distances.fortran_vec();
        plugin.measure(call);
        outputs(0) = mean;
        outputs(1) = distances;
    }
    return outputs;
}
