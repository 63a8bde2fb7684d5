#include "common/gateway_args.h"

#include <cstdio>

namespace {

const int kMaxOutputs = 2;

// Octave's error call puts "<function>: " before the message itself; MATLAB's
// does not, so there the gateway writes it.
#if defined(MEX_HOST_NAMES_FUNCTION)
const bool kHostNamesFunction = true;
#else
const bool kHostNamesFunction = false;
#endif

bool raise(const char* function, const char* reason, const char* message) {
    if (kHostNamesFunction) {
        const char* rest = message;
        for (const char* f = function; *f && *rest == *f; ++f) ++rest;
        if (rest[0] == ':' && rest[1] == ' ') message = rest + 2;
    }
    char identifier[96];
    std::snprintf(identifier, sizeof identifier, "%s:%s", function, reason);
    // The message goes through "%s" so that nothing in it is read as a format.
    mexErrMsgIdAndTxt(identifier, "%s", message);
    return false;
}

bool isRealDouble(const mxArray* array) {
    return mxIsDouble(array) && !mxIsComplex(array) && !mxIsSparse(array);
}

// "<function>: <name> (input <position>) must be <requirement>"
bool raiseFor(const char* function, const char* reason, const char* name, int position,
              const char* requirement) {
    char message[256];
    std::snprintf(message, sizeof message, "%s: %s (input %d) must be %s", function, name, position,
                  requirement);
    return raise(function, reason, message);
}

}  // namespace

bool checkArgumentCounts(const char* function, int nlhs, int nrhs, int inputs,
                         const char* inputNames) {
    char message[256];
    if (nrhs != inputs) {
        std::snprintf(message, sizeof message, "%s: expected %d inputs (%s), got %d", function, inputs,
                      inputNames, nrhs);
        return raise(function, "inputCount", message);
    }
    if (nlhs > kMaxOutputs) {
        std::snprintf(message, sizeof message,
                      "%s: at most %d outputs (mean, distances), %d requested", function, kMaxOutputs,
                      nlhs);
        return raise(function, "outputCount", message);
    }
    return true;
}

bool checkPointSet(const char* function, const mxArray* points, int32_t* count) {
    const char* requirement = "an N-by-3 real double matrix (columns after the third are ignored)";
    if (!isRealDouble(points)) return raiseFor(function, "notRealDouble", "points", 1, requirement);
    if (mxGetN(points) < 3) return raiseFor(function, "pointColumns", "points", 1, requirement);
    const size_t rows = mxGetM(points);
    if (rows > static_cast<size_t>(INT32_MAX))
        return raiseFor(function, "tooManyPoints", "points", 1,
                        "a matrix of at most 2147483647 rows");
    *count = static_cast<int32_t>(rows);
    return true;
}

bool checkPose(const char* function, const mxArray* pose, const char* name, int position) {
    const char* requirement = "a 4-by-4 real double matrix";
    if (!isRealDouble(pose)) return raiseFor(function, "notRealDouble", name, position, requirement);
    if (mxGetM(pose) != 4 || mxGetN(pose) != 4)
        return raiseFor(function, "poseSize", name, position, requirement);
    return true;
}

bool checkSourceCoordinate(const char* function, const mxArray* value, const char* name, int position) {
    const char* requirement = "a real double scalar";
    if (!isRealDouble(value)) return raiseFor(function, "notRealDouble", name, position, requirement);
    if (mxGetNumberOfElements(value) == 0)
        return raiseFor(function, "emptySource", name, position, requirement);
    return true;
}

GatewayOutputs createOutputs(int nlhs, mxArray* plhs[], int32_t count) {
    GatewayOutputs outputs{nullptr, nullptr};
    // The host always offers slot 0, even when nargout is 0 (for ans).
    plhs[0] = mxCreateDoubleMatrix(1, 1, mxREAL);
    outputs.mean = mxGetPr(plhs[0]);
    if (nlhs >= 2) {
        plhs[1] = mxCreateDoubleMatrix(count, 1, mxREAL);
        outputs.distances = mxGetPr(plhs[1]);
    }
    return outputs;
}
