// Plays the MATLAB host for the plug-in files themselves: loads each one by
// file name, as MATLAB does, calls it, and unloads it as MATLAB does (its
// mexAtExit function first, then the file).
//
//   standin_runner <cases.txt> <plugin file>...   run the table
//   standin_runner --probe <probe plugin file>    check the error hand-back
//   standin_runner --thread-counts <plugin file>...
//       the same bits at every thread count (CORBISK_SKELVANE_THREADS), in
//       the default floating-point mode and in others
//   standin_runner --unload-loop <rounds> <plugin file>...
//       load, call and unload each plug-in <rounds> times
//   standin_runner --stacks <plugin file>...
//       4-by-4-by-K pose stacks: each pose's results those of its call alone,
//       at every thread count, the stack rules' errors and messages, and the
//       warnings of likely mistakes, for a million poses too
//
// A case passes when the call returns (or raises) exactly as the table says:
// every output's size and bits (a NaN the table marks as made by the
// arithmetic as this CPU's default NaN), or the error identifier; the
// warnings given, in order; nothing written to an output slot the host did
// not offer; no array left behind.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <tlhelp32.h>
#else
#include <dirent.h>
#include <dlfcn.h>
#include <time.h>
#endif

#include "platform/standin/standin.h"
#include "tests/threads/caller_float_mode.h"
#include "tests/support/double_bits.h"

namespace {

struct Plugin {
    std::string path;
    std::string function;  // the file name without folder and extension
    MexEntry* entry;
#if defined(_WIN32)
    HMODULE module;
#else
    void* module;
#endif
};

std::string functionNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.substr(0, name.find('.'));
}

bool loadPlugin(const std::string& path, Plugin* plugin) {
    void* symbol = nullptr;
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        std::fprintf(stderr, "cannot load %s (error %lu)\n", path.c_str(), GetLastError());
        return false;
    }
    symbol = reinterpret_cast<void*>(GetProcAddress(module, "mexFunction"));
#else
    // RTLD_NOW: a host symbol the plug-in needs and this host lacks is an
    // error here, not a crash in the middle of a case.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
        return false;
    }
    symbol = dlsym(module, "mexFunction");
#endif
    if (!symbol) {
        std::fprintf(stderr, "%s has no mexFunction\n", path.c_str());
        return false;
    }
    plugin->path = path;
    plugin->function = functionNameOf(path);
    plugin->entry = reinterpret_cast<MexEntry*>(symbol);
    plugin->module = module;
    return true;
}

// As MATLAB clears a MEX file: its exit function, then the file itself.
// Returns whether the file is gone from the process afterwards.
bool unloadPlugin(const Plugin& plugin) {
    standinRunExitFunction(plugin.entry);
#if defined(_WIN32)
    FreeLibrary(plugin.module);
    return GetModuleHandleA(plugin.path.c_str()) == nullptr;
#else
    dlclose(plugin.module);
    void* still = dlopen(plugin.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (still) dlclose(still);
    return still == nullptr;
#endif
}

bool loadPlugins(int count, char** paths, std::vector<Plugin>* plugins) {
    for (int i = 0; i < count; ++i) {
        Plugin plugin;
        if (!loadPlugin(paths[i], &plugin)) return false;
        plugins->push_back(plugin);
    }
    return true;
}

void unloadPlugins(const std::vector<Plugin>& plugins) {
    for (const Plugin& plugin : plugins) unloadPlugin(plugin);
}

struct Argument {
    StandinClass cls = standinDouble;
    size_t rows = 0, columns = 0;
    bool isComplex = false, isSparse = false, unallocated = false;
    std::vector<uint64_t> values;
};

struct Expected {
    size_t rows = 0, columns = 0;
    std::vector<uint64_t> values;
};

struct Case {
    std::string name;
    int line = 0;
    std::string function;
    int nargout = 0;
    std::vector<Argument> arguments;
    std::vector<std::string> warnings;  // the identifiers, in order
    std::vector<Expected> outputs;
    std::string errorIdentifier;  // empty: the call must succeed
};

bool parseBits(const std::string& word, uint64_t* bits) {
    if (word.size() != 16) return false;
    char* end = nullptr;
    *bits = std::strtoull(word.c_str(), &end, 16);
    return *end == '\0';
}

bool parseSize(const std::string& word, size_t* size) {
    if (word.empty() || word[0] == '-') return false;
    char* end = nullptr;
    *size = static_cast<size_t>(std::strtoull(word.c_str(), &end, 10));
    return *end == '\0';
}

bool parseClass(const std::string& word, StandinClass* cls) {
    static const char* const names[] = {"double", "single", "int32", "logical",
                                        "char",   "cell",   "struct"};
    for (int i = 0; i < 7; ++i)
        if (word == names[i]) {
            *cls = static_cast<StandinClass>(i);
            return true;
        }
    return false;
}

// This CPU's default NaN: the NaN an invalid operation makes, which differs
// between CPU families (its sign is set on x86-64, clear on ARM64).
//
// The quotient goes through a volatile before its bits are read. Otherwise
// clang 19 and later see the sign flip of -default_nan below as a negation
// of the quotient and move it onto the dividend, -(0/0) becoming (-0)/0:
// exact for numbers, but the division then makes the default NaN again, so
// the negated one was expected to equal the plain one.
uint64_t defaultNanBits() {
    volatile double zero = 0.0;
    volatile double made = zero / zero;
    const double read = made;
    uint64_t bits;
    std::memcpy(&bits, &read, sizeof bits);
    return bits;
}

// Expected outputs may name a NaN the arithmetic makes as default_nan or
// -default_nan (see the table's header): this CPU's default NaN, negated for
// the second. Which NaNs those are is the table's to say; a runner never
// guesses it from the bits, so a NaN carried from an input is held to its
// exact bits even where they equal some family's default NaN.
bool parseValues(const std::vector<std::string>& words, size_t first, bool madeNans,
                 std::vector<uint64_t>* values) {
    const uint64_t signBit = uint64_t{1} << 63;
    for (size_t i = first; i < words.size(); ++i) {
        uint64_t bits;
        if (madeNans && words[i] == "default_nan") bits = defaultNanBits();
        else if (madeNans && words[i] == "-default_nan") bits = defaultNanBits() ^ signBit;
        else if (!parseBits(words[i], &bits)) return false;
        values->push_back(bits);
    }
    return true;
}

// Reads the whole table; a malformed line is an error of the table, reported
// with its line number, so that no case is silently dropped.
bool readCases(const char* path, std::vector<Case>* cases) {
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return false;
    }
    std::string text;
    Case current;
    bool inCase = false;
    for (int line = 1; std::getline(file, text); ++line) {
        text = text.substr(0, text.find('#'));
        std::istringstream stream(text);
        std::vector<std::string> w;
        for (std::string word; stream >> word;) w.push_back(word);
        if (w.empty()) continue;
        bool ok = true;
        if (w[0] == "case") {
            ok = !inCase && w.size() == 2;
            current = Case();
            current.name = ok ? w[1] : "";
            current.line = line;
            inCase = true;
        } else if (!inCase) {
            ok = false;
        } else if (w[0] == "call") {
            ok = w.size() == 3;
            if (ok) {
                current.function = w[1];
                current.nargout = std::atoi(w[2].c_str());
            }
        } else if (w[0] == "arg") {
            Argument a;
            ok = w.size() >= 4 && parseClass(w[1], &a.cls) && parseSize(w[2], &a.rows) &&
                 parseSize(w[3], &a.columns);
            size_t i = 4;
            for (; ok && i < w.size(); ++i) {
                if (w[i] == "complex") a.isComplex = true;
                else if (w[i] == "sparse") a.isSparse = true;
                else if (w[i] == "unallocated") a.unallocated = true;
                else break;
            }
            ok = ok && parseValues(w, i, false, &a.values);
            const bool takesValues = a.cls == standinDouble && !a.isComplex && !a.isSparse &&
                                     !a.unallocated;
            ok = ok && (a.values.empty() || (takesValues && a.values.size() == a.rows * a.columns));
            current.arguments.push_back(a);
        } else if (w[0] == "warn") {
            ok = w.size() == 2;
            if (ok) current.warnings.push_back(w[1]);
        } else if (w[0] == "expect") {
            Expected e;
            ok = w.size() >= 3 && parseSize(w[1], &e.rows) && parseSize(w[2], &e.columns) &&
                 parseValues(w, 3, true, &e.values) && e.values.size() == e.rows * e.columns;
            current.outputs.push_back(e);
        } else if (w[0] == "error") {
            ok = w.size() == 2;
            if (ok) current.errorIdentifier = w[1];
        } else if (w[0] == "end") {
            ok = !current.function.empty() &&
                 (current.errorIdentifier.empty() != current.outputs.empty());
            cases->push_back(current);
            inCase = false;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "%s:%d: malformed line\n", path, line);
            return false;
        }
    }
    if (inCase) {
        std::fprintf(stderr, "%s: case %s has no end\n", path, current.name.c_str());
        return false;
    }
    return true;
}

