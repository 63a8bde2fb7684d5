// How many threads a call takes, and how a stack's work is cut for them: the
// decisions of a large call, in one place. The pool (point_workers.h) runs
// what these say; the gateways read the caller's request here and never
// look at the pool.
#pragma once

#include <cstddef>

#include "common/kernel_path.h"

// The most threads one call uses, on a machine of any size (the pool holds
// no more): each costs a stack and two ring slots, and no in-order sum could
// use more. A host's call is capped lower, at the CPUs the process may run on
// (threadsForCall).
constexpr int maximumPoolThreads = 64;

// The points of a threaded call's chunk, unless a test asks for others:
// 2048 points (16 KiB a slot) are a whole number of blocks of every kernel
// and path (see point_loop.h), and long enough that handing over a chunk
// costs little against computing it.
constexpr std::ptrdiff_t defaultChunkPoints = 2048;

// The most groups of poses one stack's tiles have: each group has its link
// in the pool (measureTiles); more poses make wider groups.
constexpr std::ptrdiff_t maximumTileGroups = 256;

// How a call is shared out: `threads` counts the calling thread (1 is the
// one-thread loop itself, which never touches the workers), `chunkPoints`
// is the points per chunk (0 or less: the default).
struct PointThreads {
    int threads;
    std::ptrdiff_t chunkPoints;
    // For a stack through the test seam: the poses of a group of its tiles
    // (0 or less: the policy's; see stackTilingFor).
    std::ptrdiff_t groupPoses = 0;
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
// than of the CPU, since both times follow the core's clock (the figures
// behind each kernel's costs: docs/performance.md). The faster the path,
// the fewer additions it leaves the threads to win per point.
struct PointCost {
    double additions;
};

// The figures from which threadingLimitsFor derives the limits, one home
// for each: the help texts, the module's docstrings and the docs quote them
// (a test ties the quotes to these).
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

// A kernel's point cost on each path, and the limits for the path that runs.
struct PointCostsByPath {
    PointCost scalar, sse2, avx2, avx512, neon;
};
PointCost pointCostOn(KernelPath path, const PointCostsByPath& costs);
ThreadingLimits threadingLimitsOn(KernelPath path, const PointCostsByPath& costs);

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
// otherwise those CPUs, capped at limits.maximumThreads (1 if they are fewer
// than limits.minimumThreads).
PointThreads threadsForCall(ThreadingLimits limits, ThreadRequest request);

// The threads for a stack of `poses` >= 2 poses of `points` points, as a
// host calls it: 1 while points times poses is below
// limits.minimumPoints; otherwise the count requested, or by default the
// CPUs the process may run on (a stack's sums go on side by side, one chain
// a group, so limits.maximumThreads, the cap of the one-pose call's single
// chain, does not apply).
int stackThreads(ThreadingLimits limits, std::ptrdiff_t points, std::ptrdiff_t poses, ThreadRequest request);

// How a stack of K poses on N points is cut for threads: into tiles of
// `groupPoses` consecutive poses times `chunkPoints` consecutive points (the
// last group and chunk may be shorter), measured on `threads` threads (1:
// the calling thread's stack loop, whole). See measureTiles in
// point_workers.h for how the tiles' sums go on in point order.
struct StackTiling {
    int threads;
    std::ptrdiff_t groupPoses;
    std::ptrdiff_t chunkPoints;
};

// The tiling of a stack offered `threads` threads, for a path whose stack
// sums `sumLanes` poses in one vector (its lanes; 4 on the scalar path):
// - a group is a whole number of those vectors and at least 8 poses (their
//   points are loaded once a block for all of them), or all K if fewer;
//   wider where K would make more than maximumTileGroups groups;
// - with groups enough for every thread several times over, each group is
//   one tile, measured whole; with fewer, the points are cut into chunks
//   so that there are, each chunk long enough that handing its group's sums
//   on costs little beside adding it, and short enough that its distances
//   stay in the thread's caches until it adds them.
// - with no more poses than threads, where a one-pose call costs less a
//   point than a group's sums handed from tile to tile (relayAdditions),
//   each pose is a group of its own, measured whole by its own thread.
StackTiling stackTilingFor(std::ptrdiff_t points, std::ptrdiff_t poses, int threads, int sumLanes,
                           PointCost cost);

// The figures of a stack's tiles (see stackTilingFor): the fewest poses of
// a group, the tiles wanted per thread, the shortest chunk and the most
// distances of a tile that waits to be added, and what a point of a group's
// sums costs, in additions, when they go from tile to tile (as measured:
// docs/performance.md#stacks-on-every-core-tiles-zen-5).
struct TilingFigures {
    std::ptrdiff_t groupPoses;
    std::ptrdiff_t tilesPerThread;
    std::ptrdiff_t shortestChunk;
    std::ptrdiff_t tileScratchDoubles;
    double relayAdditions;
};
constexpr TilingFigures tilingFigures = {8, 4, 2048, 32768, 1.8};
