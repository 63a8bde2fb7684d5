#include "common/worker_pool.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "common/os_threads.h"
#include "common/thread_policy.h"

namespace {

// How long a worker spins after its last job before it parks. Back-to-back
// calls (a loop over poses) then find it awake; an idle pool is quiet again
// within this time.
constexpr int64_t spinNanoseconds = 100000;

// A worker's stack: its deepest frame is a kernel's staged loop with two
// blocks of partials and distances, a few KiB on every path. The system's
// default (8 MiB on Linux) would cost each worker that much address space.
constexpr size_t workerStackBytes = 256 * 1024;

// Scratch starts on a cache line of its own, so that a job's threads never
// share one with anything else.
constexpr std::ptrdiff_t cacheLineDoubles = 8;

struct Worker {
    OsThread thread;
    int index;
    unsigned firstGeneration;  // the generation before the job it was started for
    // It waits on its own condition, so that a job wakes only the workers it
    // calls on; `parked` and `parkedSince` (the generation it waits to move
    // on) are set under the pool's lock.
    OsCondition wake;
    std::atomic<bool> parked;
    unsigned parkedSince;
};

// The open job and what its workers need of the calling thread.
struct OpenJob {
    PoolJob job;
    int workers;  // the workers that take part (index < workers)
    // The calling thread's rounding and subnormal modes: the workers compute
    // in them, as the calling thread's own part is computed.
    FloatControl floatControl;
};

// One pool per plug-in (per loaded copy of this code). Plain data with
// static storage, zero at load time: no constructor or destructor runs, so
// nothing here depends on the order of static initialisation, and nothing
// joins threads from a Windows DLL's unload (see stopOnUnload).
struct Pool {
    // One job at a time: held by the calling thread of a threaded call and
    // by stopPointWorkers.
    std::atomic<bool> busy;
    // A stop asked for while another thread held the pool: its holder stops
    // the workers as it gives the pool up (releasePool).
    std::atomic<bool> stopWanted;
    bool prepared;  // the lock is set up

    OsLock lock;  // guards parking; workers wait on their `wake` under it
    std::atomic<unsigned> generation;  // one more for every job and for stopping
    // The workers (index < called) that the latest generation calls on: the
    // job's, or all of them for the stop.
    std::atomic<int> called;
    std::atomic<bool> stopping;

    // The turns at waking the parked workers a job calls on: the calling
    // thread and every worker of the job as it comes in take the next one,
    // so that the wakes, each a system call that may have to bring an idle
    // CPU out of its sleep first, go on side by side rather than one after
    // another on the calling thread. It holds the generation (high 32 bits),
    // the workers to wake (index < reach, bits 16-31) and the next one (bits
    // 0-15); see wakeWorkers.
    alignas(64) std::atomic<uint64_t> wakeTurns;

    std::atomic<bool> jobOpen;
    std::atomic<int> inJob;  // workers between taking part and being done
    OpenJob open;

    Worker workers[maximumPoolThreads - 1];
    int started;
    bool startRefused;  // a start failed: no more tries until stopped
    double* scratch;    // scratchDoubles doubles, from scratchMemory
    void* scratchMemory;
    std::ptrdiff_t scratchDoubles;

