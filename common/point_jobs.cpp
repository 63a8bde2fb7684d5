#include "common/point_jobs.h"

#include <atomic>
#include <cstdint>

#include "common/lanes.h"
#include "common/os_threads.h"
#include "common/worker_pool.h"

namespace {

// Two slots a thread: a worker can start its next chunk while its last one
// waits to be added.
constexpr int maximumSlots = 2 * maximumPoolThreads;
constexpr std::ptrdiff_t maximumChunkPoints = 1 << 16;
// Slots start on their own cache lines, so that two threads never write one.
constexpr std::ptrdiff_t cacheLineDoubles = 8;

// Each slot says which chunk (index + 1) it holds; the calling thread waits
// on it. One cache line each: a worker finishing one slot must not disturb
// the line the calling thread is spinning on.
struct alignas(64) Count {
    std::atomic<std::ptrdiff_t> value;
};

struct OrderedSums {
    ChunkKernel kernel;
    PointCoordinates points;
    double* distances;
    std::ptrdiff_t chunkPoints;
    std::ptrdiff_t chunkCount;
    int slots;
    int workers;
    double* ring;  // slots * slotStride doubles
    std::ptrdiff_t slotStride;
    double sum;  // the calling thread's, once the job is done
};

struct Tiles {
    TileKernel kernel;
    std::ptrdiff_t groups;
    std::ptrdiff_t tileCount;
    double* scratch;  // a thread's at thread * scratchStride, or null
    std::ptrdiff_t scratchStride;
};

// The counters of the one job the pool runs at a time (it is held
// meanwhile): the next chunk or tile to claim, the chunks added, each slot's
// chunk and each group's chunks done.
struct JobCounts {
    alignas(64) std::atomic<std::ptrdiff_t> nextChunk;
    alignas(64) std::atomic<std::ptrdiff_t> addedChunks;
    Count slots[maximumSlots];
    Count groupReached[maximumTileGroups];
};

JobCounts counts;

// Waits until `ready` holds for a count that only grows, and `ready` once
// true stays true. The loads it spins on are relaxed, and only the last one
// acquires: under ThreadSanitizer every acquiring load takes a lock of the
// count's, and dozens of threads spinning on one count could keep the one
// thread that is to store it from taking that lock for minutes.
template <class Ready>
void waitForCount(const std::atomic<std::ptrdiff_t>& count, Ready ready) {
    int rounds = 0;
    while (!ready(count.load(std::memory_order_relaxed))) spinThenYield(rounds);
    (void)count.load(std::memory_order_acquire);
}

double* slotOf(const OrderedSums& job, std::ptrdiff_t chunk) {
    return job.ring + (chunk % job.slots) * job.slotStride;
}

// Points first .. first + count - 1 of the call make up chunk `chunk`.
PointCoordinates pointsOfChunk(const OrderedSums& job, std::ptrdiff_t chunk, double** distances) {
    const std::ptrdiff_t first = chunk * job.chunkPoints;
    const std::ptrdiff_t rest = job.points.count - first;
    *distances = job.distances ? job.distances + first : nullptr;
    return pointsFrom(job.points, first, rest < job.chunkPoints ? rest : job.chunkPoints);
}

void computeChunk(const OrderedSums& job, std::ptrdiff_t chunk) {
    double* distances;
    const PointCoordinates points = pointsOfChunk(job, chunk, &distances);
    job.kernel.distancesOf(job.kernel.arguments, points, slotOf(job, chunk), distances);
    counts.slots[chunk % job.slots].value.store(chunk + 1, std::memory_order_release);
}

// A worker's part: chunks in turn until none is left. A chunk goes into its
// slot once the chunk that last held the slot has been added; that one is
// earlier in point order, so the wait always ends.
void computeChunksInTurn(const OrderedSums& job) {
    for (;;) {
        const std::ptrdiff_t chunk = counts.nextChunk.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= job.chunkCount) break;
        waitForCount(counts.addedChunks, [&](std::ptrdiff_t added) { return added + job.slots > chunk; });
        computeChunk(job, chunk);
    }
}

