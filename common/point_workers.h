// Worker threads for large calls: they compute the distances of chunks of
// points while the calling thread adds them in point order.
//
// A call is cut into chunks of consecutive points. Workers (and the calling
// thread, while the chunk it must add next is not ready) compute a chunk's
// distances with the kernel's own staged loop into a slot of a fixed ring of
// chunk buffers, and store them into the caller's array too if there is one.
// The calling thread adds each slot's distances to the one sum, chunk after
// chunk, with the same chain of additions as the one-thread loop, and frees
// the slot. The distances do not depend on who computes them or where a
// chunk starts, and the sum is the same chain in the same order, so every
// thread count and chunk size gives the one-thread call's bits. Workers
// compute in the calling thread's rounding and subnormal modes, whatever
// they were when the workers started.
#pragma once

#include <cstddef>

#include "common/kernel_path.h"
#include "common/poses.h"

// Stops and joins every worker thread of this plug-in, if any run. Safe to
// call at any time from the host's thread, and more than once; the next
// large call starts them again. The MEX forms register it with mexAtExit,
// so that no worker runs once the host unloads the file. It never waits for
// a call that another host thread has in flight: that call stops and joins
// the workers itself as it ends.
extern "C" void stopPointWorkers(void);

// How a call is shared out: `threads` counts the calling thread (1 is the
// one-thread loop itself, which never touches the workers), `chunkPoints`
// is the points per chunk (0 or less: the default).
struct PointThreads {
    int threads;
    std::ptrdiff_t chunkPoints;
};

// When threads pay off for one kernel on one path: calls of fewer than
// `minimumPoints` points stay on the calling thread, and by default a call
// uses at most `maximumThreads` threads, as many as its in-order sum can take
// distances from, and none if the process may run on fewer than
// `minimumThreads` CPUs (with fewer, the hand-over costs what they gain).
struct ThreadingLimits {
    std::ptrdiff_t minimumPoints;
    int maximumThreads;
    int minimumThreads;
};

// What one point costs a kernel on one path, counted in additions of the
// in-order sum: the one-thread loop's time per point (its points in the
// caches) over one addition's latency. It is a property of the path more
// than of the CPU, since both times follow the core's clock: the line
// distance on AVX2 costs 5.4 additions on Zen 3 and 6.3 on Zen 5, on
// AVX-512 3.6. The faster the path, the fewer additions it leaves the
// threads to win per point.
struct PointCost {
    double additions;
};

// The limits that follow from a point's cost (`cost.additions` above 1, or
// no call is threaded). A threaded call makes the sum take one addition per
// point against `cost` on one thread, but costs a fixed amount more, about
// 25,000 additions (waking the workers, the first and last chunks' hand-
// over: 20 us on Zen 3, 15 to 18 us on Zen 5), so the threshold is where the
// points' gain outweighs it. To keep the sum fed, the workers must make
// distances faster than it adds them: two workers per addition a point
// costs, since a worker beside others computes at about half the one-thread
// speed, and four more, so that the sum does not wait for a chunk that is
// late (its points came from memory, the system took its worker away). On
// Zen 5 (AVX-512) and Zen 3 (AVX2) that is about the fewest threads that
// came within 1.1 times the sum floor at 1e6 points; using every CPU of a
// busy machine instead stalled the sum at 1e7. And the calling thread beside
// a single worker pays off only when a point costs at least 3 additions;
// otherwise threads need at least 4 CPUs.
ThreadingLimits threadingLimitsFor(PointCost cost);

// A kernel's point cost on each path, and the limits for the path that runs.
struct PointCostsByPath {
    PointCost scalar, sse2, avx2, avx512, neon;
};
ThreadingLimits threadingLimitsOn(KernelPath path, const PointCostsByPath& costs);

// The thread count a caller asks for: 0 for the default, n >= 1 for n.
struct ThreadRequest {
    int threads;
};

// CORBISK_SKELVANE_THREADS (a positive integer of any number of digits;
// unset, empty or anything else is the default) as a request. It reads the process environment,
// which another thread's setenv may be rewriting meanwhile, so only a
// gateway calls it, on the host's own thread: Octave's and MATLAB's
// interpreter thread, or in Python with the GIL held (os.environ's setenv
// runs under it). The kernels never read the environment; a gateway reads
// it at each call, so that a change applies to the next one.
ThreadRequest threadRequestFromEnvironment();

