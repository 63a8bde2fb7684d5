// The worker threads of one plug-in: a pool that runs one job at a time, a
// job being one function that every thread taking part runs, the calling
// thread among them. What a job does is its own (point_jobs.h holds the
// two kinds the kernels use); the pool knows nothing of points or sums. It
// starts, wakes, parks and stops the workers; runs them in the calling
// thread's rounding and subnormal modes; keeps them out of a forked child
// and stops them before their code is unloaded.
#pragma once

#include <cstddef>

// Stops and joins every worker thread of this plug-in, if any run. Safe to
// call at any time from the host's thread, and more than once; the next
// large call starts them again. The MEX forms register it with mexAtExit,
// so that no worker runs once the host unloads the file. It never waits for
// a call that another host thread has in flight: that call stops and joins
// the workers itself as it ends.
extern "C" void stopPointWorkers(void);

// What each thread of a job runs: run(arguments, thread), where the workers
// are threads 0 .. workers - 1 and the calling thread is thread `workers`.
// A thread returns once nothing of the job is left for it.
struct PoolJob {
    void (*run)(void* arguments, int thread);
    void* arguments;
};

// Takes the pool for a job of up to `threads` threads in all and starts the
// workers it wants. Returns how many workers the job may use (at most
// threads - 1; fewer once the system has refused a start), or 0, having
// given the pool up, when there is none to use: another host thread's call
// holds the pool, or no worker could be started. The caller then runs the
// job's work on its own.
int takeWorkers(int threads);

// With the pool taken: at least `doubles` doubles of memory that the pool
// keeps from job to job (it only grows, and is freed with the workers),
// starting on a cache line; null if it cannot be had.
double* poolScratch(std::ptrdiff_t doubles);

// With the pool taken: runs `job` on `workers` workers and the calling
// thread, returns once every one of them is done with it, and gives the
// pool up. The calling thread wakes up to `wakesHere` of the parked workers
// itself before it starts its part, and every worker woken takes a turn at
// waking the rest.
void runJob(const PoolJob& job, int workers, int wakesHere);

// With the pool taken: gives it up without a job.
void releaseWorkers();

// The pool as it stands (once no call holds it): the workers started, how
// many of them are parked (asleep, and no job calls on them), how many the
// last job had, and how many times a parked worker has been woken in all.
// For tests and benchmarks.
struct PointWorkersState {
    int running;
    int parked;
    int lastJobWorkers;
    long wakeUps;
};
PointWorkersState pointWorkersState();