std::string hexOf(uint64_t bits) {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, bits);
    return text;
}

// The first argument of a case that is not a real, full double, or null.
const Argument* firstNotRealDouble(const Case& c) {
    for (const Argument& a : c.arguments)
        if (a.cls != standinDouble || a.isComplex || a.isSparse) return &a;
    return nullptr;
}

// Whether MATLAB's double(x) makes a real, full double of the argument, and
// so its class error says to use it.
bool convertsToDouble(const Argument* a) {
    return a && !a->isComplex && !a->isSparse &&
           (a->cls == standinSingle || a->cls == standinInt32 || a->cls == standinLogical || a->cls == standinChar);
}

bool saysHowToConvert(const std::string& message) { return message.find("double(x)") != std::string::npos; }

// Empty if the warnings given since standinForgetWarnings are `expected`,
// in order, each with a message that names its function; else the
// difference.
std::string warningsDiffer(const std::vector<std::string>& expected) {
    std::string given;
    bool same = standinWarningCount() == expected.size() && expected.size() <= kStandinKeptWarnings;
    for (size_t k = 0; k < standinWarningCount(); ++k) {
        const std::string identifier = standinWarningIdentifier(k);
        given += (k ? " " : "") + identifier;
        const std::string function = identifier.substr(0, identifier.find(':'));
        same = same && k < expected.size() && identifier == expected[k] &&
               std::string(standinWarningMessage(k)).rfind(function + ": ", 0) == 0;
    }
    if (same) return "";
    std::string wanted;
    for (const std::string& identifier : expected) wanted += (wanted.empty() ? "" : " ") + identifier;
    return "warned [" + given + "], expected [" + wanted + "]" +
           (standinWarningCount() ? std::string(": ") + standinWarningMessage(0) : "");
}

// More slots than any call offers: the ones past what the host offered must
// still be null afterwards.
const int kSlots = 8;

