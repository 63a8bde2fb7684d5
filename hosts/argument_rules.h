// The argument rules of both plug-ins, written once for every host.
//
// A wrong argument must never reach a kernel: it would read past the array
// and could take the whole host process down. Each gateway describes its
// host's arguments in the plain terms below, asks checkArguments for a
// verdict before it creates any output, and raises its host's error with the
// identifier and message of the first rule broken. So every host form
// rejects the same calls with the same words, and the rules can be tested
// with no host at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// At most this many outputs (mean, distances) and inputs (skelvane's seven).
const int kMaxOutputs = 2;
const int kMaxInputs = 7;

// How a host counts and writes an array's dimensions. The rules read each
// input in its host's own axis order, and every message writes the shape it
// received the way that host's users see it.
enum ShapeNotation {
    // MATLAB and Octave: size(x), column-major, at least two dimensions and
    // no trailing singleton beyond the second; written "4-by-2-by-2". A
    // stack of poses is 4-by-4-by-K.
    kColumnMajorDimensions,
    // NumPy: x.shape, any number of axes, a stack's leading; written
    // "(4, 4, 1)". A stack of poses is (K, 4, 4).
    kNumpyShape,
};

// The dimensions an input's message can name; an array with more is written
// with its first ones. No rule needs more than three.
const int kMaxDescribedDimensions = 8;
// dimensionCount of an input that is no array at all (a Python object NumPy
// cannot convert), which only the class rule reads.
const int kNotAnArray = -1;

// What the rules need to know of one input, filled by each gateway from its
// host's array, best through describeDimensions.
struct ArgumentDescription {
    bool isDouble;
    bool isComplex;
    bool isSparse;
    // Of an input that is not double: whether the host's own double(x)
    // converts its class (numeric, logical or char), which the message of
    // a real, full one then says. Only MATLAB's and Octave's
    // gateways set it; NumPy's real dtypes never reach the class rule, as
    // the Python gateway converts them itself. (Beside the other flags,
    // where it takes no room: every call describes every input.)
    bool convertsToDouble;
    ShapeNotation notation;
    int dimensionCount;  // as the host counts them, or kNotAnArray
    size_t dimensions[kMaxDescribedDimensions];  // the first dimensionCount of them
    size_t elements;     // the product of every dimension
};

// An input of `count` dimensions in its host's axis order, dimensionAt(k)
// giving dimension k (any integer type). Column-major dimensions are read as
// MATLAB reads them: a missing second dimension is 1 and trailing
// singletons beyond the second do not count, so every description of one
// array is the same. The elements are the product of every dimension,
// saturated rather than wrapped (only an empty array can have dimensions
// whose product would not fit).
template <class DimensionAt>
ArgumentDescription describeDimensions(ShapeNotation notation, bool isDouble, bool isComplex,
                                       bool isSparse, size_t count, DimensionAt dimensionAt) {
    ArgumentDescription described{isDouble, isComplex, isSparse, false, notation, 0, {}, 1};
    size_t kept = count;
    if (notation == kColumnMajorDimensions) {
        while (kept > 2 && static_cast<size_t>(dimensionAt(kept - 1)) == 1) --kept;
        if (kept < 2) kept = 2;
    }
    bool empty = false;
    for (size_t k = 0; k < kept; ++k) {
        const size_t dimension = k < count ? static_cast<size_t>(dimensionAt(k)) : 1;
        if (k < static_cast<size_t>(kMaxDescribedDimensions)) described.dimensions[k] = dimension;
        if (dimension == 0) empty = true;
        if (dimension != 0 && described.elements > SIZE_MAX / dimension)
            described.elements = SIZE_MAX;
        else
            described.elements *= dimension;
    }
    if (empty) described.elements = 0;
    described.dimensionCount = static_cast<int>(kept);
    return described;
}

// The usual case: a 2-D matrix, rows by columns.
inline ArgumentDescription describeMatrix(ShapeNotation notation, bool isDouble, bool isComplex,
                                          bool isSparse, size_t rows, size_t columns) {
    return describeDimensions(notation, isDouble, isComplex, isSparse, 2,
                              [&](size_t k) { return k == 0 ? rows : columns; });
}

// What an input must be.
enum InputKind {
    kPointSetInput,          // an N-by-3 or wider matrix, N below 2^31
    kPoseStackInput,         // a 4-by-4 pose, or a stack of K of them
    kPoseInput,              // a 4-by-4 pose only
    kSourceCoordinateInput,  // at least one element, of which the first is used
};

struct InputRule {
    InputKind kind;
    const char* name;  // as messages name it, e.g. "pose A"
};

// A plug-in's calling form: its name and its inputs in order (every one a
// real, full double).
struct PluginSignature {
    const char* function;
    int inputCount;
    const InputRule* inputs;
};

// The doubles from one pose of an input to the next: a stack's 16, or 0 for
// one matrix that serves every k.
const std::ptrdiff_t kStackStride = 16;
const std::ptrdiff_t kSinglePoseStride = 0;

// Calls the rules accept but that most likely mean something else, and give
// a wrong answer with no error: each gateway warns of them in its host's way
// (MATLAB's and Octave's warning, Python's warnings.warn), once a call for
// each kind found, and the results stay what they would be without it.
enum InputWarningKind {
    // Points of exactly 3 rows and more columns: most likely points held as
    // columns (a 3-by-N matrix, NumPy's points.T), read as 3 points.
    kPointsTransposed,
    // A pose whose last row is not 0 0 0 1: most likely a pose in the
    // row-vector convention (MATLAB's affine3d and rigid3d .T), whose
    // translation sits in the row that is never read.
    kPoseBottomRow,
    // A source coordinate of more than one element, of which only the
    // first is read.
    kSourceNotScalar,
};
const int kInputWarningKinds = 3;