    std::atomic<long> wakeUps;  // see pointWorkersState
};

Pool pool;

// A worker's part of the open job, in the calling thread's floating-point
// modes, and its own again afterwards.
void takePartInJob(int index) {
    pool.inJob.fetch_add(1);
    // Read once: a worker woken for an earlier job may get here after it
    // closed, while the next one opens, and must take that one as it is.
    const bool open = pool.jobOpen.load() && index < pool.open.workers;
    if (open) {
        const FloatControl own = swapFloatControl(pool.open.floatControl);
        pool.open.job.run(pool.open.job.arguments, index);
        swapFloatControl(own);
    }
    pool.inJob.fetch_sub(1);
}

uint64_t wakeTurnsOf(unsigned generation, int reach, int next) {
    return static_cast<uint64_t>(generation) << 32 | static_cast<uint64_t>(reach) << 16 |
           static_cast<uint64_t>(next);
}

// Takes turns at waking the parked workers of `generation` until none is
// left to wake, or `wakes` of them have been woken here; returns at once for
// turns of another generation.
void wakeInTurn(unsigned generation, int wakes) {
    uint64_t turns = pool.wakeTurns.load();
    while (wakes > 0) {
        const int reach = static_cast<int>(turns >> 16 & 0xffff), next = static_cast<int>(turns & 0xffff);
        if (static_cast<unsigned>(turns >> 32) != generation || next >= reach) return;
        if (!pool.wakeTurns.compare_exchange_weak(turns, turns + 1)) continue;
        Worker& worker = pool.workers[next];
        if (worker.parked.load()) {
            wakeAllOs(&worker.wake);
            --wakes;
        }
        turns = pool.wakeTurns.load();
    }
}

// Whether the generation has moved on from `seen` with a job that calls on
// worker `index`, or the stop.
bool calledUpon(int index, unsigned seen) {
    return pool.generation.load() != seen && index < pool.called.load();
}

void runWorker(void* argument) {
    Worker& self = *static_cast<Worker*>(argument);
    unsigned seen = self.firstGeneration;
    bool awake = false;
    for (;;) {
        // Awake for a short while after a job that called on it, then
        // parked until one does again (or the stop). A job that leaves it
        // out parks it at once: it neither spins for nor is woken by a job
        // it has no part in.
        bool called = false;
        if (awake) {
            const int64_t spinUntil = osNanoseconds() + spinNanoseconds;
            for (int rounds = 1;; ++rounds) {
                if (pool.generation.load() != seen) {
                    called = self.index < pool.called.load();
                    break;
                }
                if (rounds % 64 == 0 && osNanoseconds() > spinUntil) break;
                spinPause();
            }
        }
        if (!called) {
            lockOs(&pool.lock);
            self.parkedSince = seen;
            self.parked.store(true);
            bool slept = false;
            for (; !calledUpon(self.index, seen); slept = true) waitOs(&self.wake, &pool.lock);
            self.parked.store(false);
            if (slept) pool.wakeUps.fetch_add(1);
            unlockOs(&pool.lock);
        }
        seen = pool.generation.load();
        if (pool.stopping.load()) return;
        // The generation may have moved on again meanwhile, to a job without
        // this worker.
        awake = self.index < pool.called.load();
        if (awake) {
            wakeInTurn(seen, maximumPoolThreads);
            takePartInJob(self.index);
        }
    }
}

// Moves the generation on, calling on workers 0 .. count - 1, and wakes
// those of them that are parked: up to `wakesHere` of them from this
// thread, the others from the workers as they come in. Each wake is a
// system call, and may first have to bring an idle CPU out of its sleep.
// The stop wakes every worker here, since none helps it. A worker that
// marked itself parked did so under the lock and checks the generation
// again before it sleeps, so either it sees the new generation or it is
// asleep by the time the lock is free here: only then are the turns handed
// out, or a wake could come before the sleep it is for.
void wakeWorkers(int count, int wakesHere) {
    pool.called.store(count);
    const unsigned generation = pool.generation.fetch_add(1) + 1;
    const int reach = count < pool.started ? count : pool.started;
    bool anyParked = false;
    for (int w = 0; w < reach && !anyParked; ++w) anyParked = pool.workers[w].parked.load();
    if (!anyParked) return;
    lockOs(&pool.lock);
    unlockOs(&pool.lock);
    pool.wakeTurns.store(wakeTurnsOf(generation, reach, 0));
    wakeInTurn(generation, wakesHere);
}

bool takePool() {
    bool expected = false;
    return pool.busy.compare_exchange_strong(expected, true);
}

// Starts workers up to `wanted`. One the system refuses means fewer workers
// (none at worst), and no more tries until the pool is stopped: a limit that
// was reached once would cost every later call a failed start.
void startWorkers(int wanted) {
    if (!pool.prepared) {
        initOsLock(&pool.lock);
        pool.prepared = true;
    }
    while (pool.started < wanted && !pool.startRefused) {
        Worker& worker = pool.workers[pool.started];
        worker.index = pool.started;
        worker.firstGeneration = pool.generation.load();
        initOsCondition(&worker.wake);
        if (!startOsThread(&worker.thread, runWorker, &worker, workerStackBytes)) {
            pool.startRefused = true;
            break;
        }
        ++pool.started;
    }
}

void stopWorkersHeld() {
    if (pool.started > 0) {
        lockOs(&pool.lock);
        pool.stopping.store(true);
        unlockOs(&pool.lock);
        wakeWorkers(maximumPoolThreads, maximumPoolThreads);
        for (int w = 0; w < pool.started; ++w) joinOsThread(&pool.workers[w].thread);
        pool.stopping.store(false);
        pool.started = 0;
    }
    pool.startRefused = false;
    free(pool.scratchMemory);
    pool.scratchMemory = nullptr;
    pool.scratch = nullptr;
    pool.scratchDoubles = 0;
}

// Gives the pool up, having stopped the workers first if a stop was asked
// for meanwhile. A stop asked for just as the pool was being given up
// found it still held, so it is looked for once more after: taken back
// then if no other thread has taken the pool (which would do the same).
void releasePool() {
    for (;;) {
        if (pool.stopWanted.exchange(false)) stopWorkersHeld();
        pool.busy.store(false);
        if (!pool.stopWanted.load() || !takePool()) return;
    }
}

#if !defined(_WIN32)
// In a child of fork() only the forking thread exists: the workers stayed
// in the parent, and so did any other thread that held the pool or its lock
// at the fork. Forget them, before anything in the child can use the pool
// (it runs while the child has no other thread); the child's first large
// call starts its own. A holder may have been allocating or freeing the
// scratch: the child leaves that memory alone (the parent's copy is the one
// that goes on) and makes its own.
void forgetParentsWorkers() {
    const bool held = pool.busy.load();
    for (int w = 0; w < pool.started; ++w) pool.workers[w].parked.store(false);
    pool.started = 0;
    pool.startRefused = false;
    pool.inJob.store(0);
    pool.jobOpen.store(false);
    pool.stopping.store(false);
    pool.stopWanted.store(false);
    pool.wakeTurns.store(0);
    if (pool.prepared) initOsLock(&pool.lock);
    if (held) {
        pool.scratch = nullptr;
        pool.scratchMemory = nullptr;
        pool.scratchDoubles = 0;
    }
    pool.busy.store(false);
}

// Set up as the code is loaded, before any thread can call it, so that no
// fork() finds the pool in use without the handler.
__attribute__((constructor)) void forgetParentsWorkersAfterEveryFork() {
    runInForkedChildren(forgetParentsWorkers);
}

// A .oct file is unloaded by dlclose (Octave's clear), which runs this
// first: no worker may outlive the code it runs. Only on ELF systems:
// Windows runs a DLL's unload code under the loader lock, where waiting for
// a thread deadlocks; there the MEX gateway's mexAtExit hook stops them.
__attribute__((destructor)) void stopOnUnload() { stopPointWorkers(); }
#endif

}  // namespace

