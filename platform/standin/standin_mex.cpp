// The stand-in libmex: the error call, and the host's side of a plug-in call.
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
    HostCall* outer;  // a plug-in call made from inside another one
};

HostCall* activeCall = nullptr;
char errorIdentifier[256];
char errorMessage[4096];

}  // namespace

extern "C" {

STANDIN_API int standinCall(MexEntry* entry, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    HostCall call;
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
        std::fprintf(stderr, "stand-in host: error outside a plug-in call: %s: %s\n", errorIdentifier,
                     errorMessage);
        std::fflush(stderr);
        std::abort();
    }
    std::longjmp(activeCall->onError, 1);
}

}  // extern "C"
