// The host's MEX interface as the gateways use it.
//
// Where the host ships its own mex.h (Octave's mkoctfile, MATLAB's mex), that
// header is used: define MEX_HOST_HEADER. Otherwise (the MATLAB builds made
// without MATLAB) the few functions the gateways call are declared here from
// the documented C API. Those builds use the 32-bit-dimension interface, in
// which the functions that take or give dimensions are exported with the
// suffix _700 and count them as int (mxCreateDoubleMatrix_700,
// mxGetNumberOfDimensions_700, mxGetDimensions_700), as in every MATLAB since
// 7.3.
#pragma once

#include <cstddef>

#if defined(_WIN32)
#define MEX_EXPORT __declspec(dllexport)
#else
#define MEX_EXPORT __attribute__((visibility("default")))
#endif

#if defined(MEX_HOST_HEADER)

#include "mex.h"

#else

extern "C" {

typedef struct mxArray_tag mxArray;
typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

// libmx
size_t mxGetM(const mxArray* array);
size_t mxGetN(const mxArray* array);
size_t mxGetNumberOfElements(const mxArray* array);
bool mxIsDouble(const mxArray* array);
bool mxIsComplex(const mxArray* array);
bool mxIsSparse(const mxArray* array);
// Whether the array is of an integer or floating-point class, the logical
// class, the char class.
bool mxIsNumeric(const mxArray* array);
bool mxIsLogical(const mxArray* array);
bool mxIsChar(const mxArray* array);
double* mxGetPr(const mxArray* array);
// The first element's real part, as a double.
double mxGetScalar(const mxArray* array);
mxArray* mxCreateDoubleMatrix_700(int rows, int columns, mxComplexity complexity);
// At least 2; the dimensions, first the rows, with no trailing singleton
// beyond the second.
int mxGetNumberOfDimensions_700(const mxArray* array);
const int* mxGetDimensions_700(const mxArray* array);

// libmex. Does not return: the host unwinds to the caller of mexFunction.
void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...);
// Returns, unless the caller made this warning an error: then as
// mexErrMsgIdAndTxt. The caller may have turned it off by its identifier.
void mexWarnMsgIdAndTxt(const char* identifier, const char* format, ...);
// The host calls `exitFunction` before it unloads this file (clear mex,
// clear all, quitting), and forgets it once the file is cleared. Returns 0.
int mexAtExit(void (*exitFunction)(void));

}  // extern "C"

#define mxCreateDoubleMatrix mxCreateDoubleMatrix_700
#define mxGetNumberOfDimensions mxGetNumberOfDimensions_700
#define mxGetDimensions mxGetDimensions_700

#endif

// The plug-in's only export; the gateways are built with hidden visibility.
extern "C" MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
