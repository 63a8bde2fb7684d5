// Argument checks and output creation shared by both gateways.
//
// A wrong argument must never reach a kernel: it would read past the array
// and could take the whole host process down. Every check runs before any
// output is created. A failed check raises a host error whose identifier is
// "<function>:<reason>" and whose message names the function and the
// argument; the host's error call does not return, and the checks return
// false only so that the gateway stops even if it ever did.
#pragma once

#include <cstdint>

#include "common/mex_api.h"

// Exactly `inputs` inputs and at most two outputs. `inputNames` lists the
// inputs for the message, e.g. "points, pose A, pose B".
bool checkArgumentCounts(const char* function, int nlhs, int nrhs, int inputs,
                         const char* inputNames);

// Input 1: N-by-3 (or wider) real double, N below 2^31. Sets `count` to N.
bool checkPointSet(const char* function, const mxArray* points, int32_t* count);

// A 4-by-4 real double matrix, e.g. name "pose A", position 2.
bool checkPose(const char* function, const mxArray* pose, const char* name, int position);

// A source coordinate: a real double with at least one element, of which the
// first is used.
bool checkSourceCoordinate(const char* function, const mxArray* value, const char* name, int position);

struct GatewayOutputs {
    double* mean;       // output 1, 1-by-1
    double* distances;  // output 2, count-by-1, or null when not requested
};

// Creates output 1 in plhs[0] and, if the caller asked for two outputs,
// output 2 in plhs[1]. No slot the caller did not ask for is written.
GatewayOutputs createOutputs(int nlhs, mxArray* plhs[], int32_t count);