// Runs one case; returns an empty string if it passed, else what went wrong.
std::string runCase(const Case& c, const std::vector<Plugin>& plugins) {
    const Plugin* plugin = nullptr;
    for (const Plugin& p : plugins)
        if (p.function == c.function) plugin = &p;
    if (!plugin) return "no plug-in loaded for " + c.function;
    if (c.nargout < 0 || c.nargout >= kSlots) return "nargout out of range";

    const size_t liveAtStart = standinLiveArrays();
    std::vector<mxArray*> inputs;
    std::string failure;
    for (const Argument& a : c.arguments) {
        mxArray* array = standinCreateArray(a.cls, a.rows, a.columns, a.isComplex, a.isSparse,
                                            a.unallocated);
        if (!array) {
            failure = "cannot create an input";
            break;
        }
        if (!a.values.empty()) std::memcpy(mxGetPr(array), a.values.data(), a.values.size() * 8);
        inputs.push_back(array);
    }

    mxArray* plhs[kSlots] = {};
    const int offered = c.nargout > 0 ? c.nargout : 1;  // slot 0 is there for ans
    const size_t liveBefore = standinLiveArrays();
    int raised = 0;
    standinForgetWarnings();
    if (failure.empty())
        raised = standinCall(plugin->entry, c.nargout, plhs, static_cast<int>(inputs.size()),
                             const_cast<const mxArray**>(inputs.data()));
    const size_t liveAfter = standinLiveArrays();
    if (failure.empty()) failure = warningsDiffer(c.warnings);

    size_t returned = 0;
    for (int k = 0; k < kSlots && failure.empty(); ++k) {
        if (!plhs[k]) continue;
        if (k >= offered) failure = "wrote output slot " + std::to_string(k + 1) + ", not offered";
        else if (!standinIsArray(plhs[k])) failure = "output " + std::to_string(k + 1) + " is not an array";
        else ++returned;
    }

    if (!failure.empty()) {
    } else if (!c.errorIdentifier.empty()) {
        if (!raised) failure = "returned normally, expected error " + c.errorIdentifier;
        else if (c.errorIdentifier != standinErrorIdentifier())
            failure = std::string("raised ") + standinErrorIdentifier() + ", expected " + c.errorIdentifier;
        else if (standinErrorMessage()[0] == '\0') failure = "raised an empty message";
        else if (returned != 0 || liveAfter != liveBefore) failure = "created arrays before raising";
        else if (saysHowToConvert(standinErrorMessage()) != convertsToDouble(firstNotRealDouble(c)))
            failure = std::string("the message ") +
                      (saysHowToConvert(standinErrorMessage()) ? "says" : "does not say") +
                      " how to convert the input: " + standinErrorMessage();
    } else if (raised) {
        failure = std::string("raised ") + standinErrorIdentifier() + ": " + standinErrorMessage();
    } else if (returned != c.outputs.size()) {
        failure = "returned " + std::to_string(returned) + " outputs, expected " +
                  std::to_string(c.outputs.size());
    } else if (liveAfter != liveBefore + returned) {
        failure = "left " + std::to_string(liveAfter - liveBefore - returned) + " arrays behind";
    } else {
        for (size_t k = 0; k < c.outputs.size() && failure.empty(); ++k) {
            const Expected& e = c.outputs[k];
            const mxArray* out = plhs[k];
            const std::string which = "output " + std::to_string(k + 1);
            if (standinClassOf(out) != standinDouble || mxIsComplex(out) || mxIsSparse(out)) {
                failure = which + " is not a real full double array";
            } else if (mxGetM(out) != e.rows || mxGetN(out) != e.columns) {
                failure = which + " is " + std::to_string(mxGetM(out)) + "-by-" +
                          std::to_string(mxGetN(out)) + ", expected " + std::to_string(e.rows) +
                          "-by-" + std::to_string(e.columns);
            } else {
                const double* data = mxGetPr(out);
                for (size_t i = 0; i < e.values.size(); ++i) {
                    uint64_t bits;
                    std::memcpy(&bits, data + i, 8);
                    if (bits != e.values[i]) {
                        failure = which + " element " + std::to_string(i + 1) + " is " + hexOf(bits) +
                                  ", expected " + hexOf(e.values[i]);
                        break;
                    }
                }
            }
        }
    }

    for (int k = 0; k < kSlots; ++k)
        if (plhs[k] && standinIsArray(plhs[k])) standinDestroyArray(plhs[k]);
    for (mxArray* array : inputs) standinDestroyArray(array);
    if (failure.empty() && standinLiveArrays() != liveAtStart) failure = "arrays leaked";
    return failure;
}

int runTable(const char* casesPath, int pluginCount, char** pluginPaths) {
    std::vector<Plugin> plugins;
    if (!loadPlugins(pluginCount, pluginPaths, &plugins)) return 1;
    std::vector<Case> cases;
    if (!readCases(casesPath, &cases)) return 1;

    int passed = 0, failed = 0;
    for (const Case& c : cases) {
        const std::string failure = runCase(c, plugins);
        if (failure.empty()) {
            ++passed;
        } else {
            ++failed;
            std::printf("FAIL %s (line %d): %s\n", c.name.c_str(), c.line, failure.c_str());
        }
    }
    unloadPlugins(plugins);
    std::printf("%d passed, %d failed\n", passed, failed);
    // An empty table proves nothing, so it does not pass.
    return failed == 0 && passed > 0 ? 0 : 1;
}

