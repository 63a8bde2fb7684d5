#include "hosts/mex_gateway.h"

#include "common/point_workers.h"

namespace {

// Octave's error call puts "<function>: " before the message itself; MATLAB's
// does not, so there the message carries it.
#if defined(MEX_HOST_NAMES_FUNCTION)
const bool kHostNamesFunction = true;
#else
const bool kHostNamesFunction = false;
#endif

// The row count comes from mxGetM, which counts in size_t in every
// interface: the 32-bit dimensions cannot hold a count past 2^31 - 1, which
// the rules must see to refuse it.
ArgumentDescription describe(const mxArray* array) {
    const size_t count = static_cast<size_t>(mxGetNumberOfDimensions(array));
    const size_t rows = mxGetM(array);
    if (count == 2)
        return describeMatrix(kColumnMajorDimensions, mxIsDouble(array), mxIsComplex(array),
                              mxIsSparse(array), rows, mxGetN(array));
    const auto* dimensions = mxGetDimensions(array);
    return describeDimensions(kColumnMajorDimensions, mxIsDouble(array), mxIsComplex(array),
                              mxIsSparse(array), count, [&](size_t k) {
                                  return k == 0 ? rows : static_cast<size_t>(dimensions[k]);
                              });
}

// Does not return: the host unwinds to the caller of mexFunction.
void raise(const ArgumentVerdict& verdict, const char* function) {
    const char* message = verdict.message;
    if (kHostNamesFunction) {
        const char* rest = message;
        for (const char* f = function; *f && *rest == *f; ++f) ++rest;
        if (rest[0] == ':' && rest[1] == ' ') message = rest + 2;
    }
    // The message goes through "%s" so that nothing in it is read as a format.
    mexErrMsgIdAndTxt(verdict.identifier, "%s", message);
}

// Whether this file's workers are registered to stop before the host unloads
// it. The host forgets the registration when it clears the file, and a
// reload starts this flag afresh with the rest of the file's data, so each
// loaded copy registers once.
bool workersStopAtExit = false;

void stopWorkersAtExit() {
    if (workersStopAtExit) return;
    mexAtExit(stopPointWorkers);
    workersStopAtExit = true;
}

}  // namespace

void runMexCall(const Plugin& plugin, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    stopWorkersAtExit();
    const PluginSignature& signature = plugin.signature;
    ArgumentDescription described[kMaxInputs];
    const int describedCount = nrhs < signature.inputCount ? nrhs : signature.inputCount;
    for (int i = 0; i < describedCount; ++i) described[i] = describe(prhs[i]);
    const ArgumentVerdict verdict = checkArguments(signature, nlhs, nrhs, described);
    if (!verdict.accepted) {
        raise(verdict, signature.function);
        return;  // only if the host's error call ever returned
    }

    // The host always offers slot 0, even when nargout is 0 (for ans). No
    // slot the caller did not ask for is written. Pose k's mean is element
    // k, its distances column k.
    const std::ptrdiff_t poses = verdict.poses;
    plhs[0] = mxCreateDoubleMatrix(1, poses, mxREAL);
    double* distances = nullptr;
    if (nlhs >= 2) {
        plhs[1] = mxCreateDoubleMatrix(verdict.count, poses, mxREAL);
        distances = mxGetPr(plhs[1]);
    }
    PluginCall call{};
    call.count = verdict.count;
    for (int i = 0; i < signature.inputCount; ++i) {
        call.inputs[i] = mxGetPr(prhs[i]);
        call.poseStrides[i] = verdict.poseStrides[i];
    }
    call.poses = poses;
    call.means = mxGetPr(plhs[0]);
    call.distances = distances;
    call.threads = threadRequestFromEnvironment();
    plugin.measure(call);
}
