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

// The columns of a point set that the kernel reads: x, y and z.
const octave_idx_type kPointColumns = 3;

// The first three columns of a rows-high matrix, element(i, j) by element.
template <class Element>
NDArray leadingColumns(octave_idx_type rows, Element element) {
    NDArray columns = uninitialisedArray(rows, kPointColumns);
    double* out = columns.fortran_vec();
    for (octave_idx_type j = 0; j < kPointColumns; ++j)
        for (octave_idx_type i = 0; i < rows; ++i) *out++ = element(i, j);
    return columns;
}

// An accepted point set that is no full matrix (a range, a diagonal or
// permutation matrix, an index from find) as the columns the kernel reads:
// a 1:1e8 is one point of which three elements count, and an eye(20000)
// 20000 points of which three columns do. Made full, they would take 800 MB
// and 3.2 GB. Each element is the value the full matrix holds: a diagonal
// or permutation matrix's elem(i, j), and any other kind's own element
// extracted, or, where it has exactly three columns or cannot give one
// element alone, its full matrix itself.
NDArray pointColumns(const octave_value& input, octave_idx_type rows, size_t elements) {
    if (input.is_diag_matrix()) {
        const DiagMatrix matrix = input.diag_matrix_value();
        return leadingColumns(rows, [&](octave_idx_type i, octave_idx_type j) {
            return matrix.elem(i, j);
        });
    }
    if (input.is_perm_matrix()) {
        const PermMatrix matrix = input.perm_matrix_value();
        return leadingColumns(rows, [&](octave_idx_type i, octave_idx_type j) {
            return static_cast<double>(matrix.elem(i, j));
        });
    }
    const bool wider = elements > static_cast<size_t>(rows * kPointColumns);
    if (wider && input.fast_elem_extract(0).is_defined())
        return leadingColumns(rows, [&](octave_idx_type i, octave_idx_type j) {
            return input.fast_elem_extract(j * rows + i).double_value();
        });
    return input.array_value();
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

    // Each input is described from its dimensions alone; a scalar gives its
    // value (skelvane's source coordinates) and a full matrix its own array,
    // read in place, in the same look. Any other real double (a range, a
    // diagonal or permutation matrix) is read only once the rules accept
    // it: a point set as the three columns the kernel reads, a pose (16
    // doubles, or a stack's every one) made a full matrix, and a source
    // coordinate, of which only the first element counts, as that element.
    // So an eye(1e5) or a 1:2e9 that breaks a rule costs nothing. Only the
    // arrays made are constructed: even an empty NDArray allocates.
    ArgumentDescription described[kMaxInputs];
    std::optional<NDArray> arrays[kMaxInputs];
    double scalars[kMaxInputs];
    const double* data[kMaxInputs] = {};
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
        } else {
            described[i] = describe(input.dims(), isDouble, input.iscomplex(), input.issparse());
            if (!isDouble)
                described[i].convertsToDouble = input.isnumeric() || input.islogical() || input.is_string();
        }
    }
    const ArgumentVerdict verdict = checkArguments(signature, nargout, nargin, described);
    // The message already names the function, as the MEX forms' messages do.
    if (!verdict.accepted) error_with_id(verdict.identifier, "%s", verdict.message);
    for (int i = 0; i < signature.inputCount; ++i) {
        if (data[i]) continue;
        const octave_value& input = args(i);
        if (signature.inputs[i].kind == kSourceCoordinateInput) {
            const octave_value first = input.fast_elem_extract(0);
            scalars[i] = first.is_defined() ? first.double_value() : input.array_value()(0);
            data[i] = &scalars[i];
        } else if (signature.inputs[i].kind == kPointSetInput) {
            const octave_idx_type rows = verdict.count;
            data[i] = arrays[i].emplace(pointColumns(input, rows, described[i].elements)).data();
        } else {
            data[i] = arrays[i].emplace(input.array_value()).data();
        }
    }

    PluginCall call{};
    call.count = verdict.count;
    for (int i = 0; i < signature.inputCount; ++i) {
        call.inputs[i] = data[i];
        call.poseStrides[i] = verdict.poseStrides[i];
    }
    call.poses = verdict.poses;
    call.threads = threadRequestFromEnvironment();
    warnOfInputs(signature, verdict, described, call.inputs, call.poseStrides, call.poses,
                 [](const InputWarning& found) { warning_with_id(found.identifier, "%s", found.message); });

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
