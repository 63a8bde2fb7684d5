#include "common/point_workers.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "common/lanes.h"
#include "common/os_threads.h"

namespace {

// The most threads the pool holds (see thread_policy.h).
constexpr int maximumThreads = maximumPoolThreads;
// Two slots a thread: a worker can start its next chunk while its last one
// waits to be added.
constexpr int maximumSlots = 2 * maximumThreads;
constexpr std::ptrdiff_t maximumChunkPoints = 1 << 16;
// Slots start on their own cache lines, so that two threads never write one.
constexpr std::ptrdiff_t cacheLineDoubles = 8;
// How long a worker spins after its last chunk before it parks. Back-to-back
// calls (a loop over poses) then find it awake; an idle pool is quiet again
// within this time. As measured: docs/performance.md#choices-measured-while-tuning.
constexpr int64_t spinNanoseconds = 100000;

// A worker's stack: its deepest frame is a kernel's staged loop with two
// blocks of partials and distances, a few KiB on every path. The system's
// default (8 MiB on Linux) would cost each worker that much address space.
constexpr size_t workerStackBytes = 256 * 1024;

// Each slot says which chunk (index + 1) it holds; the calling thread waits
// on it. One cache line each: a worker finishing one slot must not disturb
// the line the calling thread is spinning on.
struct alignas(64) SlotState {
    std::atomic<std::ptrdiff_t> holds;
};

struct Job {
    ChunkKernel kernel;
    PointCoordinates points;
    double* distances;
    std::ptrdiff_t chunkPoints;
    std::ptrdiff_t chunkCount;
    int slots;
    int workers;  // the workers that take part (index < workers)
    // The calling thread's rounding and subnormal modes: the workers compute
    // in them, as the calling thread's own chunks are computed.
    FloatControl floatControl;
    // A job of tiles (measureTiles) when tiles.sumsOf is not null: tile
    // chunk * groups + group, claimed through nextChunk.
    TileKernel tiles;
    std::ptrdiff_t groups;
    std::ptrdiff_t tileCount;
};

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
    Job job;

    alignas(64) std::atomic<std::ptrdiff_t> nextChunk;
    alignas(64) std::atomic<std::ptrdiff_t> addedChunks;
    SlotState slotStates[maximumSlots];
    // Each group's link in a job of tiles: the chunks its sums have gone
    // over.
    SlotState groupReached[maximumTileGroups];

    Worker workers[maximumThreads - 1];
    int started;
    bool startRefused;  // a start failed: no more tries until stopped
    double* ring;       // slots * slotStride doubles, from ringMemory
    void* ringMemory;
    std::ptrdiff_t ringDoubles;
    std::ptrdiff_t slotStride;

    std::atomic<int> failStartsFrom;  // test seam, see failWorkerStartsFrom
    std::atomic<int> startsSinceSeam;
    std::atomic<long> wakeUps;  // see pointWorkersState
    std::atomic<bool> handOverBroken;  // test seam, see breakHandOverForTesting
};

Pool pool;

double* slotOf(std::ptrdiff_t chunk) {
    return pool.ring + (chunk % pool.job.slots) * pool.slotStride;
}

// Points first .. first + count - 1 of the call make up chunk `chunk`.
PointCoordinates pointsOfChunk(const Job& job, std::ptrdiff_t chunk, double** distances) {
    const std::ptrdiff_t first = chunk * job.chunkPoints;
    const std::ptrdiff_t rest = job.points.count - first;
    *distances = job.distances ? job.distances + first : nullptr;
    return pointsFrom(job.points, first, rest < job.chunkPoints ? rest : job.chunkPoints);
}

void computeChunk(const Job& job, std::ptrdiff_t chunk, double* slot) {
    double* distances;
    const PointCoordinates points = pointsOfChunk(job, chunk, &distances);
    job.kernel.distancesOf(job.kernel.arguments, points, slot, distances);
}

// Spins a while, then yields: a thread that waits on another that the
// system has descheduled (more threads than free cores) gives way to it.
void waitAWhile(int& rounds) {
    if (++rounds < 4096) {
        spinPause();
    } else {
        rounds = 0;
        yieldOsThread();
    }
}

