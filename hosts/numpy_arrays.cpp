#include "hosts/numpy_arrays.h"

#include <utility>

#include <pybind11/numpy.h>

namespace py = pybind11;

const ArgumentDescription kNotNumeric{false, false, false, false, kNumpyShape, kNotAnArray, {}, 0};

namespace {

// (array_t's own check asks NumPy to compare two descriptors, a call that
// cost a one-point call more than its kernel.)
bool isNativeDouble(PyObject* descriptor) {
    const auto* descr = py::detail::array_descriptor_proxy(descriptor);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const char native = '<';
#else
    const char native = '>';
#endif
    return descr->type_num == py::detail::npy_api::NPY_DOUBLE_ &&
           (descr->byteorder == '=' || descr->byteorder == native);
}

bool isRealNumericKind(char kind) {
    return kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f';
}

// The caller's ndarray as a plain ndarray: a subclass is seen through a
// base-class view made by NumPy's C API, so that none of its own Python
// methods (reshape, __getitem__, __array_finalize__ ...) decides what the
// kernel reads.
py::object plainArray(py::handle input) {
    const auto& api = py::detail::npy_api::get();
    if (Py_TYPE(input.ptr()) == api.PyArray_Type_) return py::reinterpret_borrow<py::object>(input);
    PyObject* view = api.PyArray_View_(input.ptr(), nullptr, reinterpret_cast<PyObject*>(api.PyArray_Type_));
    if (!view) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(view);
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

// Holds `array` in `taken` as it is now. (Inline: a one-point call pays
// for it once an input.)
inline void hold(NumpyInput& taken, py::object array) {
    const auto* held = py::detail::array_proxy(array.ptr());
    taken.readInPlace = isNativeDouble(held->descr);
    taken.isObject = py::detail::array_descriptor_proxy(held->descr)->kind == 'O';
    taken.dtype = taken.readInPlace ? py::object() : py::reinterpret_borrow<py::object>(held->descr);
    taken.ndim = held->nd;
    for (int k = 0; k < held->nd && k < kMaxBoundAxes; ++k) {
        taken.shape[k] = held->dimensions[k];
        taken.strides[k] = held->strides[k];
    }
    taken.data = held->data;
    taken.array = std::move(array);
}

// The part of an object array's copy a kernel reads, each element taken as
// a number as float() takes one (its __float__ or __index__: Python ints
// beyond 64 bits, Fraction, Decimal, NumPy scalars). Unlike NumPy's own
// cast, None (which NumPy makes NaN) and strings (which it parses) are no
// numbers here. Null where an element is none.
py::object convertedObjects(py::handle copy) {
    const auto* held = py::detail::array_proxy(copy.ptr());
    py::object converted = newDoubleArray(held->nd, held->dimensions);
    const auto size = py::reinterpret_borrow<py::array>(converted).size();
    double* values = mutableDoubles(converted);
    // The copy's own references: no __float__ of an element can take one
    // away meanwhile.
    auto* const* elements = reinterpret_cast<PyObject* const*>(held->data);
    for (py::ssize_t i = 0; i < size; ++i) {
        if (!elements[i]) return py::object();  // an empty slot, None to NumPy
        const double value = PyFloat_AsDouble(elements[i]);
        if (value == -1.0 && PyErr_Occurred()) {
            if (conversionRefused()) return py::object();
            throw py::error_already_set();
        }
        values[i] = value;
    }
    return converted;
}

// The part of an input a kernel reads as one kind: `ndim` axes of
// `extents` and `strides` from its first element, and whether its rows and
// columns are swapped (readPart).
struct ReadPart {
    int ndim;
    Py_intptr_t extents[kMaxBoundAxes];
    Py_intptr_t strides[kMaxBoundAxes];
    bool swapped;
};

ReadPart readPart(const NumpyInput& taken, InputKind kind) {
    ReadPart part;
    // A source coordinate's part is its first element alone, however many
    // axes it has.
    part.ndim = kind == kSourceCoordinateInput ? 0 : taken.ndim;
    for (int k = 0; k < part.ndim; ++k) {
        part.extents[k] = taken.shape[k];
        part.strides[k] = taken.strides[k];
    }
    if (kind == kPointSetInput) part.extents[1] = 3;
    // A stack whose every k reads the same memory (a broadcast one) is that
    // one pose: converted once, shared by every k (bindInput).
    if (kind == kPoseStackInput && part.ndim == 3 && part.strides[0] == 0 && part.extents[0] > 1)
        part.extents[0] = 1;
    // Any other stack is converted with each pose column-major, the layout
    // the kernels read in place, so that it is not copied again: the part is
    // converted with its rows and columns swapped, and held with them
    // swapped back. (An object array's elements are converted in the order
    // NumPy holds them.)
    part.swapped = kind == kPoseStackInput && part.ndim == 3 && !isObjectArray(taken);
    if (part.swapped) {
        std::swap(part.extents[1], part.extents[2]);
        std::swap(part.strides[1], part.strides[2]);
    }
    return part;
}

// A view of the part as it was taken, ours alone.
py::object partView(const NumpyInput& taken, const ReadPart& part) {
    auto& api = py::detail::npy_api::get();
    // (No descriptor is kept of an input read in place: native float64.)
    PyObject* descriptor = taken.dtype ? taken.dtype.inc_ref().ptr()
                                       : api.PyArray_DescrFromType_(py::detail::npy_api::NPY_DOUBLE_);
    PyObject* view = api.PyArray_NewFromDescr_(api.PyArray_Type_, descriptor, part.ndim,
                                               const_cast<Py_intptr_t*>(part.extents),
                                               const_cast<Py_intptr_t*>(part.strides),
                                               const_cast<char*>(taken.data), 0, nullptr);
    if (!view) throw py::error_already_set();
    py::object held = py::reinterpret_steal<py::object>(view);
    if (api.PyArray_SetBaseObject_(view, taken.array.inc_ref().ptr()) < 0) throw py::error_already_set();
    return held;
}

// The read part converted into a new C-ordered float64 array: only that
// part, never the whole of a broadcast view. Real numeric dtypes are cast by
// NumPy, as numpy.asarray(x, dtype=float64) casts them; object arrays
// element by element (convertedObjects). Null where an element will not
// convert.
py::object convertedPart(const NumpyInput& taken, const ReadPart& part) {
    auto& api = py::detail::npy_api::get();
    const py::object view = partView(taken, part);
    if (isObjectArray(taken)) {
        const int cOrder = 0;  // NPY_CORDER
        PyObject* copy = api.PyArray_NewCopy_(view.ptr(), cOrder);
        if (!copy) throw py::error_already_set();
        return convertedObjects(py::reinterpret_steal<py::object>(copy));
    }
    PyObject* converted = api.PyArray_FromAny_(
        view.ptr(), api.PyArray_DescrFromType_(py::detail::npy_api::NPY_DOUBLE_), 0, 0,
        py::detail::npy_api::NPY_ARRAY_ENSUREARRAY_ | py::detail::npy_api::NPY_ARRAY_FORCECAST_ |
            py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_ | py::detail::npy_api::NPY_ARRAY_ALIGNED_,
        nullptr);
    if (!converted) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(converted);
}

// The read part copied into a new C-ordered array of the input's own dtype:
// no element is converted, so no Python code runs.
py::object copiedPart(const NumpyInput& taken, const ReadPart& part) {
    const int cOrder = 0;  // NPY_CORDER
    PyObject* copy = py::detail::npy_api::get().PyArray_NewCopy_(partView(taken, part).ptr(), cOrder);
    if (!copy) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(copy);
}

// Holds `made`, NumPy's conversion or copy of the read part, in place of
// the input: an array nothing else holds, which needs no guard.
void holdReadPart(NumpyInput& taken, py::object made, const ReadPart& part) {
    py::object before = std::move(taken.array);
    hold(taken, std::move(made));
    if (taken.keeper) {
        taken.keeper = py::make_tuple(taken.keeper, before);
    } else {
        taken.keeper = std::move(before);
    }
    taken.ownedData = nullptr;
    if (part.swapped) {
        std::swap(taken.shape[1], taken.shape[2]);
        std::swap(taken.strides[1], taken.strides[2]);
    }
}

// Whether NumPy may run Python code to take `object`, no list or tuple: it
// may for anything but a float or int of a type not defined in Python (a
// NumPy float64 is one).
bool scalarRunsPython(PyObject* object) {
    return !(PyFloat_Check(object) || PyLong_Check(object)) ||
           PyType_HasFeature(Py_TYPE(object), Py_TPFLAGS_HEAPTYPE);
}

// Whether NumPy may run Python code to take the items of a list or tuple
// `depth` deep in another (takingRunsPython). Deeper than NumPy's most
// dimensions (a list that holds itself, say), it is taken to.
bool itemsRunPython(PyObject* sequence, int depth) {
    const int kMostDimensions = 64;
    if (depth == kMostDimensions) return true;
    PyObject* const* items = PySequence_Fast_ITEMS(sequence);
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(sequence);
    for (Py_ssize_t k = 0; k < size; ++k) {
        PyObject* item = items[k];
        if (PyFloat_CheckExact(item) || PyLong_CheckExact(item)) continue;
        const bool nested = PyList_CheckExact(item) || PyTuple_CheckExact(item);
        if (nested ? itemsRunPython(item, depth + 1) : scalarRunsPython(item)) return true;
    }
    return false;
}

// Whether a failed buffer export is the lender's refusal (it exports no
// buffer, or none now): then cleared; anything else is not.
bool exportRefused() {
    if (!PyErr_ExceptionMatches(PyExc_TypeError) && !PyErr_ExceptionMatches(PyExc_BufferError) &&
        !PyErr_ExceptionMatches(PyExc_ValueError))
        return false;
    PyErr_Clear();
    return true;
}

}  // namespace

ArgumentDescription takeInput(py::handle input, NumpyInput& taken) {
    // Until a float or an array is held, as for what the rules will refuse.
    taken.readInPlace = false;
    if (PyFloat_CheckExact(input.ptr())) {
        taken.scalar = PyFloat_AS_DOUBLE(input.ptr());
        taken.readInPlace = true;
        return describeDimensions(kNumpyShape, true, false, false, 0, [](size_t) { return 1; });
    }
    py::object made = py::detail::npy_api::get().PyArray_Check_(input.ptr()) ? plainArray(input) : asArray(input);
    if (!made) return kNotNumeric;
    const auto* held = py::detail::array_proxy(made.ptr());
    const char kind = py::detail::array_descriptor_proxy(held->descr)->kind;
    const bool numeric = isNativeDouble(held->descr) || isRealNumericKind(kind) || kind == 'O' || kind == 'c';
    // The shape as NumPy gives it, axes in NumPy's order: a stack of poses
    // is (K, 4, 4), and a (4, 4, 1) is no pose.
    const ArgumentDescription described =
        describeDimensions(kNumpyShape, numeric, kind == 'c', false, static_cast<size_t>(held->nd),
                           [&](size_t k) { return held->dimensions[k]; });
    hold(taken, std::move(made));
    return described;
}

bool convertReadPart(NumpyInput& taken, InputKind kind) {
    const ReadPart part = readPart(taken, kind);
    py::object converted = convertedPart(taken, part);
    if (!converted) return false;
    holdReadPart(taken, std::move(converted), part);
    return true;
}

bool takingAnyOtherRunsPython(py::handle input) {
    PyObject* object = input.ptr();
    if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) return itemsRunPython(object, 0);
    // An ndarray of any class is taken by NumPy's C API alone (plainArray).
    return !py::detail::npy_api::get().PyArray_Check_(object) && scalarRunsPython(object);
}