// The threads for a call that has reached limits.minimumPoints: the count
// requested if one is, at most the CPUs the process may run on (its
// affinity mask), so that a huge count means as many as it may run on;
// otherwise those CPUs, capped at limits.maximumThreads (1 if they are fewer
// than limits.minimumThreads).
PointThreads threadsForCall(ThreadingLimits limits, ThreadRequest request);

// The threads for a stack of `poses` >= 2 poses of `points` points, as a
// host calls it: 1 while points times poses is below
// limits.minimumPoints; otherwise the count requested, or by default the
// CPUs the process may run on (whole poses need no in-order hand-over, so
// limits.maximumThreads, the cap of that hand-over, does not apply).
int stackThreads(ThreadingLimits limits, std::ptrdiff_t points, std::ptrdiff_t poses, ThreadRequest request);

// Whether a stack of `poses` >= 2 on `threads` threads shares out each pose
// in turn by chunks (the one-pose hand-over below): when there are fewer
// poses than threads, fewer than `wholePosesFrom`, and a pose has at least
// `minimumPoints` points. Otherwise min(threads, poses) threads take whole
// poses (measureWholePoses). K threads that each run one pose take about
// one one-thread call; K calls shared out by chunks take K in-order sums,
// so whole poses pay from about the one-thread cost of a point over the
// sum's (each kernel's wholePosesFrom).
bool stackByChunks(std::ptrdiff_t poses, std::ptrdiff_t points, int threads, std::ptrdiff_t minimumPoints,
                   std::ptrdiff_t wholePosesFrom);

// The poses of one group of a job of whole poses on `threads` threads.
std::ptrdiff_t poseGroupFor(std::ptrdiff_t poses, int threads);

// A kernel's distances for one chunk. distancesOf writes those of `points`
// into `slot`, and into `distances` if it is not null, and reads neither;
// sumOf stores them as distancesOf does and returns `sum` with each added in
// point order (the kernel's loop with its sum, for a chunk that the calling
// thread computes when it is the next to add).
struct ChunkKernel {
    void (*distancesOf)(const void* arguments, const PointCoordinates& points, double* slot,
                        double* distances);
    double (*sumOf)(const void* arguments, const PointCoordinates& points, double* distances, double sum);
    const void* arguments;
};

// Shares the call over `threads` threads as described above and sets *mean
// to the in-order sum of the distances divided by the point count. Returns
// false, having done nothing, when it cannot use another thread (one thread
// asked for, another host thread's call holds the workers, or no worker
// could be started): the caller then runs the one-thread loop.
bool meanInPointOrder(const ChunkKernel& kernel, const PointCoordinates& points, double* distances,
                      PointThreads threads, double* mean);

// A kernel's share of a stacked call: poses first .. first + count - 1,
// their means and distances, measured on the calling thread.
struct PoseKernel {
    void (*posesOf)(const void* arguments, std::ptrdiff_t first, std::ptrdiff_t count);
    const void* arguments;
};

// The other job the workers take, for a call of many poses: the `poses`
// poses are cut into groups of `group` consecutive poses, and each thread
// (the calling thread one of them, `threads` in all) takes group after group
// and measures it whole. So every pose's sum stays in one thread, in point
// order, and nothing is handed over. Returns once every group is done, true;
// or false, having done nothing, in the cases meanInPointOrder does.
bool measureWholePoses(const PoseKernel& kernel, std::ptrdiff_t poses, std::ptrdiff_t group,
                       int threads);

// For tests: from the `firstFailing`-th worker started after this call on
// (counted from 1), every start fails as if the system had refused the
// thread; 0 lets every start succeed again. And how many workers run now.
void failWorkerStartsFrom(int firstFailing);
int pointWorkersRunning();

// For tests, the pool as it stands (once no call holds it): the workers
// started, how many of them are parked (asleep, and no job calls on them),
// how many shared the last threaded call, and how many times a parked
// worker has been woken in all.
struct PointWorkersState {
    int running;
    int parked;
    int lastCallWorkers;
    long wakeUps;
};
PointWorkersState pointWorkersState();

// For tests: while `broken`, each worker writes its chunk's distances into
// the ring slot after the chunk's own and hands its own slot over all the
// same, as a slip in the ring's indexing would: the calling thread then adds
// whatever that slot held. The threaded fuzz harness shows with it that it
// catches a broken hand-over.
void breakHandOverForTesting(bool broken);
