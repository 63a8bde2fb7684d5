// The stand-in libmex: the error and warning calls, the exit hook, and the
// host's side of a plug-in call.
//
// mexErrMsgIdAndTxt must not return into the plug-in. The host's call is a
// setjmp in standinCall; the error call longjmps back to it, past the
// plug-in's frames, which own nothing that needs unwinding (no destructors,
// no allocations of their own). On Windows this crosses three DLLs (plug-in,
// libmex, runner); the C runtime's longjmp walks the frames with the SEH
// unwind tables that every x64 module carries.
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/standin/standin.h"

namespace {

struct HostCall {
    std::jmp_buf onError;
    MexEntry* entry;  // whose call this is: an exit function belongs to its file
    HostCall* outer;  // a plug-in call made from inside another one
};

HostCall* activeCall = nullptr;
char errorIdentifier[256];
char errorMessage[4096];

struct Warning {
    char identifier[256];
    char message[4096];
};
Warning warnings[kStandinKeptWarnings];
size_t warningCount = 0;

// The exit functions of the loaded plug-ins, by entry; one each, as in
// MATLAB, where a later mexAtExit replaces the earlier one.
struct ExitRegistration {
    MexEntry* entry;
    void (*exitFunction)(void);
};
const int kMaxRegistrations = 16;
ExitRegistration registrations[kMaxRegistrations];
size_t exitFunctionsRun = 0;

ExitRegistration* registrationOf(MexEntry* entry) {
    for (ExitRegistration& r : registrations)
        if (r.entry == entry) return &r;
    return nullptr;
}

[[noreturn]] void outsideCall(const char* what) {
    std::fprintf(stderr, "stand-in host: %s outside a plug-in call\n", what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

extern "C" {

STANDIN_API int standinCall(MexEntry* entry, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    HostCall call;
    call.entry = entry;
    call.outer = activeCall;
    activeCall = &call;
    if (setjmp(call.onError) != 0) {
        activeCall = call.outer;
        return 1;
    }
    entry(nlhs, plhs, nrhs, prhs);
    activeCall = call.outer;
    return 0;
}

STANDIN_API const char* standinErrorIdentifier(void) { return errorIdentifier; }

STANDIN_API const char* standinErrorMessage(void) { return errorMessage; }

STANDIN_API void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...) {
    std::snprintf(errorIdentifier, sizeof errorIdentifier, "%s", identifier ? identifier : "");
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(errorMessage, sizeof errorMessage, format ? format : "", arguments);
    va_end(arguments);
    if (!activeCall) {
        std::fprintf(stderr, "stand-in host: error %s: %s\n", errorIdentifier, errorMessage);
        outsideCall("error");
    }
    std::longjmp(activeCall->onError, 1);
}

STANDIN_API void mexWarnMsgIdAndTxt(const char* identifier, const char* format, ...) {
    if (!activeCall) outsideCall("warning");
    if (warningCount < kStandinKeptWarnings) {
        Warning& kept = warnings[warningCount];
        std::snprintf(kept.identifier, sizeof kept.identifier, "%s", identifier ? identifier : "");
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(kept.message, sizeof kept.message, format ? format : "", arguments);
        va_end(arguments);
    }
    ++warningCount;
}

STANDIN_API size_t standinWarningCount(void) { return warningCount; }

STANDIN_API const char* standinWarningIdentifier(size_t k) {
    return k < warningCount && k < kStandinKeptWarnings ? warnings[k].identifier : "";
}

STANDIN_API const char* standinWarningMessage(size_t k) {
    return k < warningCount && k < kStandinKeptWarnings ? warnings[k].message : "";
}

STANDIN_API void standinForgetWarnings(void) { warningCount = 0; }

STANDIN_API int mexAtExit(void (*exitFunction)(void)) {
    if (!activeCall) outsideCall("mexAtExit");
    ExitRegistration* registration = registrationOf(activeCall->entry);
    if (!registration) registration = registrationOf(nullptr);
    if (!registration) {
        std::fprintf(stderr, "stand-in host: more than %d plug-ins with exit functions\n",
                     kMaxRegistrations);
        std::abort();
    }
    *registration = {activeCall->entry, exitFunction};
    return 0;
}

STANDIN_API bool standinHasExitFunction(MexEntry* entry) {
    const ExitRegistration* registration = registrationOf(entry);
    return registration && registration->exitFunction;
}

STANDIN_API void standinRunExitFunction(MexEntry* entry) {
    ExitRegistration* registration = registrationOf(entry);
    if (!registration) return;
    void (*exitFunction)(void) = registration->exitFunction;
    *registration = {nullptr, nullptr};
    if (exitFunction) {
        exitFunction();
        ++exitFunctionsRun;
    }
}

STANDIN_API size_t standinExitFunctionsRun(void) { return exitFunctionsRun; }

}  // extern "C"