// The probe plug-in raises an error several calls deep and would create an
// output if the error call ever returned (see error_probe.cpp).
int runProbe(const char* probePath) {
    Plugin probe;
    if (!loadPlugin(probePath, &probe)) return 1;
    int passed = 0, failed = 0;
    auto check = [&](bool ok, const char* what) {
        if (ok) ++passed;
        else {
            ++failed;
            std::printf("FAIL %s\n", what);
        }
    };
    mxArray* plhs[kSlots] = {};
    mxArray* input = standinCreateArray(standinDouble, 1, 1, false, false, false);
    const mxArray* prhs[] = {input};

    check(standinCall(probe.entry, 1, plhs, 0, prhs) == 0, "a normal call returns 0");
    check(plhs[0] && mxGetPr(plhs[0])[0] == 42.0, "a normal call delivers its output");
    standinDestroyArray(plhs[0]);
    plhs[0] = nullptr;

    // Many times over: each hand-back must leave the host as it found it.
    bool allRaised = true, allClean = true;
    for (int i = 0; i < 1000; ++i) {
        const size_t live = standinLiveArrays();
        allRaised = allRaised && standinCall(probe.entry, 1, plhs, 1, prhs) == 1;
        allClean = allClean && !plhs[0] && standinLiveArrays() == live;
    }
    check(allRaised, "an error call makes standinCall return 1");
    check(allClean, "control never comes back into the plug-in after the error call");
    check(std::strcmp(standinErrorIdentifier(), "probe:raised") == 0, "the identifier is kept");
    check(std::strcmp(standinErrorMessage(), "raised 5 calls deep: 2.5") == 0,
          "the message is formatted");

    check(standinCall(probe.entry, 1, plhs, 0, prhs) == 0 && plhs[0], "a call after errors works");
    if (plhs[0]) standinDestroyArray(plhs[0]);
    standinDestroyArray(input);
    check(standinLiveArrays() == 0, "no arrays left");
    unloadPlugin(probe);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

// Large calls, as the plug-ins' worker threads take them.

// The variable the plug-ins read their thread count from, at each call.
const char* const kThreadsVariable = "CORBISK_SKELVANE_THREADS";

// Sets the thread count for the next calls; null unsets it (the default).
void setThreadCount(const char* value) {
#if defined(_WIN32)
    // In the process's environment only, as MATLAB's setenv leaves it: MATLAB
    // runs on a C runtime of its own, so the copy that the plug-in's C runtime
    // took at start-up never sees the change.
    SetEnvironmentVariableA(kThreadsVariable, value);
#else
    if (value) setenv(kThreadsVariable, value, 1);
    else unsetenv(kThreadsVariable);
#endif
}

// splitmix64: the same numbers from a seed on every platform and compiler.
struct Generator {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    double uniform(double low, double high) {
        return low + (high - low) * (static_cast<double>(next() >> 11) * 0x1p-53);
    }
};

// Inputs whose every path through the arithmetic must keep its bits: NaNs
// with payloads and either sign (a signalling one too), infinities, signed
// zeros, subnormals.
const uint64_t kSpecialBits[] = {
    0x7ff8000000000001ull, 0xfff80000deadbeefull, 0x7ff4000000000abcull, 0xfff8000000000000ull,
    0x7ff0000000000000ull, 0xfff0000000000000ull, 0x0000000000000000ull, 0x8000000000000000ull,
    0x0000000000000001ull, 0x800fffffffffffffull, 0x0008000000000000ull,
};

// One call's inputs: N points, two poses, for skelvane also the plane pose
// and the source. With `specials`, about one coordinate in 32 is replaced
// by one of kSpecialBits.
std::vector<mxArray*> makeInputs(const std::string& function, int32_t count, bool specials,
                                 uint64_t seed) {
    Generator random{seed};
    std::vector<mxArray*> inputs;
    auto matrix = [&](size_t rows, size_t columns) {
        mxArray* array = standinCreateArray(standinDouble, rows, columns, false, false, false);
        inputs.push_back(array);
        return array ? mxGetPr(array) : nullptr;
    };
    auto pose = [&]() {
        double* pose = matrix(4, 4);
        for (int column = 0; column < 4; ++column) {
            for (int row = 0; row < 3; ++row) pose[4 * column + row] = random.uniform(-3.0, 3.0);
            pose[4 * column + 3] = column == 3 ? 1.0 : 0.0;
        }
    };
    double* points = matrix(static_cast<size_t>(count), 3);
    if (!points) return inputs;
    const size_t coordinates = 3 * static_cast<size_t>(count);
    const size_t specialCount = sizeof kSpecialBits / sizeof kSpecialBits[0];
    for (size_t i = 0; i < coordinates; ++i) {
        points[i] = random.uniform(-100.0, 100.0);
        if (specials && random.next() % 32 == 0)
            points[i] = fromBits(kSpecialBits[random.next() % specialCount]);
    }
    pose();
    pose();
    if (function == "skelvane") {
        pose();
        *matrix(1, 1) = random.uniform(-5.0, 5.0);
        *matrix(1, 1) = random.uniform(-5.0, 5.0);
        *matrix(1, 1) = random.uniform(-600.0, -400.0);
    }
    return inputs;
}

void destroyArrays(const std::vector<mxArray*>& arrays) {
    for (mxArray* array : arrays)
        if (array) standinDestroyArray(array);
}

struct Outputs {
    std::string failure;  // empty if the call returned its outputs whole
    uint64_t mean = 0;
    std::vector<uint64_t> distances;  // with nargout 2
};

Outputs callPlugin(const Plugin& plugin, int nargout, const std::vector<mxArray*>& inputs) {
    Outputs outputs;
    for (mxArray* input : inputs)
        if (!input) outputs.failure = "cannot create the inputs";
    if (!outputs.failure.empty()) return outputs;
    mxArray* plhs[kSlots] = {};
    if (standinCall(plugin.entry, nargout, plhs, static_cast<int>(inputs.size()),
                    const_cast<const mxArray**>(inputs.data())) != 0) {
        outputs.failure = std::string("raised ") + standinErrorIdentifier() + ": " + standinErrorMessage();
        return outputs;
    }
    const size_t count = mxGetM(inputs[0]);
    for (int k = 0; k < nargout; ++k) {
        const size_t rows = k == 0 ? 1 : count;
        if (!plhs[k] || mxGetM(plhs[k]) != rows || mxGetN(plhs[k]) != 1) {
            outputs.failure = "output " + std::to_string(k + 1) + " is missing or of the wrong size";
            break;
        }
        const double* data = mxGetPr(plhs[k]);
        for (size_t i = 0; i < rows && outputs.failure.empty(); ++i)
            if (standinIsUnwritten(data + i))
                outputs.failure = "output " + std::to_string(k + 1) + " element " + std::to_string(i + 1) +
                                  " was never written";
        if (k == 0) std::memcpy(&outputs.mean, data, 8);
        else outputs.distances.assign(reinterpret_cast<const uint64_t*>(data),
                                      reinterpret_cast<const uint64_t*>(data) + rows);
    }
    for (int k = 0; k < kSlots; ++k)
        if (plhs[k] && standinIsArray(plhs[k])) standinDestroyArray(plhs[k]);
    return outputs;
}

// Empty if `got` has the bits of `expected`, else where they first differ.
std::string differenceOf(const Outputs& got, const Outputs& expected, bool withDistances) {
    if (!got.failure.empty()) return got.failure;
    if (got.mean != expected.mean)
        return "mean is " + hexOf(got.mean) + ", expected " + hexOf(expected.mean);
    if (!withDistances) return "";
    for (size_t i = 0; i < expected.distances.size(); ++i)
        if (got.distances[i] != expected.distances[i])
            return "distance " + std::to_string(i + 1) + " is " + hexOf(got.distances[i]) + ", expected " +
                   hexOf(expected.distances[i]);
    return "";
}

// The threads of this process.
size_t threadCount() {
    size_t count = 0;
#if defined(_WIN32)
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 thread;
    thread.dwSize = sizeof thread;
    const DWORD process = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread))
        if (thread.th32OwnerProcessID == process) ++count;
    CloseHandle(snapshot);
