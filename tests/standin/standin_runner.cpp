// Plays the MATLAB host for the plug-in files themselves: loads each one by
// file name, as MATLAB does, and runs the shared case table against them.
//
//   standin_runner <cases.txt> <plugin file>...   run the table
//   standin_runner --probe <probe plugin file>    check the error hand-back
//
// A case passes when the call returns (or raises) exactly as the table says:
// every output's size and bits (a NaN the table marks as made by the
// arithmetic as this CPU's default NaN), or the error identifier; nothing written to
// an output slot the host did not offer; no array left behind.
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
#else
#include <dlfcn.h>
#endif

#include "platform/standin/standin.h"

namespace {

struct Plugin {
    std::string function;  // the file name without folder and extension
    MexEntry* entry;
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
    plugin->function = functionNameOf(path);
    plugin->entry = reinterpret_cast<MexEntry*>(symbol);
    return true;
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
    if (failure.empty())
        raised = standinCall(plugin->entry, c.nargout, plhs, static_cast<int>(inputs.size()),
                             const_cast<const mxArray**>(inputs.data()));
    const size_t liveAfter = standinLiveArrays();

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
    for (int i = 0; i < pluginCount; ++i) {
        Plugin plugin;
        if (!loadPlugin(pluginPaths[i], &plugin)) return 1;
        plugins.push_back(plugin);
    }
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
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Output goes to a pipe under CTest (and Wine); keep the order of lines.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc == 3 && std::strcmp(argv[1], "--probe") == 0) return runProbe(argv[2]);
    if (argc >= 3) return runTable(argv[1], argc - 2, argv + 2);
    std::fprintf(stderr, "usage: %s <cases.txt> <plugin>... | --probe <probe plugin>\n", argv[0]);
    return 2;
}
