#include "common/os_threads.h"

#if defined(_WIN32)

namespace {

DWORD WINAPI runThread(LPVOID start) {
    const OsThread& thread = *static_cast<const OsThread*>(start);
    thread.run(thread.argument);
    return 0;
}

}  // namespace

bool startOsThread(OsThread* thread, void (*run)(void*), void* argument, size_t stackBytes) {
    thread->run = run;
    thread->argument = argument;
    thread->handle = CreateThread(nullptr, stackBytes, runThread, thread, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    return thread->handle != nullptr;
}

void joinOsThread(OsThread* thread) {
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
}

void initOsLock(OsLock* lock) { InitializeSRWLock(&lock->lock); }
void initOsCondition(OsCondition* condition) { InitializeConditionVariable(&condition->condition); }
void lockOs(OsLock* lock) { AcquireSRWLockExclusive(&lock->lock); }
void unlockOs(OsLock* lock) { ReleaseSRWLockExclusive(&lock->lock); }
void waitOs(OsCondition* condition, OsLock* lock) {
    SleepConditionVariableSRW(&condition->condition, &lock->lock, INFINITE, 0);
}
void wakeAllOs(OsCondition* condition) { WakeAllConditionVariable(&condition->condition); }

int64_t osNanoseconds() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    // Seconds and the remainder apart, so that the product cannot overflow.
    const int64_t seconds = count.QuadPart / frequency.QuadPart;
    const int64_t rest = count.QuadPart % frequency.QuadPart;
    return seconds * 1000000000 + rest * 1000000000 / frequency.QuadPart;
}

void yieldOsThread() { SwitchToThread(); }

int osCpusAvailable() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
    int count = 0;
    for (; process; process &= process - 1) ++count;
    return count;
}

bool readOsEnvironmentValue(const char* name, bool (*read)(const char* value, void* context), void* context) {
    char text[64];
    // 0: unset or empty; sizeof text or more: the size the value needs.
    const DWORD length = GetEnvironmentVariableA(name, text, sizeof text);
    if (length == 0) return false;
    if (length < sizeof text) return read(text, context);
    char* whole = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, length));
    if (!whole) return false;
    const DWORD wholeLength = GetEnvironmentVariableA(name, whole, length);
    const bool result = wholeLength > 0 && wholeLength < length && read(whole, context);
    HeapFree(GetProcessHeap(), 0, whole);
    return result;
}

#else

#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <link.h>
#endif

namespace {

void* runThread(void* start) {
    const OsThread& thread = *static_cast<const OsThread*>(start);
    thread.run(thread.argument);
    return nullptr;
}

// glibc carves the thread-local storage of every library loaded at start
// out of the stack it is asked for (a host like MATLAB loads many), so that
// much is added to what a thread needs for itself. Counted once, as this
// code is loaded: dl_iterate_phdr holds a lock that glibc does not reset in
// a child of fork(), so a call of it on one thread while another forks
// would leave the child stuck at its next thread start.
size_t threadLocalBytes;

#if defined(__GLIBC__)
int addStaticTls(dl_phdr_info* object, size_t, void* total) {
    for (int h = 0; h < object->dlpi_phnum; ++h)
        if (object->dlpi_phdr[h].p_type == PT_TLS)
            *static_cast<size_t*>(total) += object->dlpi_phdr[h].p_memsz + object->dlpi_phdr[h].p_align;
    return 0;
}

__attribute__((constructor)) void countThreadLocals() { dl_iterate_phdr(addStaticTls, &threadLocalBytes); }
#endif

size_t stackWithThreadLocals(size_t stackBytes) {
    size_t total = stackBytes + threadLocalBytes;
    const long page = sysconf(_SC_PAGESIZE);
    const size_t pageBytes = page > 0 ? static_cast<size_t>(page) : 4096;
    total = (total + pageBytes - 1) / pageBytes * pageBytes;
    const size_t least = static_cast<size_t>(PTHREAD_STACK_MIN);
    return total < least ? least : total;
}

}  // namespace

bool startOsThread(OsThread* thread, void (*run)(void*), void* argument, size_t stackBytes) {
    thread->run = run;
    thread->argument = argument;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    // The new thread takes the mask of the thread that starts it, and takes
    // it blocking every signal but those its own instructions raise: a
    // signal sent to the process (the host's SIGINT, SIGCHLD, a timer's, a
    // profiler's) then goes to a thread that expects it, never to one that
    // runs none of the host's code.
    sigset_t asynchronous, creators;
    sigfillset(&asynchronous);
    const int ownSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
    for (int own : ownSignals) sigdelset(&asynchronous, own);
    pthread_sigmask(SIG_BLOCK, &asynchronous, &creators);
    bool started = pthread_attr_setstacksize(&attributes, stackWithThreadLocals(stackBytes)) == 0 &&
                   pthread_create(&thread->thread, &attributes, runThread, thread) == 0;
    pthread_attr_destroy(&attributes);
    // A system that refuses the small stack may still start one of its
    // default size.
    if (!started) started = pthread_create(&thread->thread, nullptr, runThread, thread) == 0;
    pthread_sigmask(SIG_SETMASK, &creators, nullptr);
    return started;
}

void joinOsThread(OsThread* thread) { pthread_join(thread->thread, nullptr); }

void initOsLock(OsLock* lock) { pthread_mutex_init(&lock->mutex, nullptr); }
void initOsCondition(OsCondition* condition) { pthread_cond_init(&condition->condition, nullptr); }
void lockOs(OsLock* lock) { pthread_mutex_lock(&lock->mutex); }
void unlockOs(OsLock* lock) { pthread_mutex_unlock(&lock->mutex); }
void waitOs(OsCondition* condition, OsLock* lock) {
    pthread_cond_wait(&condition->condition, &lock->mutex);
}
void wakeAllOs(OsCondition* condition) { pthread_cond_broadcast(&condition->condition); }

int64_t osNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void yieldOsThread() { sched_yield(); }

void runInForkedChildren(void (*inChild)()) { pthread_atfork(nullptr, nullptr, inChild); }

int osCpusAvailable() {
#if defined(__linux__)
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
        const int count = CPU_COUNT(&cpus);
        if (count > 0) return count;
    }
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

bool readOsEnvironmentValue(const char* name, bool (*read)(const char* value, void* context), void* context) {
    const char* value = getenv(name);
    return value && *value && read(value, context);
}

#endif