#else
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return 0;
    while (const dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
#endif
    return count;
}

void sleepOneMillisecond() {
#if defined(_WIN32)
    Sleep(1);
#else
    const timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
#endif
}

// A joined thread has finished its work but may be listed for a moment
// longer, until the system has taken it down: waits (up to 10 s) for the
// count to come back to `expected`, and returns the last count seen.
size_t threadCountReturningTo(size_t expected) {
    size_t count = threadCount();
    for (int waited = 0; count > expected && waited < 10000; ++waited) {
        sleepOneMillisecond();
        count = threadCount();
    }
    return count;
}

// One thread is the calling thread alone: large calls with the count set to
// 1, before any other call has had the chance to start workers, leave the
// process with the threads it had.
std::string workersStartedAtOneThread(const std::vector<Plugin>& plugins) {
    setThreadCount("1");
    for (size_t p = 0; p < plugins.size(); ++p) {
        const std::vector<mxArray*> inputs = makeInputs(plugins[p].function, 200003, false, 1701 + p);
        const size_t before = threadCount();
        const Outputs both = callPlugin(plugins[p], 2, inputs);
        const Outputs meanOnly = callPlugin(plugins[p], 1, inputs);
        const size_t after = threadCount();
        destroyArrays(inputs);
        if (!both.failure.empty() || !meanOnly.failure.empty())
            return plugins[p].function + ": " + both.failure + meanOnly.failure;
        if (after != before)
            return plugins[p].function + " started " + std::to_string(after - before) +
                   " thread(s) with " + kThreadsVariable + "=1";
    }
    return "";
}

// Every length of a call's inputs multiplied by `factor`: the points, the
// poses' translations and the source, so the same geometry with every
// distance `factor` times as long.
void scaleLengths(const std::vector<mxArray*>& inputs, double factor) {
    for (size_t k = 0; k < inputs.size(); ++k) {
        double* values = mxGetPr(inputs[k]);
        if (k == 0) {
            for (size_t i = 0; i < 3 * mxGetM(inputs[0]); ++i) values[i] *= factor;
        } else if (mxGetM(inputs[k]) == 4) {
            for (int i : {12, 13, 14}) values[i] *= factor;
        } else {
            values[0] *= factor;
        }
    }
}

// Calls with the host's thread rounding upward, or flushing subnormals (with
// every length near 1e-156, so that their squares are subnormal), set after
// the workers have started: at 3 threads and the default they must give the
// one-thread bits of that mode, which must differ from the default mode's.
// (Windows starts a thread in the default mode, POSIX in its creator's.)
void checkFloatModes(const std::vector<Plugin>& plugins, int* passed, int* failed) {
    for (const Plugin& plugin : plugins) {
        for (const FloatMode mode : {FloatMode::upward, FloatMode::flushSubnormals}) {
            const std::vector<mxArray*> inputs = makeInputs(plugin.function, 200003, true, 1709);
            const char* what = mode == FloatMode::upward ? "rounding upward" : "subnormals flushed";
            if (mode == FloatMode::flushSubnormals) scaleLengths(inputs, 1e-158);
            auto check = [&](const std::string& difference, const char* threads) {
                if (difference.empty()) {
                    ++*passed;
                    return;
                }
                ++*failed;
                std::printf("FAIL %s, %s, %s threads: %s\n", plugin.function.c_str(), what,
                            threads ? threads : "default", difference.c_str());
            };
            setThreadCount("4");
            const Outputs inDefaultMode = callPlugin(plugin, 2, inputs);
            const CallerFloatMode caller(mode);
            setThreadCount("1");
            const Outputs one = callPlugin(plugin, 2, inputs);
            if (!one.failure.empty()) check(one.failure, "1");
            else if (differenceOf(one, inDefaultMode, true).empty()) check("the mode changes no bit", "1");
            else
                for (const char* threads : {"3", static_cast<const char*>(nullptr)}) {
                    setThreadCount(threads);
                    check(differenceOf(callPlugin(plugin, 2, inputs), one, true), threads);
                }
            destroyArrays(inputs);
        }
    }
}

// Every call, at every thread count (and the default, unset), with and
// without distances, must give the bits of the one-thread call with
// distances. The lengths sit on both sides of the chunk sizes' powers of two
// and reach well past the smallest call that the workers share.
int runThreadCounts(int pluginCount, char** pluginPaths) {
    std::vector<Plugin> plugins;
    if (!loadPlugins(pluginCount, pluginPaths, &plugins)) return 1;
    const int32_t lengths[] = {65535, 65536, 65537, 200003, 1000007};
    // 80 digits: a count past the CPUs, longer than the first buffer that
    // the Windows form reads the variable into.
    const std::string eighty(80, '9');
    const char* const threadCounts[] = {"2", "3", "4", "7", "16", eighty.c_str(), nullptr};
    int passed = 0, failed = 0;
    const std::string atOneThread = workersStartedAtOneThread(plugins);
    if (atOneThread.empty()) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAIL %s\n", atOneThread.c_str());
    }
    for (const Plugin& plugin : plugins) {
        for (const int32_t length : lengths) {
            for (const bool specials : {false, true}) {
                const uint64_t seed = 17 * 1000003ull + static_cast<uint64_t>(length) * 2 + specials;
                const std::vector<mxArray*> inputs = makeInputs(plugin.function, length, specials, seed);
                char what[160];
                std::snprintf(what, sizeof what, "%s, %" PRId32 " points%s (seed %" PRIu64 ")",
                              plugin.function.c_str(), length, specials ? " with special values" : "",
                              seed);
                auto check = [&](const std::string& difference, const char* threads, int nargout) {
                    if (difference.empty()) {
                        ++passed;
                        return;
                    }
                    ++failed;
                    std::printf("FAIL %s, %.20s threads, nargout %d: %s\n", what, threads ? threads : "default",
                                nargout, difference.c_str());
                };
                setThreadCount("1");
                const Outputs one = callPlugin(plugin, 2, inputs);
                if (!one.failure.empty()) {
                    check(one.failure, "1", 2);
                    destroyArrays(inputs);
                    continue;
                }
                check(differenceOf(callPlugin(plugin, 1, inputs), one, false), "1", 1);
                for (const char* threads : threadCounts) {
                    setThreadCount(threads);
                    for (const int nargout : {1, 2})
                        check(differenceOf(callPlugin(plugin, nargout, inputs), one, nargout == 2), threads,
                              nargout);
                }
                destroyArrays(inputs);
            }
        }
    }
    checkFloatModes(plugins, &passed, &failed);
    setThreadCount(nullptr);
    unloadPlugins(plugins);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 && passed > 0 ? 0 : 1;
}