// Where a call's likely mistakes are: of each kind the first input that
// shows it, or -1; for a pose of a stack, the first pose found.
struct LikelyMistakes {
    int input[kInputWarningKinds];
    std::ptrdiff_t pose;
};

struct ArgumentVerdict {
    bool accepted;
    // When accepted:
    int32_t count;          // N, the number of points
    std::ptrdiff_t poses;   // K: the stacks' count (0 allowed), 1 where no input is a stack
    bool stacked;           // whether any input is a stack (even of one pose)
    std::ptrdiff_t poseStrides[kMaxInputs];  // per input: kStackStride or kSinglePoseStride
    // The likely mistakes the descriptions show: points as columns, a
    // source coordinate of more elements. Those of the poses' values are
    // the gateway's to add (findPoseBottomRow).
    LikelyMistakes mistakes;
    // When refused:
    const char* reason;    // the broken rule, e.g. "poseSize"; null when accepted
    char identifier[64];   // "<function>:<reason>"
    char message[512];     // "<function>: ...", naming the input and its shape if one is wrong
};

// Whether one input of `kind`, on its own, breaks none of its rules (the
// counts of inputs, outputs and of a second stack aside).
bool passesInputRules(InputKind kind, const ArgumentDescription& input);

// The verdict on a call with `outputCount` outputs asked for and
// `inputCount` inputs, of which inputs[0 .. min(inputCount,
// signature.inputCount) - 1] describe the first ones. Rules are checked in
// order: the input count, the output count, then each input in turn, its
// class before its size, and a second stack's count against the first's.
ArgumentVerdict checkArguments(const PluginSignature& signature, int outputCount, int inputCount,
                               const ArgumentDescription inputs[]);

// Whether a pose's last row is 0 0 0 1. Compared as bits, the zeros' sign
// dropped (-0 is 0; a NaN is neither 0 nor 1), in one branch.
inline bool endsInBottomRow(const double* pose) {
    uint64_t b3, b7, b11, b15;
    std::memcpy(&b3, pose + 3, 8);
    std::memcpy(&b7, pose + 7, 8);
    std::memcpy(&b11, pose + 11, 8);
    std::memcpy(&b15, pose + 15, 8);
    return (((b3 | b7 | b11) << 1) | (b15 ^ 0x3ff0000000000000ull)) == 0;
}

// Adds to `mistakes` (a verdict's) the first pose whose last row is not
// 0 0 0 1, read where the kernel reads it: poses[i], for each pose input i,
// its poses column-major, poseStrides[i] doubles from one to the next, of
// which `poseCount` are read (a stride of 0 is one pose for every k, read
// whatever the count). Every pose of a stack is read, up to the first one
// found. Inline, as it runs in every call (warnOfInputs).
inline void findPoseBottomRow(const PluginSignature& signature, const double* const poses[],
                              const std::ptrdiff_t poseStrides[], std::ptrdiff_t poseCount,
                              LikelyMistakes& mistakes) {
    for (int i = 0; i < signature.inputCount; ++i) {
        const InputKind kind = signature.inputs[i].kind;
        if (kind != kPoseStackInput && kind != kPoseInput) continue;
        const std::ptrdiff_t stride = poseStrides[i];
        const std::ptrdiff_t count = stride == kSinglePoseStride ? 1 : poseCount;
        const double* pose = poses[i];
        for (std::ptrdiff_t k = 0; k < count; ++k, pose += stride)
            if (!endsInBottomRow(pose)) {
                mistakes.input[kPoseBottomRow] = i;
                mistakes.pose = k;
                return;
            }
    }
}

inline bool anyMistake(const LikelyMistakes& found) {
    return found.input[kPointsTransposed] >= 0 || found.input[kPoseBottomRow] >= 0 ||
           found.input[kSourceNotScalar] >= 0;
}

struct InputWarning {
    char identifier[64];  // "<function>:pointsTransposed" and so on
    char message[512];    // "<function>: ...", naming the input
};

// The warning of each kind found, in the order above (naming the input,
// and the pose of a stack, found), in its host's words; returns how many.
int describeMistakes(const LikelyMistakes& found, const PluginSignature& signature,
                     const ArgumentDescription inputs[], InputWarning warnings[kInputWarningKinds]);

// For a gateway, of an accepted call: warn(warning) for each kind found,
// in its host's way. The messages are written only where there is one.
template <class Warn>
[[gnu::noinline, gnu::cold]] void warnOfMistakes(const LikelyMistakes& found, const PluginSignature& signature,
                                                 const ArgumentDescription inputs[], Warn warn) {
    InputWarning warnings[kInputWarningKinds];
    const int count = describeMistakes(found, signature, inputs, warnings);
    for (int w = 0; w < count; ++w) warn(warnings[w]);
}

template <class Warn>
[[gnu::always_inline]] inline void warnOfInputs(const PluginSignature& signature, const ArgumentVerdict& verdict,
                                                const ArgumentDescription inputs[], const double* const poses[],
                                                const std::ptrdiff_t poseStrides[], std::ptrdiff_t poseCount,
                                                Warn warn) {
    LikelyMistakes found = verdict.mistakes;
    findPoseBottomRow(signature, poses, poseStrides, poseCount, found);
    if (anyMistake(found)) warnOfMistakes(found, signature, inputs, warn);
}
