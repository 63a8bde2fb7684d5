#include "hosts/argument_rules.h"

#include <cstdio>
#include <cstring>

namespace {

ArgumentVerdict accept(int32_t count) {
    ArgumentVerdict verdict{};
    verdict.accepted = true;
    verdict.count = count;
    verdict.poses = 1;
    verdict.reason = nullptr;
    return verdict;
}

// A refusal for `reason`, its message still empty.
ArgumentVerdict refuse(const char* function, const char* reason) {
    ArgumentVerdict verdict = accept(0);
    verdict.accepted = false;
    verdict.poses = 0;
    verdict.reason = reason;
    std::snprintf(verdict.identifier, sizeof verdict.identifier, "%s:%s", function, reason);
    return verdict;
}

// Appends to the message, cut off at its end if it ever came to that.
void append(ArgumentVerdict& verdict, const char* text) {
    const size_t used = std::strlen(verdict.message);
    std::snprintf(verdict.message + used, sizeof verdict.message - used, "%s", text);
}

void appendNumber(ArgumentVerdict& verdict, size_t number) {
    char text[24];
    std::snprintf(text, sizeof text, "%zu", number);
    append(verdict, text);
}

// The shape as its host writes it: "4-by-2-by-2" or "(4, 4, 1)". Dimensions
// past those described are left as "...".
void appendShape(ArgumentVerdict& verdict, const ArgumentDescription& input) {
    const bool numpy = input.notation == kNumpyShape;
    const int count = input.dimensionCount;
    const int shown = count < kMaxDescribedDimensions ? count : kMaxDescribedDimensions;
    if (numpy) append(verdict, "(");
    for (int k = 0; k < shown; ++k) {
        if (k > 0) append(verdict, numpy ? ", " : "-by-");
        appendNumber(verdict, input.dimensions[k]);
    }
    if (count > shown) append(verdict, numpy ? ", ..." : "-by-...");
    if (numpy) append(verdict, count == 1 ? ",)" : ")");
}

// ", got an array of size 4-by-2-by-2", ", got a complex array of shape
// (4, 4)": what the input was, its class only where that broke the rule.
void appendReceived(ArgumentVerdict& verdict, const ArgumentDescription& input, bool classBroken) {
    if (input.dimensionCount == kNotAnArray) {
        append(verdict, ", got no numeric array");
        return;
    }
    append(verdict, ", got ");
    if (!classBroken)
        append(verdict, "an");
    else if (input.isSparse)
        append(verdict, "a sparse");
    else if (input.isComplex)
        append(verdict, "a complex");
    else
        append(verdict, "a non-double");
    append(verdict, input.notation == kNumpyShape ? " array of shape " : " array of size ");
    appendShape(verdict, input);
}

bool isRealDouble(const ArgumentDescription& input) {
    return input.isDouble && !input.isComplex && !input.isSparse;
}

bool isMatrix(const ArgumentDescription& input) { return input.dimensionCount == 2; }

bool isFourByFour(const ArgumentDescription& input) {
    return isMatrix(input) && input.dimensions[0] == 4 && input.dimensions[1] == 4;
}

// A stack of K poses: 4-by-4-by-K, or NumPy's (K, 4, 4). Sets *poses to K.
bool isPoseStack(const ArgumentDescription& input, std::ptrdiff_t* poses) {
    if (input.dimensionCount != 3) return false;
    const size_t* d = input.dimensions;
    const bool numpy = input.notation == kNumpyShape;
    const size_t rows = numpy ? d[1] : d[0];
    const size_t columns = numpy ? d[2] : d[1];
    if (rows != 4 || columns != 4) return false;
    *poses = static_cast<std::ptrdiff_t>(numpy ? d[0] : d[2]);
    return true;
}

// A broken rule and what the input must be instead, in its host's
// notation; reason null if none.
struct Breach {
    const char* reason;
    const char* requirement;
};

// The first rule an input of `kind` breaks. Sets *count for a point set and
// *poses for a pose stack that break none.
Breach brokenRule(InputKind kind, const ArgumentDescription& input, int32_t* count,
                  std::ptrdiff_t* poses) {
    const bool numpy = input.notation == kNumpyShape;
    const char* required = "";
    switch (kind) {
        case kPointSetInput:
            required = numpy ? "an (N, 3) real double array (columns after the third are ignored)"
                             : "an N-by-3 real double matrix (columns after the third are ignored)";
            break;
        case kPoseStackInput:
            required = numpy ? "a (4, 4) real double array or a (K, 4, 4) stack of them"
                             : "a 4-by-4 real double matrix or a 4-by-4-by-K stack of them";
            break;
        case kPoseInput:
            required = numpy ? "a (4, 4) real double array" : "a 4-by-4 real double matrix";
            break;
        case kSourceCoordinateInput:
            required = "a real double scalar";
            break;
    }
    const Breach none{nullptr, nullptr};
    if (!isRealDouble(input)) return {"notRealDouble", required};
    switch (kind) {
        case kPointSetInput:
            if (!isMatrix(input) || input.dimensions[1] < 3) return {"pointColumns", required};
            if (input.dimensions[0] > static_cast<size_t>(INT32_MAX))
                return {"tooManyPoints", numpy ? "an array of at most 2147483647 rows"
                                               : "a matrix of at most 2147483647 rows"};
            *count = static_cast<int32_t>(input.dimensions[0]);
            return none;
        case kPoseStackInput:
            if (isFourByFour(input) || isPoseStack(input, poses)) return none;
            return {"poseSize", required};
        case kPoseInput:
            return isFourByFour(input) ? none : Breach{"poseSize", required};
        case kSourceCoordinateInput:
            return input.elements == 0 ? Breach{"emptySource", required} : none;
    }
    return none;
}

}  // namespace

