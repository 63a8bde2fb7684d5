// Linked into the Linux MEX form only, with -Wl,--wrap for each function
// below (cmake/MexPlugin.cmake): every call of one of them anywhere in the
// plug-in, the static C++ runtime's too, comes here and goes on to the
// function's oldest version.
//
// glibc 2.32 and 2.34 gave these functions new versions when they moved
// from libpthread into libc, so a file linked against a newer glibc asks
// for GLIBC_2.32 or GLIBC_2.34 and an older one refuses to load it. The old
// versions are the same functions, still in every newer libc. Below 2.34
// they live in libpthread.so.0, which the plug-in therefore names as a
// needed library (from 2.34 on that is an empty file that is always there).
// The .oct file and the Python module are built where they run, and need
// none of this.
#include <pthread.h>
#include <signal.h>

#if !defined(__GLIBC__)
#error "glibc_floor.cpp pins glibc's symbol versions: build it against glibc only"
#elif defined(__x86_64__)
#define GLIBC_FLOOR "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define GLIBC_FLOOR "GLIBC_2.17"
#else
#error "no oldest glibc version known for this CPU family"
#endif

#define PIN_OLDEST(name) __asm__(".symver oldest_" #name ", " #name "@" GLIBC_FLOOR)

extern "C" {

int oldest_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
int oldest_pthread_join(pthread_t, void**);
int oldest_pthread_attr_setstacksize(pthread_attr_t*, size_t);
int oldest_pthread_sigmask(int, const sigset_t*, sigset_t*);
PIN_OLDEST(pthread_create);
PIN_OLDEST(pthread_join);
PIN_OLDEST(pthread_attr_setstacksize);
PIN_OLDEST(pthread_sigmask);

int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*),
                          void* argument) {
    return oldest_pthread_create(thread, attributes, run, argument);
}
int __wrap_pthread_join(pthread_t thread, void** result) { return oldest_pthread_join(thread, result); }
int __wrap_pthread_attr_setstacksize(pthread_attr_t* attributes, size_t bytes) {
    return oldest_pthread_attr_setstacksize(attributes, bytes);
}
int __wrap_pthread_sigmask(int how, const sigset_t* set, sigset_t* old) {
    return oldest_pthread_sigmask(how, set, old);
}

}  // extern "C"