// Waits until `ready` holds for a count that only grows, and `ready` once
// true stays true. The loads it spins on are relaxed, and only the last one
// acquires: under ThreadSanitizer every acquiring load takes a lock of the
// count's, and dozens of threads spinning on one count kept the one thread
// that was to store it from taking that lock for minutes (clang 11's
// runtime).
template <class Ready>
void waitForCount(const std::atomic<std::ptrdiff_t>& count, Ready ready) {
    int rounds = 0;
    while (!ready(count.load(std::memory_order_relaxed))) waitAWhile(rounds);
    (void)count.load(std::memory_order_acquire);
}

// Chunks in turn until none is left. A chunk goes into its slot once the
// chunk that last held the slot has been added; that one is earlier in point
// order, so the wait always ends.
void computeChunksInTurn(const Job& job) {
    for (;;) {
        const std::ptrdiff_t chunk = pool.nextChunk.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= job.chunkCount) break;
        waitForCount(pool.addedChunks, [&](std::ptrdiff_t added) { return added + job.slots > chunk; });
        const bool broken = pool.handOverBroken.load(std::memory_order_relaxed);
        computeChunk(job, chunk, slotOf(broken ? chunk + 1 : chunk));
        pool.slotStates[chunk % job.slots].holds.store(chunk + 1, std::memory_order_release);
    }
}

// Tiles in turn until none is left, on any thread of the job (`index`: its
// scratch). A tile's group's earlier chunks were claimed before it, by
// threads that do not wait for any later tile, so every wait ends.
void measureTilesInTurn(const Job& job, int index) {
    double* scratch = pool.ring ? pool.ring + index * pool.slotStride : nullptr;
    const TileKernel& kernel = job.tiles;
    for (;;) {
        const std::ptrdiff_t tile = pool.nextChunk.fetch_add(1, std::memory_order_relaxed);
        if (tile >= job.tileCount) break;
        const std::ptrdiff_t chunk = tile / job.groups, group = tile % job.groups;
        std::atomic<std::ptrdiff_t>& reached = pool.groupReached[group].holds;
        if (reached.load(std::memory_order_acquire) == chunk) {
            kernel.sumsOf(kernel.arguments, group, chunk);
        } else {
            kernel.distancesOf(kernel.arguments, group, chunk, scratch);
            waitForCount(reached, [chunk](std::ptrdiff_t sums) { return sums == chunk; });
            kernel.addOf(kernel.arguments, group, chunk, scratch);
        }
        reached.store(chunk + 1, std::memory_order_release);
    }
}

// A worker's part of the open job, in the calling thread's floating-point
// modes, and its own again afterwards.
void takePartInJob(int index) {
    pool.inJob.fetch_add(1);
    // Read once: a worker woken for an earlier job may get here after it
    // closed, while the next one opens, and must take that one as it is.
    const bool open = pool.jobOpen.load() && index < pool.job.workers;
    if (open) {
        const FloatControl own = swapFloatControl(pool.job.floatControl);
        if (pool.job.tiles.sumsOf) {
            measureTilesInTurn(pool.job, index);
        } else {
            computeChunksInTurn(pool.job);
        }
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
            wakeInTurn(seen, maximumThreads);
            takePartInJob(self.index);
        }
    }
}

// Moves the generation on, calling on workers 0 .. count - 1, and wakes
// those of them that are parked: up to `wakesHere` of them from this
// thread, the others from the workers as they come in. Each wake is a
// system call, and may first have to bring an idle CPU out of its sleep.
// The calling thread of a one-pose call wakes one and goes to its sum,
// which the whole call waits for: had it woken a dozen one after another,
// the sum would start last. In a job of tiles it is one thread among
// equals, and the job ends with its last tile, so it wakes with the
// workers until none is left (as measured for both:
// docs/performance.md#choices-measured-while-tuning). The stop wakes every
// worker here, since none helps it. A worker
// that marked itself parked did so under the lock and checks the
// generation again before it sleeps, so either it sees the new generation
// or it is asleep by the time the lock is free here: only then are the
// turns handed out, or a wake could come before the sleep it is for.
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

bool startRefusedForTesting() {
    const int from = pool.failStartsFrom.load();
    const int start = pool.startsSinceSeam.fetch_add(1) + 1;
    return from > 0 && start >= from;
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
        if (startRefusedForTesting() || !startOsThread(&worker.thread, runWorker, &worker, workerStackBytes)) {
            pool.startRefused = true;
            break;
        }
        ++pool.started;
    }
}