ArgumentVerdict checkArguments(const PluginSignature& signature, int outputCount, int inputCount,
                               const ArgumentDescription inputs[]) {
    const char* function = signature.function;
    if (inputCount != signature.inputCount) {
        // "<function>: expected 3 inputs (points, pose A, pose B), got 2"
        ArgumentVerdict verdict = refuse(function, "inputCount");
        std::snprintf(verdict.message, sizeof verdict.message, "%s: expected %d inputs (",
                      function, signature.inputCount);
        for (int i = 0; i < signature.inputCount; ++i) {
            if (i > 0) append(verdict, ", ");
            append(verdict, signature.inputs[i].name);
        }
        char got[32];
        std::snprintf(got, sizeof got, "), got %d", inputCount);
        append(verdict, got);
        return verdict;
    }
    if (outputCount > kMaxOutputs) {
        ArgumentVerdict verdict = refuse(function, "outputCount");
        std::snprintf(verdict.message, sizeof verdict.message,
                      "%s: at most %d outputs (mean, distances), %d requested", function,
                      kMaxOutputs, outputCount);
        return verdict;
    }
    ArgumentVerdict verdict = accept(0);
    int firstStack = -1;  // the input whose count the other stacks must match
    for (int i = 0; i < signature.inputCount; ++i) {
        const InputRule& rule = signature.inputs[i];
        const ArgumentDescription& input = inputs[i];
        std::ptrdiff_t poses = -1;
        const Breach breach = brokenRule(rule.kind, input, &verdict.count, &poses);
        if (breach.reason) {
            ArgumentVerdict refusal = refuse(function, breach.reason);
            std::snprintf(refusal.message, sizeof refusal.message, "%s: %s (input %d) must be %s",
                          function, rule.name, i + 1, breach.requirement);
            appendReceived(refusal, input, !isRealDouble(input));
            return refusal;
        }
        if (poses < 0) continue;
        verdict.poseStrides[i] = kStackStride;
        verdict.stacked = true;
        if (firstStack < 0) {
            firstStack = i;
            verdict.poses = poses;
        } else if (poses != verdict.poses) {
            // "corbisk: pose B (input 3) must be a stack of 2 poses, as pose A
            // (input 2) is, got 3 poses (an array of size 4-by-4-by-3)"
            ArgumentVerdict refusal = refuse(function, "poseCount");
            std::snprintf(refusal.message, sizeof refusal.message,
                          "%s: %s (input %d) must be a stack of %td pose%s, as %s (input %d) is, got %td pose%s (",
                          function, rule.name, i + 1, verdict.poses, verdict.poses == 1 ? "" : "s",
                          signature.inputs[firstStack].name, firstStack + 1, poses, poses == 1 ? "" : "s");
            append(refusal, input.notation == kNumpyShape ? "an array of shape " : "an array of size ");
            appendShape(refusal, input);
            append(refusal, ")");
            return refusal;
        }
    }
    return verdict;
}