void guardInput(NumpyInput& taken, InputKind kind, bool readable) {
    if (!taken.array || taken.keeper) return;
    auto& api = py::detail::npy_api::get();
    // Down the views to the ndarray that owns the memory, or to the last
    // view, whose base (if any) lent NumPy the memory. Python code may make
    // any view let go of its base (`view.data = ...`), so what keeps the
    // memory is held here.
    PyObject* view = taken.array.ptr();
    for (;;) {
        const auto* held = py::detail::array_proxy(view);
        if (held->flags & py::detail::npy_api::NPY_ARRAY_OWNDATA_) {
            taken.keeper = py::reinterpret_borrow<py::object>(view);
            taken.ownedData = held->data;
            taken.ownedBytes = py::reinterpret_borrow<py::array>(view).nbytes();
            return;
        }
        if (!held->base || !api.PyArray_Check_(held->base)) break;
        view = held->base;
    }
    if (PyObject* lender = py::detail::array_proxy(view)->base) {
        if (PyObject* exported = PyMemoryView_FromObject(lender)) {
            taken.keeper = py::reinterpret_steal<py::object>(exported);
            taken.ownedData = nullptr;
            return;
        }
        if (!exportRefused()) throw py::error_already_set();
    }
    // Memory that nothing here can keep is read from a copy from now on; of
    // an input that is never read, the array alone is kept.
    if (!readable) {
        taken.keeper = taken.array;
        taken.ownedData = nullptr;
        return;
    }
    const ReadPart part = readPart(taken, kind);
    holdReadPart(taken, copiedPart(taken, part), part);
}

bool keeperStillHolds(const NumpyInput& taken) {
    if (!taken.ownedData) return true;
    const auto* owner = py::detail::array_proxy(taken.keeper.ptr());
    return (owner->flags & py::detail::npy_api::NPY_ARRAY_OWNDATA_) && owner->data == taken.ownedData &&
           py::reinterpret_borrow<py::array>(taken.keeper).nbytes() == taken.ownedBytes;
}

bool isNativeDoubleArray(py::handle object) {
    return py::detail::npy_api::get().PyArray_Check_(object.ptr()) &&
           isNativeDouble(py::detail::array_proxy(object.ptr())->descr);
}

// Straight from NumPy's constructor: pybind11's array_t builds its shape
// and strides in heap vectors first, which doubled the cost of a one-point
// call.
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

// From NumPy's own descriptor (a static of NumPy's, never freed).
PyTypeObject* numpyBoolType() {
    auto& api = py::detail::npy_api::get();
    PyObject* descr = api.PyArray_DescrFromType_(py::detail::npy_api::NPY_BOOL_);
    auto* type = reinterpret_cast<PyTypeObject*>(py::detail::array_descriptor_proxy(descr)->typeobj);
    Py_DECREF(descr);
    return type;
}
