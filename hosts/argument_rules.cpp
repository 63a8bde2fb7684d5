#include "hosts/argument_rules.h"

#include <cstdio>
#include <cstring>

namespace {

ArgumentVerdict accept(int32_t count) {
    ArgumentVerdict verdict;
    verdict.accepted = true;
    verdict.count = count;
    verdict.reason = nullptr;
    verdict.identifier[0] = '\0';
    verdict.message[0] = '\0';
    return verdict;
}

// A refusal for `reason`, its message still empty.
ArgumentVerdict refuse(const char* function, const char* reason) {
    ArgumentVerdict verdict = accept(0);
    verdict.accepted = false;
    verdict.reason = reason;
    std::snprintf(verdict.identifier, sizeof verdict.identifier, "%s:%s", function, reason);
    return verdict;
}

// Appends to the message, cut off at its end if it ever came to that.
void append(ArgumentVerdict& verdict, const char* text) {
    const size_t used = std::strlen(verdict.message);
    std::snprintf(verdict.message + used, sizeof verdict.message - used, "%s", text);
}

bool isRealDouble(const ArgumentDescription& input) {
    return input.isDouble && !input.isComplex && !input.isSparse;
}

// A broken rule and what the input must be instead; reason null if none.
struct Breach {
    const char* reason;
    const char* requirement;
};

// The first rule an input of `kind` breaks. Sets *count for a point set
// that breaks none.
Breach brokenRule(InputKind kind, const ArgumentDescription& input, int32_t* count) {
    const Breach none{nullptr, nullptr};
    switch (kind) {
        case kPointSetInput: {
            const char* requirement =
                "an N-by-3 real double matrix (columns after the third are ignored)";
            if (!isRealDouble(input)) return {"notRealDouble", requirement};
            if (input.columns < 3) return {"pointColumns", requirement};
            if (input.rows > static_cast<size_t>(INT32_MAX))
                return {"tooManyPoints", "a matrix of at most 2147483647 rows"};
            *count = static_cast<int32_t>(input.rows);
            return none;
        }
        case kPoseInput: {
            const char* requirement = "a 4-by-4 real double matrix";
            if (!isRealDouble(input)) return {"notRealDouble", requirement};
            if (input.rows != 4 || input.columns != 4) return {"poseSize", requirement};
            return none;
        }
        case kSourceCoordinateInput: {
            const char* requirement = "a real double scalar";
            if (!isRealDouble(input)) return {"notRealDouble", requirement};
            if (input.elements == 0) return {"emptySource", requirement};
            return none;
        }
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
    int32_t count = 0;
    for (int i = 0; i < signature.inputCount; ++i) {
        const InputRule& rule = signature.inputs[i];
        const Breach breach = brokenRule(rule.kind, inputs[i], &count);
        if (breach.reason) {
            ArgumentVerdict verdict = refuse(function, breach.reason);
            std::snprintf(verdict.message, sizeof verdict.message, "%s: %s (input %d) must be %s",
                          function, rule.name, i + 1, breach.requirement);
            return verdict;
        }
    }
    return accept(count);
}
