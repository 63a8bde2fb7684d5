#include "common/point_workers.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "common/lanes.h"
#include "common/os_threads.h"

namespace {

// The most threads a call uses, whatever the environment asks for: each
// costs a stack and two ring slots, and no in-order sum could use more.
constexpr int maximumThreads = 64;
// Two slots a thread: a worker can start its next chunk while its last one
// waits to be added.
constexpr int maximumSlots = 2 * maximumThreads;
// 2048 points (16 KiB a slot): a whole number of blocks of every kernel and
// path (see point_loop.h), and long enough that handing over a chunk costs
// little against computing it.
constexpr std::ptrdiff_t defaultChunkPoints = 2048;
constexpr std::ptrdiff_t maximumChunkPoints = 1 << 16;
// Slots start on their own cache lines, so that two threads never write one.
constexpr std::ptrdiff_t cacheLineDoubles = 8;
// How long a worker spins after its last chunk before it parks. Back-to-back
// calls (a loop over poses) then find it awake; an idle pool is quiet again
// within this time. Measured back to back on Zen 3 (fastest of 3, ns per
// point, spinning 0 / 20 / 100 / 500 us): skelvane at N = 1e4 4.2 / 2.7 /
// 2.6 / 3.1, at 3e4 2.3 / 1.6 / 1.6 / 1.7; corbisk at 1e5 1.29 / 1.22 /
// 1.12 / 1.12. Waking parked workers costs tens of microseconds here.
constexpr int64_t spinNanoseconds = 100000;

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
    // A job of whole poses (measureWholePoses) when posesOf is not null:
    // groups of poseGroup poses, claimed through nextChunk.
    PoseKernel wholePoses;
    std::ptrdiff_t poseCount;
    std::ptrdiff_t poseGroup;
};

struct Worker {
    OsThread thread;
    int index;
    unsigned firstGeneration;  // the generation before the job it was started for
};

// One pool per plug-in (per loaded copy of this code). Plain data with
// static storage, zero at load time: no constructor or destructor runs, so
// nothing here depends on the order of static initialisation, and nothing
// joins threads from a Windows DLL's unload (see stopOnUnload).
struct Pool {
    // One job at a time: held by the calling thread of a threaded call and
    // by stopPointWorkers.
    std::atomic<bool> busy;
    // The id of the process that started the workers, to know them gone
    // after fork().
    std::atomic<int64_t> owner;

    OsLock lock;  // guards parking; workers wait on `wake` under it
    OsCondition wake;
    std::atomic<unsigned> generation;  // one more for every job and for stopping
    std::atomic<int> parked;
    std::atomic<bool> stopping;

    std::atomic<bool> jobOpen;
    std::atomic<int> inJob;  // workers between taking part and being done
    Job job;

    alignas(64) std::atomic<std::ptrdiff_t> nextChunk;
    alignas(64) std::atomic<std::ptrdiff_t> addedChunks;
    SlotState slotStates[maximumSlots];

    Worker workers[maximumThreads - 1];
    int started;
    bool startRefused;  // a start failed: no more tries until stopped
    double* ring;       // slots * slotStride doubles, from ringMemory
    void* ringMemory;
    std::ptrdiff_t ringDoubles;
    std::ptrdiff_t slotStride;

    std::atomic<int> failStartsFrom;  // test seam, see failWorkerStartsFrom
    std::atomic<int> startsSinceSeam;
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

// Groups of whole poses in turn until none is left, on any thread of the
// job.
void measurePoseGroups(const Job& job) {
    for (;;) {
        const std::ptrdiff_t first = pool.nextChunk.fetch_add(1, std::memory_order_relaxed) * job.poseGroup;
        if (first >= job.poseCount) break;
        const std::ptrdiff_t rest = job.poseCount - first;
        job.wholePoses.posesOf(job.wholePoses.arguments, first, rest < job.poseGroup ? rest : job.poseGroup);
    }
}

// A worker's part of the open job: chunks in turn until none is left. A
// chunk goes into its slot once the chunk that last held the slot has been
// added; that one is earlier in point order, so the wait always ends.
void takePartInJob(int index) {
    pool.inJob.fetch_add(1);
    // Read once: a worker woken for an earlier job may get here after it
    // closed, while the next one opens, and must take that one as it is.
    const bool open = pool.jobOpen.load() && index < pool.job.workers;
    if (open && pool.job.wholePoses.posesOf) {
        measurePoseGroups(pool.job);
    } else if (open) {
        const Job& job = pool.job;
        for (;;) {
            const std::ptrdiff_t chunk = pool.nextChunk.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= job.chunkCount) break;
            int rounds = 0;
            while (pool.addedChunks.load(std::memory_order_acquire) + job.slots <= chunk)
                waitAWhile(rounds);
            computeChunk(job, chunk, slotOf(chunk));
            pool.slotStates[chunk % job.slots].holds.store(chunk + 1, std::memory_order_release);
        }
    }
    pool.inJob.fetch_sub(1);
}

