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

// At most this many outputs (mean, distances) and inputs (skelvane's seven).
const int kMaxOutputs = 2;
const int kMaxInputs = 7;

// What the rules need to know of one input, filled by each gateway from its
// host's array.
struct ArgumentDescription {
    bool isDouble;
    bool isComplex;
    bool isSparse;
    size_t rows;      // the first dimension
    size_t columns;   // as the MEX interface counts them: the product of every
                      // dimension after the first, so 4-by-2-by-2 has 4 columns
    size_t elements;  // rows * columns
};

// What an input must be.
enum InputKind {
    kPointSetInput,          // N-by-3 or wider, N below 2^31
    kPoseInput,              // 4-by-4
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

struct ArgumentVerdict {
    bool accepted;
    int32_t count;       // N, the number of points, when accepted
    const char* reason;  // the broken rule, e.g. "poseSize"; null when accepted
    char identifier[64];  // "<function>:<reason>"
    char message[256];    // "<function>: ...", naming the input if one is wrong
};

// The verdict on a call with `outputCount` outputs asked for and
// `inputCount` inputs, of which inputs[0 .. min(inputCount,
// signature.inputCount) - 1] describe the first ones. Rules are checked in
// order: the input count, the output count, then each input in turn, its
// class before its size.
ArgumentVerdict checkArguments(const PluginSignature& signature, int outputCount, int inputCount,
                               const ArgumentDescription inputs[]);
