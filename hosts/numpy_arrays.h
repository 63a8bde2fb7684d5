// NumPy's arrays as the Python gateway (hosts/python_gateway.cpp) reads
// and makes them. The one place that reaches NumPy's C API, through
// pybind11's private py::detail::npy_api: each input taken once and
// described for the argument rules, then converted to float64 where it is
// not and bound where the kernel reads it; the checks of a caller's out=
// array; new float64 arrays for the results.
#pragma once

#include <cstddef>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "hosts/argument_rules.h"

// The axes of an input that are ever bound: a stack's three. Only a source
// coordinate may have more, of which nothing but its first element is read.
const int kMaxBoundAxes = 3;

// One input of a call, taken once, when the call comes to it: its shape,
// strides, dtype and data pointer as they were then, held here, never read
// from the Python object again. So no Python code that runs later in the
// call (a later input's __array__, the __float__ of an object array's
// elements) can change what is read by changing the array in place
// (`arr.shape = ...`, `arr.dtype = ...`): the memory stays the one `array`
// holds, read with the layout it had when taken. Nor is memory that such
// code frees read (`arr.resize(..., refcheck=False)`, `arr.data = ...`):
// before the code runs, each input taken so far is guarded (guardInput),
// and each guarded input is checked (stillHeld) before it is read.
//
// Before the rules, as NumPy holds it: a plain ndarray (the caller's own, a
// base-class view of a subclass, or what numpy.asarray made of anything
// else) or a Python float in `scalar`. Once the rules took it and it is
// bound, as the kernel reads it: float64 elements, element (k, r, c) at
// data + k * poseStep + r * rowStep + c * columnStep bytes (k the pose of a
// stack, 0 for a matrix and for a stack whose every k reads one pose; a
// source coordinate's first element at data), in `array`'s memory: the
// caller's own, or NumPy's conversion or copy of the part that is read.
struct NumpyInput {
    pybind11::object array;  // null for a Python float
    pybind11::object dtype;  // its descriptor when taken, for a conversion (null if read in place)
    // Null until the input is guarded (guardInput) or replaced by NumPy's
    // conversion or copy of what is read; then what the call keeps alive
    // for it: the ndarray that owns its memory (that block as it was in
    // ownedData and ownedBytes, for stillHeld), or a memoryview of the
    // object that lent NumPy the memory, whose export keeps the lender
    // from freeing or moving it (a bytearray, mmap or array.array refuses
    // to resize or close while exported); and once replaced, the array
    // taken before: let go then, it might be the last reference to an
    // object whose __del__ would run Python code after the inputs were
    // checked.
    pybind11::object keeper;
    const char* ownedData;  // while keeper is the owning ndarray, else null
    Py_intptr_t ownedBytes;
    bool isObject;            // an object array
    int ndim;
    Py_intptr_t shape[kMaxBoundAxes];    // the first axes, up to kMaxBoundAxes
    Py_intptr_t strides[kMaxBoundAxes];
    const char* data;
    double scalar;
    bool readInPlace;  // float64 in the machine's byte order, or a float
    std::ptrdiff_t poseStep;
    std::ptrdiff_t rowStep;
    std::ptrdiff_t columnStep;
};

// An input that is no array NumPy can make, for the rules' class check.
extern const ArgumentDescription kNotNumeric;

// Takes one input and describes it from its shape and dtype alone, for the
// rules: nothing is converted or copied yet, so an input the rules refuse
// costs nothing, however large (a broadcast view, say). float64 arrays in
// the machine's byte order will be read where they are; other real numeric
// arrays, and whatever numpy.asarray makes one of, are converted as
// numpy.asarray(x, dtype=float64) converts them once the rules took them
// (convertInput). So are object arrays (Python ints beyond 64 bits,
// Fraction, Decimal), taken as real numbers until an element will not
// convert. Complex, string and other inputs are described as they are, for
// the rules to refuse. What the input's own conversion raises besides a
// refusal (its __array__'s exceptions, KeyboardInterrupt) propagates.
ArgumentDescription takeInput(pybind11::handle input, NumpyInput& taken);

// Whether NumPy may run Python code while it takes `input` (takeInput): an
// __array__ method, or an object of any other type defined in Python. Not
// for a float or int of a type that is not (a NumPy float64 is not), an
// ndarray of any class and dtype (an object array's elements are converted
// later), nor for lists and tuples of those alone. Inline for a float or a
// plain ndarray, which a one-point call takes several of; the answer for
// anything else is takingAnyOtherRunsPython's.
bool takingAnyOtherRunsPython(pybind11::handle input);
inline bool takingRunsPython(pybind11::handle input) {
    PyObject* object = input.ptr();
    const auto& api = pybind11::detail::npy_api::get();
    return !PyFloat_CheckExact(object) && Py_TYPE(object) != api.PyArray_Type_ && takingAnyOtherRunsPython(input);
}

// Readies a taken input for Python code that the call is about to run and
// that might free or move its memory: the owning ndarray is held and its
// block noted for stillHeld, or a lender's memory held through an export.
// Memory that neither can keep (lent by an object that exports no buffer:
// a capsule, an __array_interface__, another library's tensor) is copied,
// the part a kernel reads as `kind`, where the input is `readable` (passes
// its own rules; any other is never read).
void guardInput(NumpyInput& taken, InputKind kind, bool readable);

// Whether the memory a guarded input reads is still there: false where
// Python code since then gave the owning ndarray other memory, which frees
// the old (`arr.data = ...`, `arr.__setstate__(...)`, or
// `arr.resize(..., refcheck=False)`).
bool keeperStillHolds(const NumpyInput& taken);
inline bool stillHeld(const NumpyInput& taken) { return !taken.keeper || keeperStillHolds(taken); }

// Whether the input is an object array: real numeric only once its
// elements are converted.
inline bool isObjectArray(const NumpyInput& taken) { return taken.array && taken.isObject; }

// Makes float64 the part of an input that a kernel reads as `kind`, if it
// is not: a point set's first three columns, a pose or stack whole (of a
// stack whose every k is one pose, that pose alone; a stack of another real
// dtype with each pose column-major, as the kernels read it in place), a
// source coordinate's first element. False if an element will not convert
// (only an object array's can fail).
bool convertReadPart(NumpyInput& taken, InputKind kind);
inline bool convertInput(NumpyInput& taken, InputKind kind) {
    return taken.readInPlace || convertReadPart(taken, kind);
}

// Binds a float64 input that the rules took as `kind` where the kernel
// reads it: from what was taken, nothing of NumPy's.
inline void bindInput(NumpyInput& taken, InputKind kind) {
    taken.poseStep = taken.rowStep = taken.columnStep = 0;
    if (!taken.array) {
        taken.data = reinterpret_cast<const char*>(&taken.scalar);
        return;
    }
    if (kind == kSourceCoordinateInput) return;
    const int first = taken.ndim - 2;  // the row axis: 0 for a matrix, 1 for a stack
    // A stack of one pose, or of one pose for every k, reads pose 0 for
    // every k.
    if (first > 0 && taken.shape[0] > 1) taken.poseStep = taken.strides[0];
    taken.rowStep = taken.strides[first];
    taken.columnStep = taken.strides[first + 1];
}

// A float64 ndarray in the machine's byte order: what the kernels read or
// write where it is.
bool isNativeDoubleArray(pybind11::handle object);

// A new C-ordered float64 array of `ndim` axes, and its elements.
pybind11::object newDoubleArray(int ndim, const Py_intptr_t* shape);
double* mutableDoubles(const pybind11::object& array);

// The type of numpy.bool_ scalars.
PyTypeObject* numpyBoolType();
