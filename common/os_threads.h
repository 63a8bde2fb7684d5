// The little of the operating system that the point workers need, as plain
// functions over POSIX threads or the Win32 API. Why not std::thread and
// std::mutex: the mingw-w64 toolchain that builds the Windows form (win32
// thread model) has neither, and its posix model would make the .mexw64
// import libwinpthread-1.dll, which MATLAB's machines do not have. Every
// Win32 function used here is in KERNEL32. Nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// The locks and condition variables are Windows Vista's. An older
// mingw-w64 (Debian 11's) aims at an older Windows unless told, and then
// declares none of their functions.
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0600
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#endif
#include <windows.h>
#else
#include <pthread.h>
#endif

// A thread and what it runs. The new thread reads run and argument from
// this record, which therefore stays in place until the thread is joined:
// no start block is allocated for it, so that nothing is allocated or freed
// on a worker (glibc would give such a thread a malloc arena of its own).
#if defined(_WIN32)
struct OsThread {
    HANDLE handle;
    void (*run)(void*);
    void* argument;
};
struct OsLock {
    SRWLOCK lock;
};
struct OsCondition {
    CONDITION_VARIABLE condition;
};
#else
struct OsThread {
    pthread_t thread;
    void (*run)(void*);
    void* argument;
};
struct OsLock {
    pthread_mutex_t mutex;
};
struct OsCondition {
    pthread_cond_t condition;
};
#endif

// Starts run(argument) on a new thread with a stack of at least
// `stackBytes` for its own use; false (and nothing started) if the system
// refuses one.
bool startOsThread(OsThread* thread, void (*run)(void*), void* argument, size_t stackBytes);
// Waits for the thread to end and releases it.
void joinOsThread(OsThread* thread);

// A lock and a condition to wait on under it. Both must be set up with the
// init functions before use, and again in a child after fork().
void initOsLock(OsLock* lock);
void initOsCondition(OsCondition* condition);
void lockOs(OsLock* lock);
void unlockOs(OsLock* lock);
// Releases the lock, waits for wakeAllOs (or a spurious wake-up), takes the
// lock again.
void waitOs(OsCondition* condition, OsLock* lock);
void wakeAllOs(OsCondition* condition);

// A monotonic clock in nanoseconds, for bounding a spin.
int64_t osNanoseconds();
// Gives the rest of this thread's time slice to another thread.
void yieldOsThread();
#if !defined(_WIN32)
// Has inChild run in the child of every later fork(), before fork returns
// there, while the forking thread is the child's only one. Undone when the
// code is unloaded (glibc unregisters the handlers of a library it unloads).
void runInForkedChildren(void (*inChild)());
#endif
// How many CPUs this process may run on (its affinity mask); at least 1.
int osCpusAvailable();
// Hands the value of environment variable `name` of the process (on
// Windows its environment block, which MATLAB's setenv changes, not the C
// runtime's copy), however long, NUL-terminated, to read(value, context) and
// returns what read returns; false, without calling it, if the variable is
// unset or empty. The value lives only during the call.
bool readOsEnvironmentValue(const char* name, bool (*read)(const char* value, void* context), void* context);

// The fields of this thread's floating-point control that change a result's
// bits: the rounding mode and the treatment of subnormals (x86-64: MXCSR's
// rounding control, FTZ and DAZ; ARM64: FPCR's RMode, FZ, and DN, which
// turns every NaN the arithmetic returns into the default NaN). A new thread
// starts with its creator's (POSIX) or the system's default (Windows) and
// never follows a later change of the thread it works for.
struct FloatControl {
    uint64_t bits;
};

#if defined(__x86_64__) || defined(_M_X64)
constexpr uint64_t floatControlFields = 0x6000 | 0x8000 | 0x0040;
#elif defined(__aarch64__)
constexpr uint64_t floatControlFields = (uint64_t{3} << 22) | (uint64_t{1} << 24) | (uint64_t{1} << 25);
#endif

inline FloatControl floatControlOfThisThread() {
#if defined(__x86_64__) || defined(_M_X64)
    return {__builtin_ia32_stmxcsr() & floatControlFields};
#elif defined(__aarch64__)
    uint64_t fpcr;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    return {fpcr & floatControlFields};
#else
    return {0};
#endif
}

// Gives this thread those fields of `control` and returns the ones it had.
// The rest stays: a worker's exception traps stay masked, the default, so
// that no trap is raised on a thread the host knows nothing of.
inline FloatControl swapFloatControl(FloatControl control) {
#if defined(__x86_64__) || defined(_M_X64)
    const unsigned csr = __builtin_ia32_stmxcsr();
    const unsigned wanted = (csr & ~static_cast<unsigned>(floatControlFields)) | static_cast<unsigned>(control.bits);
    if (wanted != csr) __builtin_ia32_ldmxcsr(wanted);
    return {csr & floatControlFields};
#elif defined(__aarch64__)
    uint64_t fpcr;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    const uint64_t wanted = (fpcr & ~floatControlFields) | control.bits;
    if (wanted != fpcr) __asm__ __volatile__("msr fpcr, %0" : : "r"(wanted) : "memory");
    return {fpcr & floatControlFields};
#else
    return control;
#endif
}

// Tells the CPU that this thread is waiting in a loop.
inline void spinPause() {
#if defined(__x86_64__) || defined(_M_X64)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

// One round of a wait on another thread: a spin, and every 4096th round a
// yield, so that a thread that waits on one the system has descheduled (more
// threads than free cores) gives way to it. `rounds` starts at 0.
inline void spinThenYield(int& rounds) {
    if (++rounds < 4096) {
        spinPause();
    } else {
        rounds = 0;
        yieldOsThread();
    }
}