// `rounds` times, each plug-in: load it, make large calls (mean and
// distances, then the mean alone) on several threads, unload it. Every round
// must give the first round's bits, register an exit function that the
// unload runs, leave the file unloaded and no thread of it behind.
int runUnloadLoop(int rounds, int pluginCount, char** pluginPaths) {
    const int32_t length = 200003;
    // A fixed count rather than the default, so that the calls use several
    // threads on any machine.
    setThreadCount("4");
    std::vector<std::vector<mxArray*>> inputs(pluginCount);
    std::vector<Outputs> firstRound(pluginCount);
    std::string failure;
    int round = 0;
    for (; round < rounds && failure.empty(); ++round) {
        for (int p = 0; p < pluginCount && failure.empty(); ++p) {
            const size_t threadsBefore = threadCount();
            Plugin plugin;
            if (!loadPlugin(pluginPaths[p], &plugin)) return 1;
            if (round == 0) inputs[p] = makeInputs(plugin.function, length, false, 1700 + p);
            const Outputs both = callPlugin(plugin, 2, inputs[p]);
            if (round == 0 && both.failure.empty()) firstRound[p] = both;
            const Outputs meanOnly = callPlugin(plugin, 1, inputs[p]);
            const bool registered = standinHasExitFunction(plugin.entry);
            const size_t exitsBefore = standinExitFunctionsRun();
            const bool gone = unloadPlugin(plugin);
            const size_t threadsAfter = threadCountReturningTo(threadsBefore);

            std::string problem = differenceOf(both, firstRound[p], true);
            if (problem.empty()) problem = differenceOf(meanOnly, firstRound[p], false);
            if (!problem.empty()) problem = "the calls: " + problem;
            else if (!registered) problem = "registered no exit function";
            else if (standinExitFunctionsRun() != exitsBefore + 1) problem = "its exit function did not run";
            else if (!gone) problem = "still loaded after unloading";
            else if (threadsAfter != threadsBefore)
                problem = std::to_string(threadsAfter - threadsBefore) +
                          " thread(s) still running after unloading";
            if (!problem.empty())
                failure = plugin.function + ", round " + std::to_string(round + 1) + ": " + problem;
        }
    }
    for (const std::vector<mxArray*>& arrays : inputs) destroyArrays(arrays);
    setThreadCount(nullptr);
    if (!failure.empty()) {
        std::printf("FAIL %s\n", failure.c_str());
        return 1;
    }
    const bool clean = standinLiveArrays() == 0;
    if (!clean) std::printf("FAIL arrays left behind\n");
    std::printf("%d rounds of load, call, unload for %d plug-in(s)\n", round, pluginCount);
    return clean && rounds > 0 ? 0 : 1;
}

// Pose stacks. A call with pose A, pose B or both 4-by-4-by-K gives a 1-by-K
// mean and N-by-K distances, column k the bits of the call with pose k
// alone (and the one matrix where a pose is not a stack), at every thread
// count; K = 0 gives 1-by-0 and N-by-0. The calls are large enough for the
// worker threads.

// A 4-by-4-by-K stack (4-by-4 for `single`) of random poses.
mxArray* makePoses(Generator& random, size_t poses, bool single) {
    const size_t dimensions[3] = {4, 4, poses};
    mxArray* array = standinCreateArrayOfDimensions(standinDouble, single ? 2 : 3, dimensions, false, false, false);
    double* data = mxGetPr(array);
    for (size_t k = 0; k < (single ? 1 : poses); ++k)
        for (int column = 0; column < 4; ++column) {
            for (int row = 0; row < 3; ++row) data[16 * k + 4 * column + row] = random.uniform(-3.0, 3.0);
            data[16 * k + 4 * column + 3] = column == 3 ? 1.0 : 0.0;
        }
    return array;
}

// Pose k of a stack as a 4-by-4 matrix of its own.
mxArray* poseOf(const mxArray* stack, size_t k) {
    mxArray* pose = standinCreateArray(standinDouble, 4, 4, false, false, false);
    const bool single = mxGetNumberOfDimensions_700(stack) == 2;
    std::memcpy(mxGetPr(pose), mxGetPr(stack) + (single ? 0 : 16 * k), 16 * sizeof(double));
    return pose;
}

// Calls with `nargout` outputs; the failure, or the outputs' bits (mean
// first) when they are 1-by-K and N-by-K and every element was written.
std::string callStacked(const Plugin& plugin, int nargout, const std::vector<mxArray*>& inputs, size_t count,
                        size_t poses, std::vector<uint64_t>* bits) {
    mxArray* plhs[kSlots] = {};
    std::string failure;
    if (standinCall(plugin.entry, nargout, plhs, static_cast<int>(inputs.size()),
                    const_cast<const mxArray**>(inputs.data())) != 0)
        return std::string("raised ") + standinErrorIdentifier() + ": " + standinErrorMessage();
    bits->clear();
    for (int k = 0; k < nargout && failure.empty(); ++k) {
        const size_t rows = k == 0 ? 1 : count;
        if (!plhs[k] || mxGetM(plhs[k]) != rows || mxGetN(plhs[k]) != poses ||
            mxGetNumberOfDimensions_700(plhs[k]) != 2) {
            failure = "output " + std::to_string(k + 1) + " is not " + std::to_string(rows) + "-by-" +
                      std::to_string(poses);
            break;
        }
        const double* data = mxGetPr(plhs[k]);
        for (size_t i = 0; i < rows * poses && failure.empty(); ++i) {
            if (standinIsUnwritten(data + i)) failure = "output " + std::to_string(k + 1) + " left unwritten";
            uint64_t b;
            std::memcpy(&b, data + i, 8);
            bits->push_back(b);
        }
    }
    for (int k = 0; k < kSlots; ++k)
        if (plhs[k] && standinIsArray(plhs[k])) standinDestroyArray(plhs[k]);
    return failure;
}

