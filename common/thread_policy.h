// How many threads a call takes, and how its work is cut for them: the
// decisions of a large call, in one place. A kernel tells the policy what it
// costs (KernelFigures); the road (kernel_call.h) asks once per call for a
// plan (planCall) and runs it on the jobs of point_jobs.h. The gateways read
// the caller's request here and never look at the pool.
#pragma once

#include <cstddef>

// The most threads one call uses, on a machine of any size (the pool holds
// no more): each costs a stack and two ring slots, and no in-order sum could
// use more. A host's call is capped lower, at the CPUs the process may run on
// (threadsForCall).
constexpr int maximumPoolThreads = 64;

// The points of a threaded one-pose call's chunk, unless a test asks for
// others: 2048 points (16 KiB a slot) are a whole number of blocks of every
// kernel and path (see point_loop.h), and long enough that handing over a
// chunk costs little against computing it.
constexpr std::ptrdiff_t defaultChunkPoints = 2048;

// The most groups of poses one stack's tiles have: each group has its link
// in the tiles' job (relayTiles); more poses make wider groups.
constexpr std::ptrdiff_t maximumTileGroups = 256;

// How a call is shared out. `threads` counts the calling thread (1 is its
// own loop, which never touches the workers). A one-pose call is cut into
// chunks of `chunkPoints` points (0 or less: defaultChunkPoints); a stack
// into tiles of `groupPoses` consecutive poses times `chunkPoints`
// consecutive points (the last group and chunk may be shorter).
struct ThreadPlan {
    int threads;
    std::ptrdiff_t chunkPoints;
    std::ptrdiff_t groupPoses = 0;
};

// What one point costs a kernel on one path, counted in additions of the
// in-order sum: the one-thread loop's time per point (its points in the
// caches) over one addition's latency. It is a property of the path more
// than of the CPU, since both times follow the core's clock. The faster the
// path, the fewer additions it leaves the threads to win per point.
struct PointCost {
    double additions;
};

// What the policy needs to know of a kernel on one path; each kernel keeps
// its own beside its formula (its *_formula.h), with the block sizes the
// loops are compiled with.
struct KernelFigures {
    PointCost cost;
    // How many poses a stack sums in one vector (the path's lanes; 4 on the
    // scalar path): a stack's groups are a whole number of them.
    int sumLanes;
    // The points of a stack's block: a tile's chunk is a whole number of
    // them where it can be.
    std::ptrdiff_t stackBlockPoints;
};

// When threads pay off for one kernel on one path: calls of fewer than
// `minimumPoints` points stay on the calling thread, and by default a call
// uses at most `defaultThreads` threads, as many as its in-order sum can
// take distances from, and none if the process may run on fewer than
// `minimumCpus` CPUs (with fewer, the hand-over costs what they gain).
struct ThreadingLimits {
    std::ptrdiff_t minimumPoints;
    int defaultThreads;
    int minimumCpus;
};

// The figures from which threadingLimitsFor derives the limits, one home
// for each.
struct ThreadingFigures {
    // What a threaded call costs beyond its points, in additions (waking
    // the workers, the first and last chunks' hand-over).
    double callAdditions;
    // Workers per addition a point costs: a worker beside others computes
    // at about half the one-thread speed.
    double workersPerAddition;
    // Workers more, so that the sum does not wait for a chunk that is late.
    double workersForLateChunks;
    // The cost from which the calling thread beside a single worker pays.
    double twoCpusFromAdditions;
};
constexpr ThreadingFigures threadingFigures = {25000, 2, 4, 3};

// The limits that follow from a point's cost (`cost.additions` above 1, or
// no call is threaded). A threaded call makes the sum take one addition per
// point against `cost` on one thread, but costs a fixed amount more
// (callAdditions), so the threshold is where the points' gain outweighs it,
// and at least two chunks. To keep the sum fed, the workers must make
// distances faster than it adds them: workersPerAddition workers per
// addition a point costs and workersForLateChunks more, beside the calling
// thread. And the calling thread beside a single worker pays off only when
// a point costs at least twoCpusFromAdditions additions; otherwise threads
// need at least 4 CPUs.
ThreadingLimits threadingLimitsFor(PointCost cost);

// The thread count a caller asks for: 0 for the default, n >= 1 for n.
struct ThreadRequest {
    int threads;
};

// CORBISK_SKELVANE_THREADS (a positive integer of any number of digits;
// unset, empty or anything else is the default) as a request. It reads the
// process environment, which another thread's setenv may be rewriting
// meanwhile, so only a gateway calls it, on the host's own thread: Octave's
// and MATLAB's interpreter thread, or in Python with the GIL held
// (os.environ's setenv runs under it). The kernels never read the
// environment; a gateway reads it at each call, so that a change applies to
// the next one.
ThreadRequest threadRequestFromEnvironment();

// The threads for a call that has reached limits.minimumPoints: the count
// requested if one is, at most the CPUs the process may run on (its
// affinity mask), so that a huge count means as many as it may run on;
// otherwise those CPUs, capped at limits.defaultThreads (1 if they are fewer
// than limits.minimumCpus).
int threadsForCall(ThreadingLimits limits, ThreadRequest request);

// The tiling of a stack of `poses` >= 2 offered `threads` threads:
// - a group is a whole number of the path's sum vectors (sumLanes) and at
//   least 8 poses (their points are loaded once a block for all of them),
//   or all K if fewer; wider where K would make more than maximumTileGroups
//   groups;
// - with groups enough for every thread several times over, each group is
//   one tile, computed whole; with fewer, the points are cut into chunks
//   so that there are, each chunk long enough that handing its group's sums
//   on costs little beside adding it, and short enough that its distances
//   stay in the thread's caches until it adds them;
// - with no more poses than threads, where a one-pose call costs less a
//   point than a group's sums handed from tile to tile (relayAdditions),
//   each pose is a group of its own, computed whole by its own thread.
ThreadPlan stackTilingFor(std::ptrdiff_t points, std::ptrdiff_t poses, int threads, const KernelFigures& figures);

// The plan of a call of `poses` poses on `points` points, once: with
// `forced.threads` >= 1 those threads (and the chunk and group it names,
// the policy's where 0), for any size; otherwise by size and the request.
// One pose below the kernel's threshold, or a stack whose points times
// poses are, stays on the calling thread; a stack's sums go on side by side,
// one chain a group, so the one-pose call's default cap does not apply to
// it.
ThreadPlan planCall(std::ptrdiff_t points, std::ptrdiff_t poses, const KernelFigures& figures,
                    ThreadRequest request, ThreadPlan forced);

// The figures of a stack's tiles (see stackTilingFor): the fewest poses of
// a group, the tiles wanted per thread, the shortest chunk and the most
// distances of a tile that waits to be added, and what a point of a group's
// sums costs, in additions, when they go from tile to tile.
struct TilingFigures {
    std::ptrdiff_t groupPoses;
    std::ptrdiff_t tilesPerThread;
    std::ptrdiff_t shortestChunk;
    std::ptrdiff_t tileScratchDoubles;
    double relayAdditions;
};
constexpr TilingFigures tilingFigures = {8, 4, 2048, 32768, 1.8};
