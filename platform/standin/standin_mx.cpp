// The stand-in libmx: arrays, their queries, and creation for plug-ins.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/standin/standin.h"

struct mxArray_tag {
    StandinClass cls;
    size_t rows;
    size_t columns;  // as mxGetN counts them: every dimension after the first
    // As MATLAB keeps them: at least 2, no trailing singleton beyond the
    // second. The 32-bit interface's copy exists only where every dimension
    // fits in an int.
    int dimensionCount;
    int dimensions700[kStandinMaxDimensions];
    bool fitsInt;
    bool isComplex;
    bool isSparse;
    void* real;  // null when unallocated or of a class without data
    void* imag;
    // Every live array is on one list, so a handle can be checked before it
    // is used: a plug-in passing anything else is a fault we want reported,
    // not a silent read of random memory.
    mxArray_tag* previous;
    mxArray_tag* next;
};

namespace {

mxArray_tag* liveArrays = nullptr;
size_t liveCount = 0;

size_t elementSize(StandinClass cls) {
    switch (cls) {
        case standinDouble: return 8;
        case standinSingle: return 4;
        case standinInt32: return 4;
        case standinLogical: return 1;
        case standinChar: return 2;
        case standinCell:
        case standinStruct: return 0;
    }
    return 0;
}

[[noreturn]] void misuse(const char* function, const char* what) {
    std::fprintf(stderr, "stand-in host: %s: %s\n", function, what);
    std::fflush(stderr);
    std::abort();
}

const mxArray_tag* checked(const mxArray* array, const char* function) {
    for (const mxArray_tag* a = liveArrays; a; a = a->next)
        if (a == array) return a;
    misuse(function, array ? "not a live array of this host" : "null array");
}

void* allocateBytes(size_t count, size_t size, bool* failed) {
    if (size != 0 && count > SIZE_MAX / size) {
        *failed = true;
        return nullptr;
    }
    void* data = std::malloc(count * size);
    if (!data && count * size != 0) *failed = true;
    return data;
}

mxArray* link(mxArray_tag* array) {
    array->previous = nullptr;
    array->next = liveArrays;
    if (liveArrays) liveArrays->previous = array;
    liveArrays = array;
    ++liveCount;
    return array;
}

mxArray* newArray(StandinClass cls, size_t count, const size_t* dimensions, bool isComplex,
                  bool isSparse, bool allocate) {
    while (count > 2 && dimensions[count - 1] == 1) --count;
    if (count < 2 || count > kStandinMaxDimensions || (isSparse && count != 2)) return nullptr;
    mxArray_tag* array = static_cast<mxArray_tag*>(std::calloc(1, sizeof(mxArray_tag)));
    if (!array) return nullptr;
    const size_t rows = dimensions[0];
    size_t columns = 1;
    bool overflow = false;
    array->fitsInt = true;
    for (size_t k = 0; k < count; ++k) {
        if (k > 0) {
            overflow = overflow || (dimensions[k] != 0 && columns > SIZE_MAX / dimensions[k]);
            columns *= dimensions[k];
        }
        array->fitsInt = array->fitsInt && dimensions[k] <= static_cast<size_t>(INT32_MAX);
        array->dimensions700[k] = static_cast<int>(dimensions[k]);
    }
    if (overflow) {
        std::free(array);
        return nullptr;
    }
    array->dimensionCount = static_cast<int>(count);
    array->cls = cls;
    array->rows = rows;
    array->columns = columns;
    array->isComplex = isComplex;
    array->isSparse = isSparse;
    const size_t size = elementSize(cls);
    if (allocate && size != 0) {
        bool failed = rows != 0 && columns > SIZE_MAX / rows;
        // A sparse array stores its nonzeros only; none here, and the host
        // keeps room for one, as MATLAB does.
        const size_t count = failed ? 0 : isSparse ? 1 : rows * columns;
        array->real = failed ? nullptr : allocateBytes(count, size, &failed);
        if (isComplex && !failed) array->imag = allocateBytes(count, size, &failed);
        if (failed) {
            std::free(array->real);
            std::free(array->imag);
            std::free(array);
            return nullptr;
        }
    }
    return link(array);
}

}  // namespace