// The stack rules through the plug-in: identifier and exact message.
std::string stackRejections(const Plugin& plugin) {
    struct Rejection {
        int position;  // 0-based input replaced
        std::vector<size_t> dimensions;
        int secondPosition;
        std::vector<size_t> secondDimensions;
        const char* reason;
        const char* message;  // after "<function>: "
    };
    const std::vector<Rejection> rejections = {
        {1, {4, 2, 2}, -1, {}, "poseSize",
         "pose A (input 2) must be a 4-by-4 real double matrix or a 4-by-4-by-K stack of them, "
         "got an array of size 4-by-2-by-2"},
        {2, {4, 4, 1, 2}, -1, {}, "poseSize",
         "pose B (input 3) must be a 4-by-4 real double matrix or a 4-by-4-by-K stack of them, "
         "got an array of size 4-by-4-by-1-by-2"},
        {0, {5, 3, 2}, -1, {}, "pointColumns",
         "points (input 1) must be an N-by-3 real double matrix (columns after the third are ignored), "
         "got an array of size 5-by-3-by-2"},
        {1, {4, 4, 2}, 2, {4, 4, 3}, "poseCount",
         "pose B (input 3) must be a stack of 2 poses, as pose A (input 2) is, got 3 poses "
         "(an array of size 4-by-4-by-3)"},
        {1, {4, 4, 0}, 2, {4, 4, 5}, "poseCount",
         "pose B (input 3) must be a stack of 0 poses, as pose A (input 2) is, got 5 poses "
         "(an array of size 4-by-4-by-5)"},
    };
    std::string failures;
    for (const Rejection& r : rejections) {
        std::vector<mxArray*> inputs = makeInputs(plugin.function, 5, false, 99);
        standinDestroyArray(inputs[r.position]);
        inputs[r.position] = standinCreateArrayOfDimensions(standinDouble, r.dimensions.size(), r.dimensions.data(),
                                                            false, false, false);
        if (r.secondPosition >= 0) {
            standinDestroyArray(inputs[r.secondPosition]);
            inputs[r.secondPosition] = standinCreateArrayOfDimensions(
                standinDouble, r.secondDimensions.size(), r.secondDimensions.data(), false, false, false);
        }
        mxArray* plhs[kSlots] = {};
        const std::string identifier = plugin.function + ":" + r.reason;
        const std::string message = plugin.function + ": " + r.message;
        const bool raised = standinCall(plugin.entry, 1, plhs, static_cast<int>(inputs.size()),
                                        const_cast<const mxArray**>(inputs.data())) == 1;
        if (!raised) failures += "\n  accepted, expected " + identifier;
        else if (identifier != standinErrorIdentifier() || message != standinErrorMessage())
            failures += std::string("\n  raised ") + standinErrorIdentifier() + " \"" + standinErrorMessage() +
                        "\", expected " + identifier + " \"" + message + "\"";
        for (int k = 0; k < kSlots; ++k)
            if (plhs[k] && standinIsArray(plhs[k])) standinDestroyArray(plhs[k]);
        destroyArrays(inputs);
    }
    return failures;
}

// The warnings of likely mistakes, through mexWarnMsgIdAndTxt: points held
// as columns (3-by-1000), a pose in the row-vector convention, a source
// coordinate given as a vector, and stacks of a million such poses; each
// once a call, naming the first pose of a stack found.
std::string stackWarnings(const Plugin& plugin) {
    const std::string& function = plugin.function;
    const size_t million = 1000000;
    struct Mistake {
        const char* what;
        int position;  // 0-based input replaced
        std::vector<size_t> dimensions;
        std::vector<size_t> offBottomRow;  // the poses (from 0) of a stack given a translation there
        const char* reason;
        const char* says;  // in the message
    };
    std::vector<Mistake> mistakes = {
        {"3-by-1000 points", 0, {3, 1000}, {}, "pointsTransposed", "points (input 1) is 3-by-1000: it is read as 3 points"},
        {"a row-vector pose", 2, {4, 4}, {0}, "poseBottomRow", "pose B (input 3) has a last row other than [0 0 0 1],"},
        {"the last of a million poses", 1, {4, 4, million}, {million - 1}, "poseBottomRow",
         "pose A (input 2) has a last row other than [0 0 0 1] in its pose (:, :, 1000000),"},
        {"a million row-vector poses", 2, {4, 4, million}, {}, "poseBottomRow",
         "pose B (input 3) has a last row other than [0 0 0 1] in its pose (:, :, 1),"},
    };
    if (function == "skelvane")
        mistakes.push_back({"a 1-by-3 source x", 4, {1, 3}, {}, "sourceNotScalar",
                            "source x (input 5) is 1-by-3, and only its first element is used"});
    std::string failures;
    for (const Mistake& m : mistakes) {
        std::vector<mxArray*> inputs = makeInputs(function, 1, false, 34);
        standinDestroyArray(inputs[m.position]);
        inputs[m.position] = standinCreateArrayOfDimensions(standinDouble, m.dimensions.size(), m.dimensions.data(),
                                                            false, false, false);
        double* data = mxGetPr(inputs[m.position]);
        const size_t poses = m.dimensions[0] == 4 ? mxGetNumberOfElements(inputs[m.position]) / 16 : 0;
        for (size_t k = 0; k < poses; ++k) {
            double* pose = data + 16 * k;
            for (int i = 0; i < 16; ++i) pose[i] = i % 5 == 0 ? 1.0 : 0.0;
            // The stacks with none named are all in the row-vector convention.
            if (m.offBottomRow.empty()) pose[7] = 2.0;
        }
        for (const size_t k : m.offBottomRow) data[16 * k + 3] = 5.0;
        mxArray* plhs[kSlots] = {};
        standinForgetWarnings();
        if (standinCall(plugin.entry, 1, plhs, static_cast<int>(inputs.size()),
                        const_cast<const mxArray**>(inputs.data())) != 0)
            failures += std::string("\n  ") + m.what + ": raised " + standinErrorMessage();
        else if (standinWarningCount() != 1 || standinWarningIdentifier(0) != function + ":" + m.reason ||
                 std::string(standinWarningMessage(0)).find(function + ": " + m.says) != 0)
            failures += std::string("\n  ") + m.what + ": " + std::to_string(standinWarningCount()) +
                        " warning(s), the first " + standinWarningIdentifier(0) + " \"" + standinWarningMessage(0) +
                        "\"";
        for (int k = 0; k < kSlots; ++k)
            if (plhs[k] && standinIsArray(plhs[k])) standinDestroyArray(plhs[k]);
        destroyArrays(inputs);
    }
    return failures;
}

