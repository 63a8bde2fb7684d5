#include "hosts/mex_gateway.h"

#include "common/worker_pool.h"

namespace {

// Octave's error call puts "<function>: " before the message itself; MATLAB's
// does not, so there the message carries it.
#if defined(MEX_HOST_NAMES_FUNCTION)
const bool kHostNamesFunction = true;
#else
const bool kHostNamesFunction = false;
#endif

// The dimensions as the host gives them. The row count comes from mxGetM,
// which counts in size_t in every interface: the 32-bit dimensions cannot
// hold a count past 2^31 - 1, which the rules must see to refuse it.
ArgumentDescription describeByDimensions(const mxArray* array) {
    const size_t count = static_cast<size_t>(mxGetNumberOfDimensions(array));
    const size_t rows = mxGetM(array);
    ArgumentDescription described;
    if (count == 2) {
        described = describeMatrix(kColumnMajorDimensions, mxIsDouble(array), mxIsComplex(array),
                                   mxIsSparse(array), rows, mxGetN(array));
    } else {
        const auto* dimensions = mxGetDimensions(array);
        described = describeDimensions(kColumnMajorDimensions, mxIsDouble(array), mxIsComplex(array),
                                       mxIsSparse(array), count, [&](size_t k) {
                                           return k == 0 ? rows : static_cast<size_t>(dimensions[k]);
                                       });
    }
    if (!described.isDouble)
        described.convertsToDouble = mxIsNumeric(array) || mxIsLogical(array) || mxIsChar(array);
    return described;
}

bool sameShape(const ArgumentDescription& a, const ArgumentDescription& b) {
    if (a.dimensionCount != b.dimensionCount) return false;
    const int shown = a.dimensionCount < kMaxDescribedDimensions ? a.dimensionCount : kMaxDescribedDimensions;
    for (int k = 0; k < shown; ++k)
        if (a.dimensions[k] != b.dimensions[k]) return false;
    return a.elements == b.elements;
}

// Octave 7.3's MEX interface holds a range or a diagonal matrix as it is
// until mxGetPr makes it a full matrix, and an array whose dimensions were
// asked first (mxGetN, mxGetNumberOfDimensions, mxGetDimensions) leaks about
// 80 bytes at that mxGetPr: the eye(4) of a loop of calls grows the process
// by 16 MB in 200,000 calls. mxGetM, mxGetNumberOfElements and mxGetScalar
// never leak, nor do dimensions asked after mxGetPr, or of an array that is
// never made full. Ranges and diagonal matrices are two-dimensional.
//
// So a point set or pose whose two-dimensional reading (rows by elements /
// rows, from the calls that never leak) passes its rules is described by
// that reading for a first verdict. If that verdict refuses the call, they
// are asked their dimensions without mxGetPr, and are never made full. If
// it accepts, they are made full (what the kernel reads anyway) and asked
// their dimensions, the smallest first: an array whose dimensions differ
// from its reading has more than two, breaks its rules, and is no range or
// diagonal matrix, so the inputs left are asked theirs without mxGetPr, and
// what was made full in vain is smaller than an array the caller holds.
// Every other input is asked its dimensions at once: a range or diagonal
// matrix among them breaks its rules and is never made full, an empty one
// is made full first at no cost, and a source coordinate is read with
// mxGetScalar.
ArgumentVerdict describeAndCheck(const PluginSignature& signature, int nlhs, int nrhs,
                                 const mxArray* prhs[], ArgumentDescription described[]) {
    const int describedCount = nrhs < signature.inputCount ? nrhs : signature.inputCount;
    int provisional[kMaxInputs];  // the inputs described by their reading, fewest elements first
    int provisionalCount = 0;
    for (int i = 0; i < describedCount; ++i) {
        const mxArray* array = prhs[i];
        const InputKind kind = signature.inputs[i].kind;
        const bool readByPointer = kind != kSourceCoordinateInput && mxIsDouble(array) &&
                                   !mxIsComplex(array) && !mxIsSparse(array);
        const size_t rows = mxGetM(array);
        const size_t elements = mxGetNumberOfElements(array);
        if (readByPointer && elements == 0) {
            mxGetPr(array);
        } else if (readByPointer) {
            const ArgumentDescription flat =
                describeMatrix(kColumnMajorDimensions, true, false, false, rows, elements / rows);
            if (passesInputRules(kind, flat)) {
                described[i] = flat;
                int at = provisionalCount++;
                for (; at > 0 && described[provisional[at - 1]].elements > elements; --at)
                    provisional[at] = provisional[at - 1];
                provisional[at] = i;
                continue;
            }
        }
        described[i] = describeByDimensions(array);
    }
    const ArgumentVerdict verdict = checkArguments(signature, nlhs, nrhs, described);
    bool makeFull = verdict.accepted;
    bool changed = false;
    for (int p = 0; p < provisionalCount; ++p) {
        const int i = provisional[p];
        if (makeFull) mxGetPr(prhs[i]);
        const ArgumentDescription actual = describeByDimensions(prhs[i]);
        if (!sameShape(actual, described[i])) {
            described[i] = actual;
            changed = true;
            makeFull = false;
        }
    }
    return changed ? checkArguments(signature, nlhs, nrhs, described) : verdict;
}

// A message of the rules, "<function>: ...", as the host's error and
// warning calls take it.
const char* forHost(const char* message, const char* function) {
    if (!kHostNamesFunction) return message;
    const char* rest = message;
    for (const char* f = function; *f && *rest == *f; ++f) ++rest;
    return rest[0] == ':' && rest[1] == ' ' ? rest + 2 : message;
}

// Does not return: the host unwinds to the caller of mexFunction.
void raise(const ArgumentVerdict& verdict, const char* function) {
    // The message goes through "%s" so that nothing in it is read as a format.
    mexErrMsgIdAndTxt(verdict.identifier, "%s", forHost(verdict.message, function));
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
    const ArgumentVerdict verdict = describeAndCheck(signature, nlhs, nrhs, prhs, described);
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
    // Of a source coordinate only the first element counts: mxGetScalar
    // reads it where mxGetPr would make a range or a diagonal matrix (Octave)
    // a full matrix first, however large.
    PluginCall call{};
    double scalars[kMaxInputs];
    call.count = verdict.count;
    for (int i = 0; i < signature.inputCount; ++i) {
        if (signature.inputs[i].kind == kSourceCoordinateInput) {
            scalars[i] = mxGetScalar(prhs[i]);
            call.inputs[i] = &scalars[i];
        } else {
            call.inputs[i] = mxGetPr(prhs[i]);
        }
        call.poseStrides[i] = verdict.poseStrides[i];
    }
    call.poses = poses;
    warnOfInputs(signature, verdict, described, call.inputs, call.poseStrides, poses,
                 [&](const InputWarning& found) {
                     mexWarnMsgIdAndTxt(found.identifier, "%s", forHost(found.message, signature.function));
                 });
    call.means = mxGetPr(plhs[0]);
    call.distances = distances;
    call.threads = threadRequestFromEnvironment();
    plugin.measure(call);
}