void runWorker(void* argument) {
    const Worker& self = *static_cast<const Worker*>(argument);
    unsigned seen = self.firstGeneration;
    for (;;) {
        // Awake for a short while after each job, then parked until the
        // next one (or the stop) moves the generation on.
        bool moved = false;
        const int64_t spinUntil = osNanoseconds() + spinNanoseconds;
        for (int rounds = 1; !moved; ++rounds) {
            moved = pool.generation.load() != seen;
            if (!moved && rounds % 64 == 0 && osNanoseconds() > spinUntil) break;
            if (!moved) spinPause();
        }
        if (!moved) {
            lockOs(&pool.lock);
            pool.parked.fetch_add(1);
            while (pool.generation.load() == seen) waitOs(&pool.wake, &pool.lock);
            pool.parked.fetch_sub(1);
            unlockOs(&pool.lock);
        }
        seen = pool.generation.load();
        if (pool.stopping.load()) return;
        takePartInJob(self.index);
    }
}

// Moves the generation on and wakes the parked workers. A worker that
// counted itself parked did so under the lock and checks the generation
// again before it sleeps, so either it sees the new generation or it is
// asleep by the time the lock is free here.
void wakeWorkers() {
    pool.generation.fetch_add(1);
    if (pool.parked.load() > 0) {
        lockOs(&pool.lock);
        unlockOs(&pool.lock);
        wakeAllOs(&pool.wake);
    }
}

// After fork() only the forking thread exists in the child; the workers
// and whatever lock they held stay in the parent. Forget them: the next
// call starts the child's own.
void forgetWorkersAfterFork(int64_t self) {
    int64_t owner = pool.owner.load();
    if (owner == 0 || owner == self || !pool.owner.compare_exchange_strong(owner, 0)) return;
    pool.started = 0;
    pool.startRefused = false;
    pool.parked.store(0);
    pool.inJob.store(0);
    pool.jobOpen.store(false);
    pool.stopping.store(false);
    pool.busy.store(false);
}

bool takePool() {
    bool expected = false;
    return pool.busy.compare_exchange_strong(expected, true, std::memory_order_acquire);
}

void releasePool() { pool.busy.store(false, std::memory_order_release); }

bool startRefusedForTesting() {
    const int from = pool.failStartsFrom.load();
    const int start = pool.startsSinceSeam.fetch_add(1) + 1;
    return from > 0 && start >= from;
}