int runStacks(int pluginCount, char** pluginPaths) {
    std::vector<Plugin> plugins;
    if (!loadPlugins(pluginCount, pluginPaths, &plugins)) return 1;
    const size_t poseCounts[] = {0, 1, 2, 3, 7, 64};
    const char* const threadCounts[] = {"1", "3", nullptr};
    const char* const stacked[] = {"A", "B", "A and B"};
    int passed = 0, failed = 0;
    for (const Plugin& plugin : plugins) {
        const std::string rejected = stackRejections(plugin);
        if (rejected.empty()) ++passed;
        else {
            ++failed;
            std::printf("FAIL %s, the stack rules:%s\n", plugin.function.c_str(), rejected.c_str());
        }
        const std::string warned = stackWarnings(plugin);
        if (warned.empty()) ++passed;
        else {
            ++failed;
            std::printf("FAIL %s, the warnings:%s\n", plugin.function.c_str(), warned.c_str());
        }
        // Past both plug-ins' smallest threaded call.
        const int32_t count = 24007;
        for (const size_t poses : poseCounts) {
            for (int which = 0; which < 3; ++which) {
                const uint64_t seed = 31 * poses + static_cast<uint64_t>(which);
                std::vector<mxArray*> inputs = makeInputs(plugin.function, count, true, seed);
                Generator random{seed ^ 0x5eedull};
                for (int side = 0; side < 2; ++side) {
                    const bool isStack = which == 2 || which == side;
                    standinDestroyArray(inputs[1 + side]);
                    inputs[1 + side] = makePoses(random, poses, !isStack);
                }
                // What each pose gives alone, on one thread.
                setThreadCount("1");
                std::vector<uint64_t> means, distances;
                std::string failure;
                for (size_t k = 0; k < poses && failure.empty(); ++k) {
                    std::vector<mxArray*> alone = inputs;
                    alone[1] = poseOf(inputs[1], k);
                    alone[2] = poseOf(inputs[2], k);
                    std::vector<uint64_t> bits;
                    failure = callStacked(plugin, 2, alone, count, 1, &bits);
                    if (failure.empty()) {
                        means.push_back(bits[0]);
                        distances.insert(distances.end(), bits.begin() + 1, bits.end());
                    }
                    standinDestroyArray(alone[1]);
                    standinDestroyArray(alone[2]);
                }
                for (const char* threads : threadCounts) {
                    setThreadCount(threads);
                    for (const int nargout : {1, 2}) {
                        std::vector<uint64_t> bits;
                        std::string problem = failure;
                        if (problem.empty()) problem = callStacked(plugin, nargout, inputs, count, poses, &bits);
                        std::vector<uint64_t> want = means;
                        if (nargout == 2) want.insert(want.end(), distances.begin(), distances.end());
                        if (problem.empty() && bits != want) {
                            size_t i = 0;
                            while (bits[i] == want[i]) ++i;
                            problem = (i < poses ? "mean " + std::to_string(i + 1)
                                                 : "distance " + std::to_string((i - poses) % count + 1) +
                                                       " of pose " + std::to_string((i - poses) / count + 1)) +
                                      " is " + hexOf(bits[i]) + ", alone " + hexOf(want[i]);
                        }
                        if (problem.empty()) {
                            ++passed;
                            continue;
                        }
                        ++failed;
                        std::printf("FAIL %s, K = %zu, %s stacked, %s threads, nargout %d: %s\n",
                                    plugin.function.c_str(), poses, stacked[which], threads ? threads : "default",
                                    nargout, problem.c_str());
                    }
                }
                destroyArrays(inputs);
            }
        }
    }
    setThreadCount(nullptr);
    unloadPlugins(plugins);
    const bool clean = standinLiveArrays() == 0;
    if (!clean) std::printf("FAIL arrays left behind\n");
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 && passed > 0 && clean ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Output goes to a pipe under CTest (and Wine); keep the order of lines.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc == 3 && std::strcmp(argv[1], "--probe") == 0) return runProbe(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "--thread-counts") == 0) return runThreadCounts(argc - 2, argv + 2);
    if (argc >= 4 && std::strcmp(argv[1], "--unload-loop") == 0)
        return runUnloadLoop(std::atoi(argv[2]), argc - 3, argv + 3);
    if (argc >= 3 && std::strcmp(argv[1], "--stacks") == 0) return runStacks(argc - 2, argv + 2);
    if (argc >= 3 && argv[1][0] != '-') return runTable(argv[1], argc - 2, argv + 2);
    std::fprintf(stderr,
                 "usage: %s <cases.txt> <plugin>... | --probe <probe plugin> | --thread-counts <plugin>... |"
                 " --unload-loop <rounds> <plugin>... | --stacks <plugin>...\n",
                 argv[0]);
    return 2;
}
