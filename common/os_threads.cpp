#include "common/os_threads.h"

#include <cstring>

#if defined(_WIN32)

namespace {

struct ThreadStart {
    void (*run)(void*);
    void* argument;
};

// The start block is the thread's own, freed by it: the starting thread may
// return before the new one runs.
DWORD WINAPI runThread(LPVOID start) {
    ThreadStart copy = *static_cast<ThreadStart*>(start);
    HeapFree(GetProcessHeap(), 0, start);
    copy.run(copy.argument);
    return 0;
}

}  // namespace

bool startOsThread(OsThread* thread, void (*run)(void*), void* argument) {
    void* start = HeapAlloc(GetProcessHeap(), 0, sizeof(ThreadStart));
    if (!start) return false;
    *static_cast<ThreadStart*>(start) = {run, argument};
    thread->handle = CreateThread(nullptr, 0, runThread, start, 0, nullptr);
    if (!thread->handle) {
        HeapFree(GetProcessHeap(), 0, start);
        return false;
    }
    return true;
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

int64_t osProcessId() { return static_cast<int64_t>(GetCurrentProcessId()); }

int osCpusAvailable() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
    int count = 0;
    for (; process; process &= process - 1) ++count;
    return count;
}

bool osEnvironmentValue(const char* name, char* text, int size) {
    const DWORD length = GetEnvironmentVariableA(name, text, static_cast<DWORD>(size));
    // 0: unset or empty; size or more: the value did not fit.
    return length > 0 && length < static_cast<DWORD>(size);
}

#else

#include <sched.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

namespace {

struct ThreadStart {
    void (*run)(void*);
    void* argument;
};

void* runThread(void* start) {
    ThreadStart copy = *static_cast<ThreadStart*>(start);
    free(start);
    copy.run(copy.argument);
    return nullptr;
}

}  // namespace

bool startOsThread(OsThread* thread, void (*run)(void*), void* argument) {
    void* start = malloc(sizeof(ThreadStart));
    if (!start) return false;
    *static_cast<ThreadStart*>(start) = {run, argument};
    if (pthread_create(&thread->thread, nullptr, runThread, start) != 0) {
        free(start);
        return false;
    }
    return true;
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

int64_t osProcessId() { return static_cast<int64_t>(getpid()); }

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

bool osEnvironmentValue(const char* name, char* text, int size) {
    const char* value = getenv(name);
    if (!value || !*value) return false;
    const size_t length = strlen(value);
    if (length >= static_cast<size_t>(size)) return false;
    memcpy(text, value, length + 1);
    return true;
}

#endif
