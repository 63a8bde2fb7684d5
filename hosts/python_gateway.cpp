#include "hosts/python_gateway.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

#include <pybind11/numpy.h>

#include "hosts/numpy_arrays.h"

namespace py = pybind11;

namespace {

double elementAt(const NumpyInput& input, std::ptrdiff_t pose, std::ptrdiff_t row, std::ptrdiff_t column) {
    double value;
    std::memcpy(&value,
                input.data + pose * input.poseStep + row * input.rowStep + column * input.columnStep,
                sizeof value);
    return value;
}

// The kernels read a pose as 16 column-major doubles; NumPy's (4, 4) array
// is row-major (or any strides). Copied value by value: no arithmetic.
void copyPose(const NumpyInput& input, std::ptrdiff_t pose, double* columnMajor) {
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            columnMajor[4 * column + row] = elementAt(input, pose, row, column);
}

// Whether `values` doubles from `out` (null for no distances) share a byte
// with [begin, end).
bool overlaps(const char* begin, const char* end, const double* out, std::ptrdiff_t values) {
    if (begin == end || values == 0 || !out) return false;
    const char* outBegin = reinterpret_cast<const char*>(out);
    const char* outEnd = outBegin + values * sizeof(double);
    return outBegin < end && begin < outEnd;
}

// How the kernel reads the points: in place as interleaved rows (C order),
// in place as columns (Fortran order: exactly MATLAB's N-by-3 layout), or
// from a copy in rows.
enum class PointLayout { rows, columns, copiedRows };

PointLayout pointLayoutOf(const NumpyInput& points, std::ptrdiff_t n) {
    const std::ptrdiff_t size = sizeof(double);
    if (points.columnStep == size && (points.rowStep == 3 * size || n <= 1)) return PointLayout::rows;
    if (points.rowStep == size && points.columnStep == n * size) return PointLayout::columns;
    return PointLayout::copiedRows;
}

// Whether a stack's poses are what the kernels read, in place: each pose's
// 16 doubles column-major (a C-ordered stack of transposes, say), aligned,
// one pose a whole number of doubles from the next.
bool readableInPlace(const NumpyInput& stack) {
    const std::ptrdiff_t size = sizeof(double);
    return stack.rowStep == size && stack.columnStep == 4 * size && stack.poseStep > 0 &&
           stack.poseStep % size == 0 && reinterpret_cast<std::uintptr_t>(stack.data) % alignof(double) == 0;
}

[[noreturn]] void raise(const char* function, bool typeError, const char* reason,
                        const std::string& message) {
    const std::string text = message + " [" + function + ":" + reason + "]";
    if (typeError) throw py::type_error(text);
    throw py::value_error(text);
}

// The package's InputWarning, made once by defineInputWarning and held for
// the life of the process.
PyObject* inputWarning = nullptr;

// As warnings.warn(message, InputWarning) from the caller's line. Where the
// caller's filters make the warning an error, that error propagates.
void warn(const InputWarning& found) {
    const std::string text = std::string(found.message) + " [" + found.identifier + "]";
    if (PyErr_WarnEx(inputWarning, text.c_str(), 1) < 0) throw py::error_already_set();
}

// The shape of the distances, and of a caller's out=: (N,) for one pose per
// input, (K, N) where a pose input is a stack (row k is pose k's: the
// kernels' layout, pose k's distances from k * N on).
struct DistancesShape {
    int ndim;
    Py_intptr_t shape[2];
};

DistancesShape distancesShape(const ArgumentVerdict& verdict) {
    if (!verdict.stacked) return {1, {verdict.count, 0}};
    return {2, {static_cast<Py_intptr_t>(verdict.poses), verdict.count}};
}

std::string shapeText(const DistancesShape& wanted) {
    if (wanted.ndim == 1) return "(" + std::to_string(wanted.shape[0]) + ",), one element a point";
    return "(" + std::to_string(wanted.shape[0]) + ", " + std::to_string(wanted.shape[1]) +
           "), a row a pose and an element a point";
}

// The caller's array for the distances: float64 in the machine's byte
// order, of the distances' shape, C-contiguous and writable.
double* outputArray(const char* function, py::handle out, const DistancesShape& wanted) {
    const std::string prefix = std::string(function) + ": out ";
    if (!isNativeDoubleArray(out))
        raise(function, true, "outType", prefix + "must be a float64 numpy.ndarray");
    auto array = py::reinterpret_borrow<py::array>(out);
    bool fits = array.ndim() == wanted.ndim;
    for (int k = 0; fits && k < wanted.ndim; ++k) fits = array.shape(k) == wanted.shape[k];
    if (!fits) raise(function, false, "outShape", prefix + "must have shape " + shapeText(wanted));
    if (!(array.flags() & py::array::c_style))
        raise(function, false, "outLayout", prefix + "must be contiguous (C order)");
    if (!array.writeable()) raise(function, false, "outReadOnly", prefix + "must be writable");
    return static_cast<double*>(array.mutable_data());
}

// A call in Python's terms, sorted out: each input by position or by its
// parameter name, and the keywords distances= and out=.
struct PythonArguments {
    py::handle inputs[kMaxInputs];
    bool wantDistances;
    py::handle out;
};

// The "expected 3 inputs (...), got 2" of the rules, with what Python's
// calling form adds, as TypeError [<function>:inputCount].
[[noreturn]] void raiseInputCount(const PluginSignature& signature, int given, const std::string& detail) {
    ArgumentDescription unread[kMaxInputs];
    for (auto& input : unread) input = kNotNumeric;
    const ArgumentVerdict verdict = checkArguments(signature, 1, given, unread);
    raise(signature.function, true, "inputCount", verdict.message + detail);
}

PythonArguments sortArguments(const PluginSignature& signature, const char* const parameters[],
                              const py::args& args, const py::kwargs& keywords) {
    const char* function = signature.function;
    const int count = signature.inputCount;
    PythonArguments sorted{{}, true, py::none()};
    const auto positional = static_cast<int>(args.size());
    if (positional > count)
        raiseInputCount(signature, positional, "; distances and out are given by keyword");
    for (int i = 0; i < positional; ++i) sorted.inputs[i] = PyTuple_GET_ITEM(args.ptr(), i);
    py::handle distances;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t position = 0;
    while (PyDict_GET_SIZE(keywords.ptr()) != 0 && PyDict_Next(keywords.ptr(), &position, &key, &value)) {
        int input = 0;
        while (input < count && PyUnicode_CompareWithASCIIString(key, parameters[input]) != 0) ++input;
        if (input < count) {
            if (sorted.inputs[input])
                raise(function, true, "inputCount",
                      std::string(function) + ": " + parameters[input] + " is given both by position and by keyword");
            sorted.inputs[input] = value;
        } else if (PyUnicode_CompareWithASCIIString(key, "distances") == 0) {
            distances = value;
        } else if (PyUnicode_CompareWithASCIIString(key, "out") == 0) {
            sorted.out = value;
        } else {
            std::string known;
            for (int i = 0; i < count; ++i) known += std::string(parameters[i]) + ", ";
            raise(function, true, "unknownKeyword",
                  std::string(function) + ": no keyword " + py::repr(key).cast<std::string>() +
                      "; the keywords are " + known + "distances and out");
        }
    }
    int given = 0;
    std::string missing;
    for (int i = 0; i < count; ++i) {
        if (sorted.inputs[i]) {
            ++given;
        } else {
            missing += (missing.empty() ? "" : ", ") + std::string(parameters[i]);
        }
    }
    if (given < count) raiseInputCount(signature, given, "; missing: " + missing);
    // Only a real boolean: an array, None, 0 or 'no' would be taken by its
    // truth value, which is rarely what was meant.
    if (distances) {
        if (distances.ptr() == Py_False) {
            sorted.wantDistances = false;
        } else if (distances.ptr() != Py_True) {
            if (Py_TYPE(distances.ptr()) != numpyBoolType())
                raise(function, true, "distancesType",
                      std::string(function) + ": distances must be True or False, not " +
                          Py_TYPE(distances.ptr())->tp_name);
            sorted.wantDistances = PyObject_IsTrue(distances.ptr()) == 1;
        }
    }
    return sorted;
}

// Guards the first `count` inputs (guardInput) before Python code that
// the call runs.
void guardInputs(const PluginSignature& signature, const ArgumentDescription described[],
                 NumpyInput inputs[], int count) {
    for (int i = 0; i < count; ++i) {
        const InputKind kind = signature.inputs[i].kind;
        guardInput(inputs[i], kind, passesInputRules(kind, described[i]));
    }
}

// RuntimeError [<function>:inputFreed], for an input whose memory Python
// code that the call ran has freed (stillHeld), before anything reads it.
[[noreturn]] void raiseInputFreed(const PluginSignature& signature, int i) {
    const std::string function = signature.function;
    throw std::runtime_error(function + ": the memory of " + signature.inputs[i].name + " (input " +
                             std::to_string(i + 1) +
                             ") was freed during the call, by Python code that the call ran "
                             "(a later input's __array__, say) [" +
                             function + ":inputFreed]");
}

// The inputs of a call taken, described (into `described`), checked by the
// rules and made float64, each bound where the kernel reads it; the rules'
// verdict, or their TypeError or ValueError.
ArgumentVerdict checkCall(const PluginSignature& signature, const py::handle given[], int outputs,
                          NumpyInput inputs[], ArgumentDescription described[]) {
    const char* function = signature.function;
    for (int i = 0; i < signature.inputCount; ++i) {
        if (i > 0 && takingRunsPython(given[i])) guardInputs(signature, described, inputs, i);
        described[i] = takeInput(given[i], inputs[i]);
    }
    // Whether an object array is real numeric is known only once its
    // elements are converted, which is done where the rules have taken it and
    // every input before it: so the rule the verdict names is still the
    // first broken in order, and no input the rules refuse is converted.
    for (int i = 0; i < signature.inputCount; ++i) {
        if (inputs[i].readInPlace || !isObjectArray(inputs[i])) continue;
        const PluginSignature firstInputs{function, i + 1, signature.inputs};
        if (!checkArguments(firstInputs, outputs, i + 1, described).accepted) break;
        // Its elements' __float__ may free any input's memory.
        guardInputs(signature, described, inputs, signature.inputCount);
        if (!stillHeld(inputs[i])) raiseInputFreed(signature, i);
        if (!convertInput(inputs[i], signature.inputs[i].kind)) {
            described[i].isDouble = false;
            break;
        }
    }
    const ArgumentVerdict verdict = checkArguments(signature, outputs, signature.inputCount, described);
    if (!verdict.accepted)
        raise(function, std::strcmp(verdict.reason, "notRealDouble") == 0, verdict.reason,
              verdict.message);
    // From here to the kernel no Python code runs: what is checked here is
    // what the kernel reads.
    for (int i = 0; i < signature.inputCount; ++i) {
        if (!stillHeld(inputs[i])) raiseInputFreed(signature, i);
        convertInput(inputs[i], signature.inputs[i].kind);  // real numeric dtypes always convert
        bindInput(inputs[i], signature.inputs[i].kind);
    }
    return verdict;
}

// What the call returns and the kernel writes into: the mean a float, or
// for a stack an array of K means; the distances new or the caller's out=.
struct CallOutputs {
    double mean;
    double* means;
    py::object meansArray;
    double* distances;
    py::object distancesArray;
};

void makeOutputs(const char* function, const ArgumentVerdict& verdict, bool wantDistances, py::handle out,
                 CallOutputs& outputs) {
    const DistancesShape shape = distancesShape(verdict);
    outputs.means = &outputs.mean;
    if (verdict.stacked) {
        outputs.meansArray = newDoubleArray(1, shape.shape);
        outputs.means = mutableDoubles(outputs.meansArray);
    }
    outputs.distances = nullptr;
    if (!out.is_none()) {
        if (!wantDistances)
            raise(function, false, "outWithoutDistances",
                  std::string(function) + ": out is for the distances, which distances=False leaves out");
        outputs.distances = outputArray(function, out, shape);
        outputs.distancesArray = py::reinterpret_borrow<py::object>(out);
    } else if (wantDistances) {
        outputs.distancesArray = newDoubleArray(shape.ndim, shape.shape);
        outputs.distances = mutableDoubles(outputs.distancesArray);
    }
}

// The call as the kernel takes it, and what it reads besides the inputs'
// own memory: poses made column-major (16 doubles each), the source
// coordinates' first elements, and the points' copy where they are not
// read in place.
struct BoundCall {
    PluginCall call;
    double single[kMaxInputs][16];  // no allocation for a call of single poses
    std::vector<double> stacks[kMaxInputs];
    const NumpyInput* points;
    PointLayout layout;
    std::vector<double> copiedPoints;
};

// Where the kernel reads pose input `input` (rules' stride `stride`) of a
// call of `poses` poses whose distances are `values` doubles from `out`.
// One pose that serves every k (a single pose, a stack of one, a broadcast
// stack) is made column-major once; a stack the kernels can read where it
// is, unless the kernel's writes to out= could change it, is read there;
// any other stack is copied pose by pose.
void bindPoses(const NumpyInput& input, std::ptrdiff_t stride, std::ptrdiff_t poses, const double* out,
               std::ptrdiff_t values, double* single, std::vector<double>& copied, PluginCall& call, int i) {
    call.inputs[i] = single;
    call.poseStrides[i] = kSinglePoseStride;
    if (stride == kSinglePoseStride || poses == 1 || (poses > 1 && input.poseStep == 0)) {
        copyPose(input, 0, single);
        return;
    }
    call.poseStrides[i] = kStackStride;
    if (poses == 0) return;  // (single, never read)
    const char* end = input.data + (poses - 1) * input.poseStep + 16 * sizeof(double);
    if (readableInPlace(input) && !overlaps(input.data, end, out, values)) {
        call.inputs[i] = reinterpret_cast<const double*>(input.data);
        call.poseStrides[i] = input.poseStep / static_cast<std::ptrdiff_t>(sizeof(double));
        return;
    }
    copied.resize(16 * static_cast<size_t>(poses));
    for (std::ptrdiff_t k = 0; k < poses; ++k) copyPose(input, k, copied.data() + 16 * k);
    call.inputs[i] = copied.data();
}

void bindCall(const PluginSignature& signature, const ArgumentVerdict& verdict, const NumpyInput inputs[],
              const CallOutputs& outputs, BoundCall& bound) {
    PluginCall& call = bound.call;
    call = PluginCall{};
    call.count = verdict.count;
    call.poses = verdict.poses;
    const std::ptrdiff_t values = verdict.count * verdict.poses;
    for (int i = 1; i < signature.inputCount; ++i) {
        const InputKind kind = signature.inputs[i].kind;
        if (kind == kSourceCoordinateInput) {
            bound.single[i][0] = elementAt(inputs[i], 0, 0, 0);
            call.inputs[i] = bound.single[i];
        } else {
            const std::ptrdiff_t stride = kind == kPoseStackInput ? verdict.poseStrides[i] : kSinglePoseStride;
            bindPoses(inputs[i], stride, verdict.poses, outputs.distances, values, bound.single[i],
                      bound.stacks[i], call, i);
        }
    }
    const NumpyInput& points = inputs[0];
    bound.points = &points;
    bound.layout = pointLayoutOf(points, verdict.count);
    // The kernel reads every point before it writes that point's distance,
    // but a later point's memory may be an earlier distance's: overlapping
    // points are read from a copy, as NumPy's functions treat an out that
    // overlaps an input. In place, the points are 3N doubles from the first
    // in either layout.
    if (bound.layout != PointLayout::copiedRows && outputs.distances &&
        overlaps(points.data, points.data + 3 * verdict.count * sizeof(double), outputs.distances, values))
        bound.layout = PointLayout::copiedRows;

    call.means = outputs.means;
    call.distances = outputs.distances;
    // Under the GIL: os.environ's changes run under it too.
    call.threads = threadRequestFromEnvironment();
    // Allocated with the GIL held, where a failure is Python's MemoryError:
    // nothing done without it can throw.
    if (bound.layout == PointLayout::copiedRows) bound.copiedPoints.resize(3 * static_cast<size_t>(verdict.count));
    call.inputs[0] = reinterpret_cast<const double*>(points.data);
    if (bound.layout == PointLayout::copiedRows) call.inputs[0] = bound.copiedPoints.data();
}

// Runs the kernel with the GIL released.
void runKernel(const Plugin& plugin, BoundCall& bound) {
    // The GIL is given back and taken again by hand rather than by
    // py::gil_scoped_release. When the interpreter exits while a daemon
    // thread is in here, PyEval_RestoreThread (before Python 3.14) ends that
    // thread with a forced unwind (pthread_exit): a noexcept destructor on
    // the way would call std::terminate, and every other destructor, ours
    // and pybind11's dispatcher's alike, would release Python objects
    // without the GIL while the main thread frees the interpreter (a
    // segfault in Python 3.13). The thread instead stays here, asleep,
    // holding what it holds until the process ends, as Python 3.14 keeps
    // such threads itself.
    PyThreadState* const released = PyEval_SaveThread();
    if (bound.layout == PointLayout::copiedRows) {
        double* copied = bound.copiedPoints.data();
        for (std::ptrdiff_t i = 0; i < bound.call.count; ++i)
            for (int c = 0; c < 3; ++c) copied[3 * i + c] = elementAt(*bound.points, 0, i, c);
    }
    bound.call.pointRows = bound.layout != PointLayout::columns;
    plugin.measure(bound.call);
#if defined(__GLIBCXX__)
    try {
        PyEval_RestoreThread(released);
    } catch (abi::__forced_unwind&) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
#else
    PyEval_RestoreThread(released);
#endif
}

// With `warns`, the warnings of likely mistakes are given before the kernel
// runs. They run Python code (the caller's filters and showwarning), which
// may free or move any memory the call has bound, an input's or out='s: so
// after them the call is taken afresh from what it was given, and warns no
// more.
py::object runCall(const Plugin& plugin, const py::handle given[], bool wantDistances, py::handle out,
                   bool warns = true) {
    const PluginSignature& signature = plugin.signature;
    NumpyInput inputs[kMaxInputs];
    ArgumentDescription described[kMaxInputs];
    const ArgumentVerdict verdict = checkCall(signature, given, wantDistances ? 2 : 1, inputs, described);
    CallOutputs outputs;
    makeOutputs(signature.function, verdict, wantDistances, out, outputs);
    BoundCall bound;
    bindCall(signature, verdict, inputs, outputs, bound);
    if (warns) {
        bool warned = false;
        warnOfInputs(signature, verdict, described, bound.call.inputs, bound.call.poseStrides, bound.call.poses,
                     [&](const InputWarning& found) {
                         warned = true;
                         warn(found);
                     });
        if (warned) return runCall(plugin, given, wantDistances, out, false);
    }
    runKernel(plugin, bound);
    py::object mean = verdict.stacked ? outputs.meansArray : py::float_(outputs.mean);
    if (!wantDistances) return mean;
    return py::make_tuple(mean, outputs.distancesArray);
}

}  // namespace

void defineInputWarning(py::module_& module, const char* qualifiedName, const char* doc) {
    inputWarning = PyErr_NewExceptionWithDoc(qualifiedName, doc, PyExc_UserWarning, nullptr);
    if (!inputWarning) throw py::error_already_set();
    module.add_object("InputWarning", py::handle(inputWarning));
}

py::object runPythonCall(const Plugin& plugin, const char* const parameters[], const py::args& args,
                         const py::kwargs& keywords) {
    const PythonArguments sorted = sortArguments(plugin.signature, parameters, args, keywords);
    return runCall(plugin, sorted.inputs, sorted.wantDistances, sorted.out);
}
