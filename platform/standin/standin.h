// A stand-in for the MATLAB host, for tests only: our own libmx and libmex
// (the array, error, warning and exit functions of hosts/mex_api.h), plus the calls
// a test program needs to play the host: make input arrays, call a plug-in's
// mexFunction, run its exit function as the host does before unloading it,
// and see what it left behind.
//
// Arrays have up to kStandinMaxDimensions dimensions (sparse ones 2), of one
// class, real or complex, full or sparse. Each array's
// data is allocated with exactly its size (so AddressSanitizer reports any
// read past it); an array made "unallocated" reports its dimensions but has
// no data, which lets a row count past 2^31 - 1 reach a plug-in. Arrays the
// host creates for a plug-in (mxCreateDoubleMatrix) start out filled with
// the signalling NaN below rather than zeros, so an element the plug-in
// forgot to write shows up in the results.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "hosts/mex_api.h"

#if defined(_WIN32) && defined(STANDIN_BUILDING)
#define STANDIN_API __declspec(dllexport)
#elif defined(STANDIN_BUILDING)
#define STANDIN_API __attribute__((visibility("default")))
#else
#define STANDIN_API
#endif

// The bits of every element of an array the host creates for a plug-in: a
// signalling NaN. No output element of a plug-in can hold them, whatever its
// inputs: each one comes out of an arithmetic operation (a square root, the
// mean's division), never a copy, and every IEEE operation that meets a
// signalling NaN returns a quiet one. An input holding these very bits gives
// them back quieted (0x7ffc...). So these bits in an output always mean
// "never written", and a check that relies on them cannot be fooled.
static const uint64_t kStandinUnwrittenBits = 0x7ff4dead0000beefull;

static inline bool standinIsUnwritten(const double* element) {
    uint64_t bits;
    memcpy(&bits, element, sizeof bits);
    return bits == kStandinUnwrittenBits;
}

static const size_t kStandinMaxDimensions = 16;

extern "C" {

typedef enum {
    standinDouble,
    standinSingle,
    standinInt32,
    standinLogical,
    standinChar,
    standinCell,
    standinStruct
} StandinClass;

// A zero-filled array (the imaginary part too, if complex). Cell and struct
// arrays have no data. Returns null if the size cannot be allocated.
STANDIN_API mxArray* standinCreateArray(StandinClass cls, size_t rows, size_t columns, bool isComplex,
                                        bool isSparse, bool unallocated);
// The same of `count` dimensions, kept as MATLAB keeps them (no trailing
// singleton beyond the second). Null also for more than
// kStandinMaxDimensions, or a sparse array of more than 2.
STANDIN_API mxArray* standinCreateArrayOfDimensions(StandinClass cls, size_t count, const size_t* dimensions,
                                                    bool isComplex, bool isSparse, bool unallocated);
STANDIN_API void standinDestroyArray(mxArray* array);
// libmx's own release of an array, which the plug-ins never need.
STANDIN_API void mxDestroyArray(mxArray* array);

typedef void MexEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// Calls `entry` as the host calls a plug-in. Returns 0 if it returned
// normally, 1 if it raised an error with mexErrMsgIdAndTxt; control then
// comes straight back here and never returns into the plug-in.
STANDIN_API int standinCall(MexEntry* entry, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// As the host does before it unloads a plug-in: runs the exit function that
// the plug-in with this entry registered with mexAtExit, if any, and forgets
// it, so that a reloaded copy must register again.
STANDIN_API void standinRunExitFunction(MexEntry* entry);
STANDIN_API bool standinHasExitFunction(MexEntry* entry);
// Exit functions run so far.
STANDIN_API size_t standinExitFunctionsRun(void);

// Identifier and formatted message of the last error raised.
STANDIN_API const char* standinErrorIdentifier(void);
STANDIN_API const char* standinErrorMessage(void);

// The warnings given with mexWarnMsgIdAndTxt since the last
// standinForgetWarnings: how many, and the identifier and formatted message
// of warning k (from 0) of the first kStandinKeptWarnings, or "" past them.
// The host shows none of them; it returns to the plug-in, as MATLAB does
// for a warning the caller did not make an error.
static const size_t kStandinKeptWarnings = 8;
STANDIN_API size_t standinWarningCount(void);
STANDIN_API const char* standinWarningIdentifier(size_t k);
STANDIN_API const char* standinWarningMessage(size_t k);
STANDIN_API void standinForgetWarnings(void);

// Arrays created (by the test or by a plug-in) and not yet destroyed.
STANDIN_API size_t standinLiveArrays(void);

// Whether `array` is a live array of this host, and which class it has.
STANDIN_API bool standinIsArray(const mxArray* array);
STANDIN_API StandinClass standinClassOf(const mxArray* array);

}  // extern "C"
