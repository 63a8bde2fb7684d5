#include "hosts/python_gateway.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

#include <pybind11/numpy.h>

namespace py = pybind11;

namespace {

// One input of a call. Before the rules, as NumPy holds it: a plain
// ndarray (the caller's own, a base-class view of a subclass, or what
// numpy.asarray made of anything else) or a Python float in `scalar`. Once
// the rules took it, as the kernel reads it: float64 elements, element
// (k, r, c) at data + k * poseStep + r * rowStep + c * columnStep bytes (k
// the pose of a stack, 0 for a matrix; a source coordinate's first element
// at data), in `array`'s memory: the caller's own, or NumPy's conversion of
// the part that is read.
struct BoundInput {
    py::object array;
    double scalar;
    bool readInPlace;  // float64 in the machine's byte order, or a float
    const char* data;
    std::ptrdiff_t poseStep;
    std::ptrdiff_t rowStep;
    std::ptrdiff_t columnStep;
};

const ArgumentDescription kNotNumeric{false, false, false, kNumpyShape, kNotAnArray, {}, 0};

// A float64 ndarray in the machine's byte order: what the kernels read where
// it is. (array_t's own check asks NumPy to compare two descriptors, a call
// that cost a one-point call more than its kernel.)
bool isNativeDoubleArray(py::handle input) {
    const auto& api = py::detail::npy_api::get();
    if (!api.PyArray_Check_(input.ptr())) return false;
    const auto* descr = py::detail::array_descriptor_proxy(py::detail::array_proxy(input.ptr())->descr);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const char native = '<';
#else
    const char native = '>';
#endif
    return descr->type_num == py::detail::npy_api::NPY_DOUBLE_ &&
           (descr->byteorder == '=' || descr->byteorder == native);
}

// The array's shape as NumPy gives it, axes in NumPy's order: a stack of
// poses is (K, 4, 4), and a (4, 4, 1) is no pose.
ArgumentDescription describeShape(const py::array& array, bool isDouble, bool isComplex) {
    return describeDimensions(kNumpyShape, isDouble, isComplex, false, static_cast<size_t>(array.ndim()),
                              [&](size_t k) { return array.shape(static_cast<py::ssize_t>(k)); });
}

bool isRealNumericKind(char kind) {
    return kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f';
}

// The caller's ndarray as a plain ndarray: a subclass is seen through a
// base-class view made by NumPy's C API, so that none of its own Python
// methods (reshape, __getitem__, __array_finalize__ ...) decides what the
// kernel reads.
py::array plainArray(py::handle input) {
    const auto& api = py::detail::npy_api::get();
    if (Py_TYPE(input.ptr()) == api.PyArray_Type_) return py::reinterpret_borrow<py::array>(input);
    PyObject* view = api.PyArray_View_(input.ptr(), nullptr, reinterpret_cast<PyObject*>(api.PyArray_Type_));
    if (!view) throw py::error_already_set();
    return py::reinterpret_steal<py::array>(view);
}

// Whether a failed conversion is the input's fault (a TypeError or
// ValueError): then cleared; anything else is not.
bool conversionRefused() {
    if (!PyErr_ExceptionMatches(PyExc_TypeError) && !PyErr_ExceptionMatches(PyExc_ValueError)) return false;
    PyErr_Clear();
    return true;
}

// numpy.asarray(input), by NumPy's C API. A failed conversion (NumPy's
// TypeError or ValueError: a ragged list, say) gives a null object; what
// else is raised on the way (KeyboardInterrupt, MemoryError, whatever the
// input's own __array__ raises) propagates, never replaced by a refusal.
py::object asArray(py::handle input) {
    auto& api = py::detail::npy_api::get();
    PyObject* made =
        api.PyArray_FromAny_(input.ptr(), nullptr, 0, 0, py::detail::npy_api::NPY_ARRAY_ENSUREARRAY_, nullptr);
    if (made) return py::reinterpret_steal<py::object>(made);
    if (!conversionRefused()) throw py::error_already_set();
    return py::object();
}

// Describes one input from its shape and dtype alone, for the rules:
// nothing is converted or copied yet, so an input the rules refuse costs
// nothing, however large (a broadcast view, say). float64 arrays in the
// machine's byte order will be read where they are; other real numeric
// arrays, and whatever numpy.asarray makes one of, are converted as
// numpy.asarray(x, dtype=float64) converts them once the rules took them
// (convertInput). So are object arrays (Python ints beyond 64 bits,
// Fraction, Decimal), taken as real numbers until an element will not
// convert. Complex, string and other inputs are described as they are, for
// the rules to refuse.
ArgumentDescription describeInput(py::handle input, BoundInput& bound) {
    if (PyFloat_CheckExact(input.ptr())) {
        bound.scalar = PyFloat_AS_DOUBLE(input.ptr());
        bound.readInPlace = true;
        return describeDimensions(kNumpyShape, true, false, false, 0, [](size_t) { return 1; });
    }
    const py::object made =
        py::detail::npy_api::get().PyArray_Check_(input.ptr()) ? plainArray(input) : asArray(input);
    if (!made) return kNotNumeric;
    // (No default-constructed py::array: that is a new empty NumPy array.)
    py::array array = py::reinterpret_borrow<py::array>(made);
    bound.readInPlace = isNativeDoubleArray(array);
    const char kind = array.dtype().kind();
    const bool numeric = bound.readInPlace || isRealNumericKind(kind) || kind == 'O' || kind == 'c';
    const ArgumentDescription described = describeShape(array, numeric, kind == 'c');
    bound.array = std::move(array);
    return described;
}

// The part of an object array's copy a kernel reads, each element taken as
// a number as float() takes one (its __float__ or __index__: Python ints
// beyond 64 bits, Fraction, Decimal, NumPy scalars). Unlike NumPy's own
// cast, None (which NumPy makes NaN) and strings (which it parses) are no
// numbers here. Null where an element is none.
py::object convertedObjects(py::handle copy) {
    auto& api = py::detail::npy_api::get();
    auto* held = py::detail::array_proxy(copy.ptr());
    PyObject* made = api.PyArray_NewFromDescr_(api.PyArray_Type_,
                                               api.PyArray_DescrFromType_(py::detail::npy_api::NPY_DOUBLE_),
                                               held->nd, held->dimensions, nullptr, nullptr, 0, nullptr);
    if (!made) throw py::error_already_set();
    auto converted = py::reinterpret_steal<py::array>(made);
    auto* values = static_cast<double*>(converted.mutable_data());
    // The copy's own references: no __float__ of an element can take one
    // away meanwhile.
    auto* const* elements = reinterpret_cast<PyObject* const*>(held->data);
    for (py::ssize_t i = 0; i < converted.size(); ++i) {
        if (!elements[i]) return py::object();  // an empty slot, None to NumPy
        const double value = PyFloat_AsDouble(elements[i]);
        if (value == -1.0 && PyErr_Occurred()) {
            if (conversionRefused()) return py::object();
            throw py::error_already_set();
        }
        values[i] = value;
    }
    return py::object(std::move(converted));
}

// The part of `array` a kernel reads, indices below `extents` on each axis,
// converted into a new C-ordered float64 array: only that part, never the
// whole of a broadcast view. Real numeric dtypes are cast by NumPy, as
// numpy.asarray(x, dtype=float64) casts them; object arrays element by
// element (convertedObjects). Null where an element will not convert.
py::object convertedPart(const py::array& array, const py::ssize_t* extents) {
    auto& api = py::detail::npy_api::get();
    auto* held = py::detail::array_proxy(array.ptr());
    Py_INCREF(held->descr);
    PyObject* part = api.PyArray_NewFromDescr_(api.PyArray_Type_, held->descr, held->nd,
                                               const_cast<Py_intptr_t*>(extents), held->strides,
                                               held->data, 0, nullptr);
    if (!part) throw py::error_already_set();
    auto view = py::reinterpret_steal<py::array>(part);
    if (api.PyArray_SetBaseObject_(part, array.inc_ref().ptr()) < 0) throw py::error_already_set();
    if (array.dtype().kind() == 'O') {
        const int cOrder = 0;  // NPY_CORDER
        PyObject* copy = api.PyArray_NewCopy_(part, cOrder);
        if (!copy) throw py::error_already_set();
        return convertedObjects(py::reinterpret_steal<py::object>(copy));
    }
    PyObject* converted = api.PyArray_FromAny_(
        part, api.PyArray_DescrFromType_(py::detail::npy_api::NPY_DOUBLE_), 0, 0,
        py::detail::npy_api::NPY_ARRAY_ENSUREARRAY_ | py::detail::npy_api::NPY_ARRAY_FORCECAST_ |
            py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_ | py::detail::npy_api::NPY_ARRAY_ALIGNED_,
        nullptr);
    if (!converted) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(converted);
}

// Makes float64 the part of an input that a kernel reads as `kind`, if it
// is not: a point set's first three columns, a pose or stack whole, a
// source coordinate's first element. False if an element will not convert
// (only an object array's can fail).
bool convertInput(BoundInput& bound, InputKind kind) {
    if (bound.readInPlace) return true;
    const py::array array = py::reinterpret_borrow<py::array>(bound.array);
    py::ssize_t extents[kMaxDescribedDimensions];
    for (py::ssize_t k = 0; k < array.ndim(); ++k)
        extents[k] = kind == kSourceCoordinateInput ? 1 : array.shape(k);
    if (kind == kPointSetInput) extents[1] = 3;
    py::object converted = convertedPart(array, extents);
    if (!converted) return false;
    bound.array = std::move(converted);
    bound.readInPlace = true;
    return true;
}

// Binds a float64 input that the rules took as `kind` where the kernel
// reads it.
void bindInput(BoundInput& bound, InputKind kind) {
    bound.poseStep = bound.rowStep = bound.columnStep = 0;
    if (!bound.array) {
        bound.data = reinterpret_cast<const char*>(&bound.scalar);
        return;
    }
    const py::array array = py::reinterpret_borrow<py::array>(bound.array);
    bound.data = static_cast<const char*>(array.data());
    if (kind == kSourceCoordinateInput) return;
    const py::ssize_t first = array.ndim() - 2;  // the row axis: 0 for a matrix, 1 for a stack
    if (first > 0) bound.poseStep = array.strides(0);
    bound.rowStep = array.strides(first);
    bound.columnStep = array.strides(first + 1);
}

double elementAt(const BoundInput& input, std::ptrdiff_t pose, std::ptrdiff_t row, std::ptrdiff_t column) {
    double value;
    std::memcpy(&value,
                input.data + pose * input.poseStep + row * input.rowStep + column * input.columnStep,
                sizeof value);
    return value;
}

// The kernels read a pose as 16 column-major doubles; NumPy's (4, 4) array
// is row-major (or any strides). Copied value by value: no arithmetic.
void copyPose(const BoundInput& input, std::ptrdiff_t pose, double* columnMajor) {
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            columnMajor[4 * column + row] = elementAt(input, pose, row, column);
}

// How the kernel reads the points: in place as interleaved rows (C order),
// in place as columns (Fortran order: exactly MATLAB's N-by-3 layout), or
// from a copy in rows.
enum class PointLayout { rows, columns, copiedRows };

PointLayout pointLayoutOf(const BoundInput& points, std::ptrdiff_t n) {
    const std::ptrdiff_t size = sizeof(double);
    if (points.columnStep == size && (points.rowStep == 3 * size || n <= 1)) return PointLayout::rows;
    if (points.rowStep == size && points.columnStep == n * size) return PointLayout::columns;
    return PointLayout::copiedRows;
}

// Whether `values` doubles from `out` share a byte with points read in
// place: 3N doubles from the first in either layout.
bool overlapsPoints(const BoundInput& points, std::ptrdiff_t n, const double* out, std::ptrdiff_t values) {
    if (n == 0 || values == 0) return false;
    const char* pointsEnd = points.data + 3 * n * sizeof(double);
    const char* outBegin = reinterpret_cast<const char*>(out);
    const char* outEnd = outBegin + values * sizeof(double);
    return outBegin < pointsEnd && points.data < outEnd;
}

[[noreturn]] void raise(const char* function, bool typeError, const char* reason,
                        const std::string& message) {
    const std::string text = message + " [" + function + ":" + reason + "]";
    if (typeError) throw py::type_error(text);
    throw py::value_error(text);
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
    if (!(array.flags() & py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_))
        raise(function, false, "outLayout", prefix + "must be contiguous (C order)");
    if (!array.writeable()) raise(function, false, "outReadOnly", prefix + "must be writable");
    return static_cast<double*>(array.mutable_data());
}

// A new C-ordered float64 array, straight from NumPy's constructor:
// pybind11's array_t builds its shape and strides in heap vectors first,
// which doubled the cost of a one-point call.
py::object newDoubleArray(int ndim, const Py_intptr_t* shape) {
    auto& api = py::detail::npy_api::get();
    PyObject* made = api.PyArray_NewFromDescr_(api.PyArray_Type_,
                                               api.PyArray_DescrFromType_(py::detail::npy_api::NPY_DOUBLE_),
                                               ndim, const_cast<Py_intptr_t*>(shape), nullptr, nullptr, 0,
                                               nullptr);
    if (!made) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(made);
}

double* mutableDoubles(const py::object& array) {
    return static_cast<double*>(py::reinterpret_borrow<py::array>(array).mutable_data());
}

// The type of numpy.bool_ scalars, from NumPy's own descriptor (a static
// of NumPy's, never freed).
PyTypeObject* numpyBoolType() {
    auto& api = py::detail::npy_api::get();
    PyObject* descr = api.PyArray_DescrFromType_(py::detail::npy_api::NPY_BOOL_);
    auto* type = reinterpret_cast<PyTypeObject*>(py::detail::array_descriptor_proxy(descr)->typeobj);
    Py_DECREF(descr);
    return type;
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

py::object runCall(const Plugin& plugin, const py::handle inputs[], bool wantDistances, py::handle out) {
    const PluginSignature& signature = plugin.signature;
    const char* function = signature.function;
    ArgumentDescription described[kMaxInputs];
    BoundInput bound[kMaxInputs];
    const int outputs = wantDistances ? 2 : 1;
    for (int i = 0; i < signature.inputCount; ++i) described[i] = describeInput(inputs[i], bound[i]);
    // Whether an object array is real numeric is known only once its
    // elements are converted, which is done where the rules have taken it and
    // every input before it: so the rule the verdict names is still the
    // first broken in order, and no input the rules refuse is converted.
    for (int i = 0; i < signature.inputCount; ++i) {
        const InputKind kind = signature.inputs[i].kind;
        if (bound[i].readInPlace || bound[i].array.ptr() == nullptr ||
            py::reinterpret_borrow<py::array>(bound[i].array).dtype().kind() != 'O')
            continue;
        const PluginSignature firstInputs{function, i + 1, signature.inputs};
        if (!checkArguments(firstInputs, outputs, i + 1, described).accepted) break;
        if (!convertInput(bound[i], kind)) {
            described[i].isDouble = false;
            break;
        }
    }
    const ArgumentVerdict verdict = checkArguments(signature, outputs, signature.inputCount, described);
    if (!verdict.accepted)
        raise(function, std::strcmp(verdict.reason, "notRealDouble") == 0, verdict.reason,
              verdict.message);
    const int32_t count = verdict.count;
    const std::ptrdiff_t poseCount = verdict.poses;
    for (int i = 0; i < signature.inputCount; ++i) {
        convertInput(bound[i], signature.inputs[i].kind);  // real numeric dtypes always convert
        bindInput(bound[i], signature.inputs[i].kind);
    }

    // The outputs: the mean a float, or for a stack an array of K means the
    // kernel writes into; the distances new or the caller's.
    const DistancesShape shape = distancesShape(verdict);
    double mean;
    double* means = &mean;
    py::object meansArray;
    if (verdict.stacked) {
        meansArray = newDoubleArray(1, shape.shape);
        means = mutableDoubles(meansArray);
    }
    py::object distancesArray;
    double* distances = nullptr;
    if (!out.is_none()) {
        if (!wantDistances)
            raise(function, false, "outWithoutDistances",
                  std::string(function) + ": out is for the distances, which distances=False leaves out");
        distances = outputArray(function, out, shape);
        distancesArray = py::reinterpret_borrow<py::object>(out);
    } else if (wantDistances) {
        distancesArray = newDoubleArray(shape.ndim, shape.shape);
        distances = mutableDoubles(distancesArray);
    }

    // Poses as the kernels read them, 16 column-major doubles each (K of
    // them for a stack); the source coordinates' first elements.
    PluginCall call{};
    call.count = count;
    call.poses = poseCount;
    double single[kMaxInputs][16];  // no allocation for a call of single poses
    std::vector<double> stacks[kMaxInputs];
    for (int i = 1; i < signature.inputCount; ++i) {
        const InputKind kind = signature.inputs[i].kind;
        double* poses = single[i];
        if (kind == kSourceCoordinateInput) {
            poses[0] = elementAt(bound[i], 0, 0, 0);
        } else {
            const std::ptrdiff_t stride = kind == kPoseStackInput ? verdict.poseStrides[i] : kSinglePoseStride;
            if (stride != kSinglePoseStride) {
                stacks[i].resize(16 * static_cast<size_t>(poseCount));
                poses = stacks[i].data();
            }
            const std::ptrdiff_t held = stride == kSinglePoseStride ? 1 : poseCount;
            for (std::ptrdiff_t k = 0; k < held; ++k) copyPose(bound[i], k, poses + 16 * k);
            call.poseStrides[i] = stride;
        }
        // (A stack of K = 0 still gets a pointer: single[i], never read.)
        call.inputs[i] = poses ? poses : single[i];
    }
    const BoundInput& points = bound[0];
    PointLayout layout = pointLayoutOf(points, count);
    // The kernel reads every point before it writes that point's distance,
    // but a later point's memory may be an earlier distance's: overlapping
    // points are read from a copy, as NumPy's functions treat an out that
    // overlaps an input.
    if (layout != PointLayout::copiedRows && distances &&
        overlapsPoints(points, count, distances, count * poseCount))
        layout = PointLayout::copiedRows;

    call.means = means;
    call.distances = distances;
    // Under the GIL: os.environ's changes run under it too.
    call.threads = threadRequestFromEnvironment();
    // Allocated with the GIL held, where a failure is Python's MemoryError:
    // nothing done without it can throw.
    std::vector<double> copied(layout == PointLayout::copiedRows ? 3 * static_cast<size_t>(count) : 0);
    call.inputs[0] = reinterpret_cast<const double*>(points.data);
    if (layout == PointLayout::copiedRows) call.inputs[0] = copied.data();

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
    if (layout == PointLayout::copiedRows) {
        for (std::ptrdiff_t i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c) copied[3 * i + c] = elementAt(points, 0, i, c);
    }
    if (layout == PointLayout::columns) {
        plugin.measure(call);
    } else {
        plugin.measureRows(call);
    }
#if defined(__GLIBCXX__)
    try {
        PyEval_RestoreThread(released);
    } catch (abi::__forced_unwind&) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
#else
    PyEval_RestoreThread(released);
#endif
    py::object meanResult = verdict.stacked ? meansArray : py::float_(mean);
    if (!wantDistances) return meanResult;
    return py::make_tuple(meanResult, distancesArray);
}

}  // namespace

py::object runPythonCall(const Plugin& plugin, const char* const parameters[], const py::args& args,
                         const py::kwargs& keywords) {
    const PythonArguments sorted = sortArguments(plugin.signature, parameters, args, keywords);
    return runCall(plugin, sorted.inputs, sorted.wantDistances, sorted.out);
}
