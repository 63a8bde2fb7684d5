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

#include "common/poses.h"
#include "common/thread_policy.h"

// Stops and joins every worker thread of this plug-in, if any run. Safe to
// call at any time from the host's thread, and more than once; the next
// large call starts them again. The MEX forms register it with mexAtExit,
// so that no worker runs once the host unloads the file. It never waits for
// a call that another host thread has in flight: that call stops and joins
// the workers itself as it ends.
extern "C" void stopPointWorkers(void);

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

// A stacked call's work as tiles: `groups` groups of consecutive poses
// times `chunks` chunks of consecutive points. Each group has running sums
// that go over its chunks in point order. sumsOf measures tile (group,
// chunk) with the loop that also adds, continuing the group's sums, once
// they have reached the chunk; distancesOf measures it into `scratch`
// (`scratchDoubles` of the thread's own) without them, and addOf then adds
// `scratch` to the sums. Each writes the caller's array if it is asked for.
struct TileKernel {
    void (*sumsOf)(const void* arguments, std::ptrdiff_t group, std::ptrdiff_t chunk);
    void (*distancesOf)(const void* arguments, std::ptrdiff_t group, std::ptrdiff_t chunk, double* scratch);
    void (*addOf)(const void* arguments, std::ptrdiff_t group, std::ptrdiff_t chunk, const double* scratch);
    const void* arguments;
};

// The other job the workers take, for a stack: the threads (the calling
// thread one of them, `threads` in all) claim tiles chunk by chunk, every
// group's tile of a chunk before the next chunk's. A thread that claims a
// tile whose group's sums have reached its chunk measures it with them;
// otherwise it measures it into its scratch, waits until they reach it and
// adds it: a relay, in which a tile's distances stay with the thread that
// made them and only the group's sums move on. So every pose's sum is the
// one chain in point order, and the groups' chains run side by side. With
// one chunk a group is measured whole, and nothing is handed over. Returns
// once every tile is done, true; or false, having done nothing, in the cases
// meanInPointOrder does (and for more than maximumTileGroups groups).
bool measureTiles(const TileKernel& kernel, std::ptrdiff_t groups, std::ptrdiff_t chunks,
                  std::ptrdiff_t scratchDoubles, int threads);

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