extern "C" {

STANDIN_API mxArray* standinCreateArray(StandinClass cls, size_t rows, size_t columns, bool isComplex,
                                        bool isSparse, bool unallocated) {
    const size_t dimensions[2] = {rows, columns};
    return standinCreateArrayOfDimensions(cls, 2, dimensions, isComplex, isSparse, unallocated);
}

STANDIN_API mxArray* standinCreateArrayOfDimensions(StandinClass cls, size_t count, const size_t* dimensions,
                                                    bool isComplex, bool isSparse, bool unallocated) {
    mxArray* array = newArray(cls, count, dimensions, isComplex, isSparse, !unallocated);
    if (!array) return nullptr;
    const size_t elements = isSparse ? 1 : array->rows * array->columns;
    if (array->real) std::memset(array->real, 0, elements * elementSize(cls));
    if (array->imag) std::memset(array->imag, 0, elements * elementSize(cls));
    return array;
}

STANDIN_API void standinDestroyArray(mxArray* array) {
    if (!array) return;
    mxArray_tag* a = const_cast<mxArray_tag*>(checked(array, "standinDestroyArray"));
    if (a->previous) a->previous->next = a->next; else liveArrays = a->next;
    if (a->next) a->next->previous = a->previous;
    --liveCount;
    std::free(a->real);
    std::free(a->imag);
    std::free(a);
}

STANDIN_API size_t standinLiveArrays(void) { return liveCount; }

STANDIN_API bool standinIsArray(const mxArray* array) {
    for (const mxArray_tag* a = liveArrays; a; a = a->next)
        if (a == array) return true;
    return false;
}

STANDIN_API StandinClass standinClassOf(const mxArray* array) {
    return checked(array, "standinClassOf")->cls;
}

STANDIN_API size_t mxGetM(const mxArray* array) { return checked(array, "mxGetM")->rows; }

STANDIN_API size_t mxGetN(const mxArray* array) { return checked(array, "mxGetN")->columns; }

STANDIN_API int mxGetNumberOfDimensions_700(const mxArray* array) {
    return checked(array, "mxGetNumberOfDimensions_700")->dimensionCount;
}

// Where a dimension does not fit in an int, the 32-bit interface cannot say
// it: a plug-in must take the rows from mxGetM.
STANDIN_API const int* mxGetDimensions_700(const mxArray* array) {
    const mxArray_tag* a = checked(array, "mxGetDimensions_700");
    if (!a->fitsInt) misuse("mxGetDimensions_700", "a dimension past 2^31 - 1");
    return a->dimensions700;
}

STANDIN_API size_t mxGetNumberOfElements(const mxArray* array) {
    const mxArray_tag* a = checked(array, "mxGetNumberOfElements");
    return a->rows * a->columns;
}

STANDIN_API bool mxIsDouble(const mxArray* array) {
    return checked(array, "mxIsDouble")->cls == standinDouble;
}

STANDIN_API bool mxIsComplex(const mxArray* array) {
    return checked(array, "mxIsComplex")->isComplex;
}

STANDIN_API bool mxIsSparse(const mxArray* array) {
    return checked(array, "mxIsSparse")->isSparse;
}

STANDIN_API bool mxIsNumeric(const mxArray* array) {
    const StandinClass cls = checked(array, "mxIsNumeric")->cls;
    return cls == standinDouble || cls == standinSingle || cls == standinInt32;
}

STANDIN_API bool mxIsLogical(const mxArray* array) {
    return checked(array, "mxIsLogical")->cls == standinLogical;
}

STANDIN_API bool mxIsChar(const mxArray* array) { return checked(array, "mxIsChar")->cls == standinChar; }

// As in MATLAB's separate-complex interface: the real data, whatever the
// class, so a plug-in that skips its class check reads the wrong bytes
// (and past the end, which AddressSanitizer reports).
STANDIN_API double* mxGetPr(const mxArray* array) {
    return static_cast<double*>(checked(array, "mxGetPr")->real);
}

// The first element of a double array with data; the plug-ins ask it only of
// one the rules accepted.
STANDIN_API double mxGetScalar(const mxArray* array) {
    const mxArray_tag* a = checked(array, "mxGetScalar");
    if (a->cls != standinDouble || !a->real || a->rows * a->columns == 0)
        misuse("mxGetScalar", "not a double array with an element");
    double value;
    std::memcpy(&value, a->real, sizeof value);
    return value;
}

STANDIN_API mxArray* mxCreateDoubleMatrix_700(int rows, int columns, mxComplexity complexity) {
    if (rows < 0 || columns < 0)
        mexErrMsgIdAndTxt("standin:negativeDimension",
                          "mxCreateDoubleMatrix_700: dimensions %d-by-%d", rows, columns);
    const size_t dimensions[2] = {static_cast<size_t>(rows), static_cast<size_t>(columns)};
    mxArray* array = newArray(standinDouble, 2, dimensions, complexity == mxCOMPLEX, false, true);
    if (!array)
        mexErrMsgIdAndTxt("standin:outOfMemory", "mxCreateDoubleMatrix_700: no memory for %d-by-%d",
                          rows, columns);
    const size_t count = array->rows * array->columns;
    for (void* part : {array->real, array->imag})
        if (part)
            for (size_t i = 0; i < count; ++i)
                std::memcpy(static_cast<double*>(part) + i, &kStandinUnwrittenBits,
                            sizeof kStandinUnwrittenBits);
    return array;
}

STANDIN_API void mxDestroyArray(mxArray* array) { standinDestroyArray(array); }

}  // extern "C"