// The calling thread's part: the sum over every chunk in order, computing
// some chunks itself while the next one is not ready.
double sumChunksInOrder(const OrderedSums& job) {
    double sum = +0.0;
    for (std::ptrdiff_t k = 0; k < job.chunkCount; ++k) {
        Count& slot = counts.slots[k % job.slots];
        bool added = false;
        int rounds = 0;
        while (!added && slot.value.load(std::memory_order_acquire) != k + 1) {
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
            std::ptrdiff_t chunk = counts.nextChunk.load(std::memory_order_relaxed);
            if (chunk == k && counts.nextChunk.compare_exchange_strong(chunk, k + 1, std::memory_order_relaxed)) {
                double* distances;
                const PointCoordinates points = pointsOfChunk(job, k, &distances);
                sum = job.kernel.sumOf(job.kernel.arguments, points, distances, sum);
                added = true;
            } else if (job.workers == 1 && chunk > k && chunk < k + job.slots && chunk < job.chunkCount &&
                       counts.nextChunk.compare_exchange_strong(chunk, chunk + 1, std::memory_order_relaxed)) {
                computeChunk(job, chunk);
            } else {
                spinThenYield(rounds);
            }
        }
        if (!added) {
            double* distances;
            const double* from = slotOf(job, k);
            const std::ptrdiff_t count = pointsOfChunk(job, k, &distances).count;
            for (std::ptrdiff_t j = 0; j < count; ++j) accumulate(sum, from[j]);
        }
        counts.addedChunks.store(k + 1, std::memory_order_release);
    }
    return sum;
}

void runOrderedSums(void* arguments, int thread) {
    OrderedSums& job = *static_cast<OrderedSums*>(arguments);
    if (thread == job.workers) {
        job.sum = sumChunksInOrder(job);
    } else {
        computeChunksInTurn(job);
    }
}

// Tiles in turn until none is left, on any thread of the job (`thread`: its
// scratch). A tile's group's earlier chunks were claimed before it, by
// threads that do not wait for any later tile, so every wait ends.
void runTiles(void* arguments, int thread) {
    const Tiles& job = *static_cast<const Tiles*>(arguments);
    double* scratch = job.scratch ? job.scratch + thread * job.scratchStride : nullptr;
    const TileKernel& kernel = job.kernel;
    for (;;) {
        const std::ptrdiff_t tile = counts.nextChunk.fetch_add(1, std::memory_order_relaxed);
        if (tile >= job.tileCount) break;
        const std::ptrdiff_t chunk = tile / job.groups, group = tile % job.groups;
        std::atomic<std::ptrdiff_t>& reached = counts.groupReached[group].value;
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

std::ptrdiff_t wholeCacheLines(std::ptrdiff_t doubles) {
    return (doubles + cacheLineDoubles - 1) / cacheLineDoubles * cacheLineDoubles;
}

}  // namespace

bool meanInPointOrder(const ChunkKernel& kernel, const PointCoordinates& points, double* distances,
                      ThreadPlan plan, double* mean) {
    std::ptrdiff_t chunkPoints = plan.chunkPoints > 0 ? plan.chunkPoints : defaultChunkPoints;
    if (chunkPoints > maximumChunkPoints) chunkPoints = maximumChunkPoints;
    // Shared with the workers there are: with a single one, the calling
    // thread computes ahead.
    const int workers = takeWorkers(plan.threads);
    if (workers == 0) return false;
    const int slots = 2 * (workers + 1);
    const std::ptrdiff_t slotStride = wholeCacheLines(chunkPoints);
    double* ring = poolScratch(slots * slotStride);
    if (!ring) {
        releaseWorkers();
        return false;
    }
    OrderedSums job{kernel, points, distances, chunkPoints, (points.count + chunkPoints - 1) / chunkPoints,
                    slots, workers, ring, slotStride, +0.0};
    counts.nextChunk.store(0, std::memory_order_relaxed);
    counts.addedChunks.store(0, std::memory_order_relaxed);
    for (int s = 0; s < slots; ++s) counts.slots[s].value.store(0, std::memory_order_relaxed);
    // The calling thread wakes one parked worker and goes to its sum, which
    // the whole call waits for: the workers it woke wake the others.
    runJob({runOrderedSums, &job}, workers, 1);
    *mean = pinnedDiv(job.sum, static_cast<double>(points.count));
    return true;
}

bool relayTiles(const TileKernel& kernel, std::ptrdiff_t groups, std::ptrdiff_t chunks,
                std::ptrdiff_t scratchDoubles, int threads) {
    if (groups < 1 || groups > maximumTileGroups || chunks < 1) return false;
    const int workers = takeWorkers(threads);
    if (workers == 0) return false;
    // A scratch a thread; none when every group is computed whole.
    const std::ptrdiff_t scratchStride = chunks > 1 ? wholeCacheLines(scratchDoubles) : 0;
    double* scratch = nullptr;
    if (chunks > 1 && !(scratch = poolScratch((workers + 1) * scratchStride))) {
        releaseWorkers();
        return false;
    }
    const Tiles job{kernel, groups, groups * chunks, scratch, scratchStride};
    counts.nextChunk.store(0, std::memory_order_relaxed);
    for (std::ptrdiff_t g = 0; g < groups; ++g) counts.groupReached[g].value.store(0, std::memory_order_relaxed);
    // The calling thread is one thread among equals and the job ends with
    // its last tile, so it takes turns at waking with the workers until none
    // is left.
    runJob({runTiles, const_cast<Tiles*>(&job)}, workers, maximumPoolThreads);
    return true;
}
