#include "hosts/argument_rules.h"

#include <cstdio>
#include <cstring>

namespace {

// Every field set but the text of a refusal, whose buffers are left empty
// strings rather than zero-filled: every call makes a verdict, and only a
// refusal writes them.
ArgumentVerdict accept(int32_t count) {
    ArgumentVerdict verdict;
    verdict.accepted = true;
    verdict.count = count;
    verdict.poses = 1;
    verdict.stacked = false;
    for (std::ptrdiff_t& stride : verdict.poseStrides) stride = kSinglePoseStride;
    verdict.mistakes = LikelyMistakes{{-1, -1, -1}, -1};
    verdict.reason = nullptr;
    verdict.identifier[0] = '\0';
    verdict.message[0] = '\0';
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

// Appends to a message, cut off at its end if it ever came to that.
template <size_t Size>
void append(char (&message)[Size], const char* text) {
    const size_t used = std::strlen(message);
    std::snprintf(message + used, Size - used, "%s", text);
}

template <size_t Size>
void appendNumber(char (&message)[Size], size_t number) {
    char text[24];
    std::snprintf(text, sizeof text, "%zu", number);
    append(message, text);
}

// The shape as its host writes it: "4-by-2-by-2" or "(4, 4, 1)". Dimensions
// past those described are left as "...".
template <size_t Size>
void appendShape(char (&message)[Size], const ArgumentDescription& input) {
    const bool numpy = input.notation == kNumpyShape;
    const int count = input.dimensionCount;
    const int shown = count < kMaxDescribedDimensions ? count : kMaxDescribedDimensions;
    if (numpy) append(message, "(");
    for (int k = 0; k < shown; ++k) {
        if (k > 0) append(message, numpy ? ", " : "-by-");
        appendNumber(message, input.dimensions[k]);
    }
    if (count > shown) append(message, numpy ? ", ..." : "-by-...");
    if (numpy) append(message, count == 1 ? ",)" : ")");
}

// ", got an array of size 4-by-2-by-2", ", got a complex array of shape
// (4, 4)": what the input was, its class only where that broke the rule,
// and how to convert it where the host's double(x) would.
template <size_t Size>
void appendReceived(char (&message)[Size], const ArgumentDescription& input, bool classBroken) {
    if (input.dimensionCount == kNotAnArray) {
        append(message, ", got no numeric array");
        return;
    }
    append(message, ", got ");
    if (!classBroken)
        append(message, "an");
    else if (input.isSparse)
        append(message, "a sparse");
    else if (input.isComplex)
        append(message, "a complex");
    else
        append(message, "a non-double");
    append(message, input.notation == kNumpyShape ? " array of shape " : " array of size ");
    appendShape(message, input);
    if (classBroken && !input.isSparse && !input.isComplex && input.convertsToDouble)
        append(message, "; convert it with double(x)");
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

bool passesInputRules(InputKind kind, const ArgumentDescription& input) {
    int32_t count = 0;
    std::ptrdiff_t poses = -1;
    return brokenRule(kind, input, &count, &poses).reason == nullptr;
}

ArgumentVerdict checkArguments(const PluginSignature& signature, int outputCount, int inputCount,
                               const ArgumentDescription inputs[]) {
    const char* function = signature.function;
    if (inputCount != signature.inputCount) {
        // "<function>: expected 3 inputs (points, pose A, pose B), got 2"
        ArgumentVerdict verdict = refuse(function, "inputCount");
        std::snprintf(verdict.message, sizeof verdict.message, "%s: expected %d inputs (",
                      function, signature.inputCount);
        for (int i = 0; i < signature.inputCount; ++i) {
            if (i > 0) append(verdict.message, ", ");
            append(verdict.message, signature.inputs[i].name);
        }
        char got[32];
        std::snprintf(got, sizeof got, "), got %d", inputCount);
        append(verdict.message, got);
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
            appendReceived(refusal.message, input, !isRealDouble(input));
            return refusal;
        }
        LikelyMistakes& mistakes = verdict.mistakes;
        if (rule.kind == kPointSetInput && input.dimensions[0] == 3 && input.dimensions[1] > 3)
            mistakes.input[kPointsTransposed] = i;
        if (rule.kind == kSourceCoordinateInput && input.elements > 1 && mistakes.input[kSourceNotScalar] < 0)
            mistakes.input[kSourceNotScalar] = i;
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
            append(refusal.message, input.notation == kNumpyShape ? "an array of shape " : "an array of size ");
            appendShape(refusal.message, input);
            append(refusal.message, ")");
            return refusal;
        }
    }
    return verdict;
}

namespace {

// The identifier, and the message as far as the input's name, and for a
// warning of its shape, that shape: "(input 1) is 3-by-1000", "(input 1)
// has shape (3, 1000)".
void startWarning(InputWarning& warning, const PluginSignature& signature, int input, const char* reason,
                  const ArgumentDescription* shape = nullptr) {
    std::snprintf(warning.identifier, sizeof warning.identifier, "%s:%s", signature.function, reason);
    std::snprintf(warning.message, sizeof warning.message, "%s: %s (input %d)", signature.function,
                  signature.inputs[input].name, input + 1);
    if (!shape) return;
    append(warning.message, shape->notation == kNumpyShape ? " has shape " : " is ");
    appendShape(warning.message, *shape);
}

// "corbisk: points (input 1) is 3-by-1000: ..."
void describePointsTransposed(InputWarning& warning, const PluginSignature& signature, int input,
                              const ArgumentDescription& points) {
    startWarning(warning, signature, input, "pointsTransposed", &points);
    append(warning.message, ": it is read as 3 points, and its columns after the third are ignored. "
                            "If each column is a point, pass its transpose (");
    append(warning.message, points.notation == kNumpyShape ? "points.T)." : "points.').");
}

// "corbisk: pose A (input 2) has a last row other than [0 0 0 1], ..."; a
// stack's first such pose in its host's index.
void describePoseBottomRow(InputWarning& warning, const PluginSignature& signature, int input,
                           const ArgumentDescription& pose, std::ptrdiff_t first) {
    const bool numpy = pose.notation == kNumpyShape;
    const bool stack = pose.dimensionCount == 3;
    startWarning(warning, signature, input, "poseBottomRow");
    append(warning.message, numpy ? " has a last row other than [0, 0, 0, 1]"
                                  : " has a last row other than [0 0 0 1]");
    if (stack) {
        char index[48];
        if (numpy)
            std::snprintf(index, sizeof index, " in its pose [%td]", first);
        else
            std::snprintf(index, sizeof index, " in its pose (:, :, %td)", first + 1);
        append(warning.message, index);
    }
    append(warning.message, ", and that row is never read. A pose in the row-vector convention (");
    append(warning.message, numpy ? "points as rows, placed by p @ T" : "the T of affine3d or rigid3d");
    append(warning.message, ") holds its translation there, which is then lost: pass ");
    if (numpy)
        append(warning.message, stack ? "each pose transposed (T.transpose(0, 2, 1))." : "its transpose (T.T).");
    else
        append(warning.message, stack ? "each pose transposed (permute(T, [2 1 3]))"
                                      : "its transpose (T.')");
    if (!numpy) append(warning.message, ", or the A of rigidtform3d or affinetform3d.");
}

// "skelvane: source x (input 5) is 1-by-3, ..."
void describeSourceNotScalar(InputWarning& warning, const PluginSignature& signature, int input,
                             const ArgumentDescription& source) {
    startWarning(warning, signature, input, "sourceNotScalar", &source);
    append(warning.message, ", and only its first element is used. Give the source as three ");
    append(warning.message, source.notation == kNumpyShape ? "numbers: skelvane(..., *S)."
                                                           : "scalars: skelvane(..., S(1), S(2), S(3)).");
}

}  // namespace

int describeMistakes(const LikelyMistakes& found, const PluginSignature& signature,
                     const ArgumentDescription inputs[], InputWarning warnings[kInputWarningKinds]) {
    const int points = found.input[kPointsTransposed];
    const int pose = found.input[kPoseBottomRow];
    const int source = found.input[kSourceNotScalar];
    int count = 0;
    if (points >= 0) describePointsTransposed(warnings[count++], signature, points, inputs[points]);
    if (pose >= 0) describePoseBottomRow(warnings[count++], signature, pose, inputs[pose], found.pose);
    if (source >= 0) describeSourceNotScalar(warnings[count++], signature, source, inputs[source]);
    return count;
}