extern "C" void stopPointWorkers(void) {
    // A threaded call that another host thread has in flight is not waited
    // for, however long it runs: it stops the workers as it ends.
    pool.stopWanted.store(true);
    if (takePool()) releasePool();
}

int takeWorkers(int threads) {
    if (threads <= 1 || !takePool()) return 0;
    const int wanted = threads < maximumPoolThreads ? threads : maximumPoolThreads;
    startWorkers(wanted - 1);
    const int workers = pool.started < wanted - 1 ? pool.started : wanted - 1;
    if (workers == 0) releasePool();
    return workers;
}

double* poolScratch(std::ptrdiff_t doubles) {
    if (doubles > pool.scratchDoubles) {
        void* memory = malloc(static_cast<size_t>(doubles + cacheLineDoubles) * sizeof(double));
        if (!memory) return nullptr;
        free(pool.scratchMemory);
        pool.scratchMemory = memory;
        const uintptr_t line = cacheLineDoubles * sizeof(double);
        pool.scratch = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(memory) + line - 1) / line * line);
        pool.scratchDoubles = doubles;
    }
    return pool.scratch;
}

void runJob(const PoolJob& job, int workers, int wakesHere) {
    // Every worker is out of the last job (inJob was 0 when it closed), so
    // the job can be set afresh.
    pool.open = {job, workers, floatControlOfThisThread()};
    pool.jobOpen.store(true);
    wakeWorkers(workers, wakesHere);
    job.run(job.arguments, workers);
    // Closed, then the workers still inside it are waited for (they are
    // finishing their last part, or finding that nothing is left); a worker
    // that comes later sees it closed.
    pool.jobOpen.store(false);
    int rounds = 0;
    while (pool.inJob.load() != 0) spinThenYield(rounds);
    releasePool();
}

void releaseWorkers() { releasePool(); }

PointWorkersState pointWorkersState() {
    int rounds = 0;
    while (!takePool()) spinThenYield(rounds);
    // Parked: asleep with no job calling on it, not woken and yet to run.
    int parked = 0;
    if (pool.started > 0) {
        lockOs(&pool.lock);
        for (int w = 0; w < pool.started; ++w) {
            const Worker& worker = pool.workers[w];
            if (worker.parked.load() && !calledUpon(worker.index, worker.parkedSince)) ++parked;
        }
        unlockOs(&pool.lock);
    }
    const PointWorkersState state{pool.started, parked, pool.open.workers, pool.wakeUps.load()};
    releasePool();
    return state;
}