// Starts workers up to `wanted`. One the system refuses means fewer workers
// (none at worst), and no more tries until the pool is stopped: a limit that
// was reached once would cost every later call a failed start.
void startWorkers(int wanted, int64_t self) {
    if (pool.owner.load() != self) {
        initOsLock(&pool.lock);
        initOsCondition(&pool.wake);
        pool.owner.store(self);
    }
    while (pool.started < wanted && !pool.startRefused) {
        Worker& worker = pool.workers[pool.started];
        worker.index = pool.started;
        worker.firstGeneration = pool.generation.load();
        if (startRefusedForTesting() || !startOsThread(&worker.thread, runWorker, &worker)) {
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
        wakeWorkers();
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
// A .oct file is unloaded by dlclose (Octave's clear), which runs this
// first: no worker may outlive the code it runs. Only on ELF systems:
// Windows runs a DLL's unload code under the loader lock, where waiting for
// a thread deadlocks; there the MEX gateway's mexAtExit hook stops them.
__attribute__((destructor)) void stopOnUnload() { stopPointWorkers(); }
#endif

}  // namespace

extern "C" void stopPointWorkers(void) {
    forgetWorkersAfterFork(osProcessId());
    // A threaded call on another host thread ends in a bounded time.
    int rounds = 0;
    while (!takePool()) waitAWhile(rounds);
    stopWorkersHeld();
    releasePool();
}

ThreadRequest threadRequestFromEnvironment() {
    char text[32];
    if (!osEnvironmentValue("CORBISK_SKELVANE_THREADS", text, sizeof text)) return {0};
    // Digits only; past the cap the value stops growing, so that no length
    // of digits overflows.
    int value = 0;
    const char* c = text;
    for (; *c >= '0' && *c <= '9'; ++c)
        if (value < maximumThreads) value = value * 10 + (*c - '0');
    if (*c != '\0' || value < 1) return {0};
    return {value};
}

PointThreads threadsForCall(ThreadingLimits limits, ThreadRequest request) {
    if (request.threads >= 1)
        return {request.threads < maximumThreads ? request.threads : maximumThreads, 0};
    const int cpus = osCpusAvailable();
    if (cpus < limits.minimumThreads) return {1, 0};
    return {cpus < limits.maximumThreads ? cpus : limits.maximumThreads, 0};
}

int stackThreads(ThreadingLimits limits, std::ptrdiff_t points, std::ptrdiff_t poses, ThreadRequest request) {
    if (points * poses < limits.minimumPoints) return 1;
    return threadsForCall({limits.minimumPoints, maximumThreads, 2}, request).threads;
}

bool stackByChunks(std::ptrdiff_t poses, std::ptrdiff_t points, int threads, std::ptrdiff_t minimumPoints,
                   std::ptrdiff_t wholePosesFrom) {
    return poses < threads && poses < wholePosesFrom && points >= minimumPoints;
}

std::ptrdiff_t poseGroupFor(std::ptrdiff_t poses, int threads) {
    // One group a thread while groups stay small; beyond, more rounds of
    // smaller groups, so that a thread the system holds up delays the call
    // by less.
    constexpr std::ptrdiff_t largestGroup = 16;
    const std::ptrdiff_t perRound = threads * largestGroup;
    const std::ptrdiff_t rounds = (poses + perRound - 1) / perRound;
    const std::ptrdiff_t groups = threads * rounds;
    return (poses + groups - 1) / groups;
}

bool meanInPointOrder(const ChunkKernel& kernel, const PointCoordinates& points, double* distances,
                      PointThreads threads, double* mean) {
    if (threads.threads <= 1) return false;
    const int64_t self = osProcessId();
    forgetWorkersAfterFork(self);
    if (!takePool()) return false;

    const int wanted = threads.threads < maximumThreads ? threads.threads : maximumThreads;
    std::ptrdiff_t chunkPoints = threads.chunkPoints > 0 ? threads.chunkPoints : defaultChunkPoints;
    if (chunkPoints > maximumChunkPoints) chunkPoints = maximumChunkPoints;
    const std::ptrdiff_t chunkCount = (points.count + chunkPoints - 1) / chunkPoints;
    const int slots = 2 * wanted < maximumSlots ? 2 * wanted : maximumSlots;
    startWorkers(wanted - 1, self);
    if (pool.started == 0 || !reserveRing(slots, chunkPoints)) {
        releasePool();
        return false;
    }

    // Every worker is out of the last job (inJob was 0 when it closed), so
    // the job and the counters can be set afresh.
    Job& job = pool.job;
    job = {kernel, points, distances, chunkPoints, chunkCount, slots, wanted - 1, {nullptr, nullptr}, 0, 0};
    pool.nextChunk.store(0, std::memory_order_relaxed);
    pool.addedChunks.store(0, std::memory_order_relaxed);
    for (int s = 0; s < slots; ++s) pool.slotStates[s].holds.store(0, std::memory_order_relaxed);
    pool.jobOpen.store(true);
    wakeWorkers();

    const double sum = sumChunksInOrder(job);

    // Close the job and wait for the workers still inside it (they are only
    // finding that no chunk is left); a worker that comes later sees it
    // closed.
    pool.jobOpen.store(false);
    int rounds = 0;
    while (pool.inJob.load() != 0) waitAWhile(rounds);
    releasePool();
    *mean = pinnedDiv(sum, static_cast<double>(points.count));
    return true;
}

bool measureWholePoses(const PoseKernel& kernel, std::ptrdiff_t poses, std::ptrdiff_t group, int threads) {
    if (threads <= 1 || group < 1) return false;
    const int64_t self = osProcessId();
    forgetWorkersAfterFork(self);
    if (!takePool()) return false;
    const int wanted = threads < maximumThreads ? threads : maximumThreads;
    startWorkers(wanted - 1, self);
    if (pool.started == 0) {
        releasePool();
        return false;
    }

    // As in meanInPointOrder: no worker is in the last job any more.
    Job& job = pool.job;
    job = Job{};
    job.workers = wanted - 1;
    job.wholePoses = kernel;
    job.poseCount = poses;
    job.poseGroup = group;
    pool.nextChunk.store(0, std::memory_order_relaxed);
    pool.jobOpen.store(true);
    wakeWorkers();

    measurePoseGroups(job);

    // Every group has been taken; a worker still in the job is finishing
    // its last one, and the calling thread's return must wait for it.
    pool.jobOpen.store(false);
    int rounds = 0;
    while (pool.inJob.load() != 0) waitAWhile(rounds);
    releasePool();
    return true;
}

void failWorkerStartsFrom(int firstFailing) {
    pool.startsSinceSeam.store(0);
    pool.failStartsFrom.store(firstFailing);
}

int pointWorkersRunning() {
    int rounds = 0;
    while (!takePool()) waitAWhile(rounds);
    const int running = pool.started;
    releasePool();
    return running;
}