// Room for `slots` slots of `chunkPoints` doubles; grows only with the
// thread count and the chunk size, never with the number of points.
bool reserveRing(int slots, std::ptrdiff_t chunkPoints) {
    const std::ptrdiff_t stride = (chunkPoints + cacheLineDoubles - 1) / cacheLineDoubles * cacheLineDoubles;
    const std::ptrdiff_t doubles = slots * stride;
    if (doubles > pool.ringDoubles) {
        void* memory = malloc(static_cast<size_t>(doubles + cacheLineDoubles) * sizeof(double));
        if (!memory) return false;
        free(pool.ringMemory);
        pool.ringMemory = memory;
        const uintptr_t line = cacheLineDoubles * sizeof(double);
        pool.ring = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(memory) + line - 1) / line * line);
        pool.ringDoubles = doubles;
    }
    pool.slotStride = stride;
    return true;
}

void stopWorkersHeld() {
    if (pool.started > 0) {
        lockOs(&pool.lock);
        pool.stopping.store(true);
        unlockOs(&pool.lock);
        wakeWorkers(maximumThreads, maximumThreads);
        for (int w = 0; w < pool.started; ++w) joinOsThread(&pool.workers[w].thread);
        pool.stopping.store(false);
        pool.started = 0;
    }
    pool.startRefused = false;
    free(pool.ringMemory);
    pool.ringMemory = nullptr;
    pool.ring = nullptr;
    pool.ringDoubles = 0;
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

// The calling thread's part: the sum over every chunk in order, computing
// some chunks itself while the next one is not ready.
double sumChunksInOrder(const Job& job) {
    double sum = +0.0;
    for (std::ptrdiff_t k = 0; k < job.chunkCount; ++k) {
        SlotState& state = pool.slotStates[k % job.slots];
        bool added = false;
        int rounds = 0;
        while (!added && state.holds.load(std::memory_order_acquire) != k + 1) {
            // Chunk k itself, if no worker has taken it: the sum would wait
            // for it, so it is computed and added at once, by the kernel's
            // loop with its sum (which costs next to nothing beside the
            // arithmetic). With one worker, also the next chunk nobody has
            // taken (its slot is free: it is less than a ring ahead), or the
            // calling thread would mostly wait. With more, a chunk further
            // on would only delay the sum, which bounds the call as soon as
            // the workers make distances as fast as it adds them. Each test
            // reads before it writes: a failing exchange would still take
            // the line from the workers.
            std::ptrdiff_t chunk = pool.nextChunk.load(std::memory_order_relaxed);
            if (chunk == k && pool.nextChunk.compare_exchange_strong(chunk, k + 1, std::memory_order_relaxed)) {
                double* distances;
                const PointCoordinates points = pointsOfChunk(job, k, &distances);
                sum = job.kernel.sumOf(job.kernel.arguments, points, distances, sum);
                added = true;
            } else if (job.workers == 1 && chunk > k && chunk < k + job.slots && chunk < job.chunkCount &&
                       pool.nextChunk.compare_exchange_strong(chunk, chunk + 1, std::memory_order_relaxed)) {
                computeChunk(job, chunk, slotOf(chunk));
                pool.slotStates[chunk % job.slots].holds.store(chunk + 1, std::memory_order_release);
            } else {
                waitAWhile(rounds);
            }
        }
        if (!added) {
            double* distances;
            const double* slot = slotOf(k);
            const std::ptrdiff_t count = pointsOfChunk(job, k, &distances).count;
            for (std::ptrdiff_t j = 0; j < count; ++j) accumulate(sum, slot[j]);
        }
        pool.addedChunks.store(k + 1, std::memory_order_release);
    }
    return sum;
}

#if !defined(_WIN32)
// In a child of fork() only the forking thread exists: the workers stayed
// in the parent, and so did any other thread that held the pool or its lock
// at the fork. Forget them, before anything in the child can use the pool
// (it runs while the child has no other thread); the child's first large
// call starts its own. A holder may have been allocating or freeing the
// ring: the child leaves that memory alone (the parent's copy is the one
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
        pool.ring = nullptr;
        pool.ringMemory = nullptr;
        pool.ringDoubles = 0;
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

namespace {

// For a job on `threads` threads in all, with the pool held: starts the
// workers it wants and returns those that run, fewer than wanted once a
// start has been refused.
int workersForJob(int threads) {
    const int wanted = threads < maximumThreads ? threads : maximumThreads;
    startWorkers(wanted - 1);
    return pool.started < wanted - 1 ? pool.started : wanted - 1;
}

// Closes the open job and waits for the workers still inside it (they are
// only finding that nothing is left); a worker that comes later sees it
// closed. Then gives the pool up.
void closeJob() {
    pool.jobOpen.store(false);
    int rounds = 0;
    while (pool.inJob.load() != 0) waitAWhile(rounds);
    releasePool();
}

}  // namespace

bool meanInPointOrder(const ChunkKernel& kernel, const PointCoordinates& points, double* distances,
                      PointThreads threads, double* mean) {
    if (threads.threads <= 1) return false;
    if (!takePool()) return false;

    std::ptrdiff_t chunkPoints = threads.chunkPoints > 0 ? threads.chunkPoints : defaultChunkPoints;
    if (chunkPoints > maximumChunkPoints) chunkPoints = maximumChunkPoints;
    const std::ptrdiff_t chunkCount = (points.count + chunkPoints - 1) / chunkPoints;
    // Shared with the workers there are: with a single one, the calling
    // thread computes ahead.
    const int workers = workersForJob(threads.threads);
    const int slots = 2 * (workers + 1);
    if (workers == 0 || !reserveRing(slots, chunkPoints)) {
        releasePool();
        return false;
    }

    // Every worker is out of the last job (inJob was 0 when it closed), so
    // the job and the counters can be set afresh.
    Job& job = pool.job;
    job = {kernel, points, distances, chunkPoints, chunkCount, slots, workers, floatControlOfThisThread(),
           {nullptr, nullptr, nullptr, nullptr}, 0, 0};
    pool.nextChunk.store(0, std::memory_order_relaxed);
    pool.addedChunks.store(0, std::memory_order_relaxed);
    for (int s = 0; s < slots; ++s) pool.slotStates[s].holds.store(0, std::memory_order_relaxed);
    pool.jobOpen.store(true);
    wakeWorkers(workers, 1);

    const double sum = sumChunksInOrder(job);
    closeJob();
    *mean = pinnedDiv(sum, static_cast<double>(points.count));
    return true;
}

bool measureTiles(const TileKernel& kernel, std::ptrdiff_t groups, std::ptrdiff_t chunks,
                  std::ptrdiff_t scratchDoubles, int threads) {
    if (threads <= 1 || groups < 1 || groups > maximumTileGroups || chunks < 1) return false;
    if (!takePool()) return false;
    const int workers = workersForJob(threads);
    // A scratch a thread, the calling thread's after the workers'; none
    // when every group is measured whole.
    if (workers == 0 || (chunks > 1 && !reserveRing(workers + 1, scratchDoubles))) {
        releasePool();
        return false;
    }

    // As in meanInPointOrder: no worker is in the last job any more.
    Job& job = pool.job;
    job = Job{};
    job.workers = workers;
    job.floatControl = floatControlOfThisThread();
    job.tiles = kernel;
    job.groups = groups;
    job.tileCount = groups * chunks;
    pool.nextChunk.store(0, std::memory_order_relaxed);
    for (std::ptrdiff_t g = 0; g < groups; ++g) pool.groupReached[g].holds.store(0, std::memory_order_relaxed);
    pool.jobOpen.store(true);
    wakeWorkers(workers, maximumThreads);

    // Every tile has been taken once this returns; a worker still in the
    // job is finishing its last one, which closing waits for.
    measureTilesInTurn(job, workers);
    closeJob();
    return true;
}

void failWorkerStartsFrom(int firstFailing) {
    pool.startsSinceSeam.store(0);
    pool.failStartsFrom.store(firstFailing);
}

void breakHandOverForTesting(bool broken) { pool.handOverBroken.store(broken); }

int pointWorkersRunning() { return pointWorkersState().running; }

PointWorkersState pointWorkersState() {
    int rounds = 0;
    while (!takePool()) waitAWhile(rounds);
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
    const PointWorkersState state{pool.started, parked, pool.job.workers, pool.wakeUps.load()};
    releasePool();
    return state;
}
