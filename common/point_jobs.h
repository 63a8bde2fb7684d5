// The two jobs a large call gives the worker pool (worker_pool.h), each with
// every sum in point order, so that no result depends on the thread count
// or where the work is cut.
//
// Ordered sums (meanInPointOrder), for one pose: the call is cut into
// chunks of consecutive points. Workers (and the calling thread, while the
// chunk it must add next is not ready) compute a chunk's distances with the
// kernel's own staged loop into a slot of a fixed ring of chunk buffers, and
// store them into the caller's array too if there is one. The calling
// thread adds each slot's distances to the one sum, chunk after chunk, with
// the same chain of additions as the one-thread loop, and frees the slot.
//
// Relayed tiles (relayTiles), for a stack: groups of consecutive poses
// times chunks of consecutive points. Each group's running sums go over its
// chunks in point order, handed from tile to tile; the groups' chains run
// side by side.
#pragma once

#include <cstddef>

#include "common/poses.h"
#include "common/thread_policy.h"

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

// Shares the call over `plan.threads` threads in chunks of `plan.chunkPoints`
// (0 or less: defaultChunkPoints) as described above and sets *mean to the
// in-order sum of the distances divided by the point count. Returns false,
// having done nothing, when it cannot use another thread (one thread asked
// for, another host thread's call holds the workers, or no worker could be
// started): the caller then runs the one-thread loop.
bool meanInPointOrder(const ChunkKernel& kernel, const PointCoordinates& points, double* distances,
                      ThreadPlan plan, double* mean);

// A stack's tile (group, chunk). sumsOf computes it with the loop that also
// adds, continuing the group's sums, once they have reached the chunk;
// distancesOf computes it into `scratch` (`scratchDoubles` of the thread's
// own) without them, and addOf then adds `scratch` to the sums. Each writes
// the caller's array if it is asked for.
struct TileKernel {
    void (*sumsOf)(const void* arguments, std::ptrdiff_t group, std::ptrdiff_t chunk);
    void (*distancesOf)(const void* arguments, std::ptrdiff_t group, std::ptrdiff_t chunk, double* scratch);
    void (*addOf)(const void* arguments, std::ptrdiff_t group, std::ptrdiff_t chunk, const double* scratch);
    const void* arguments;
};

// The tiles of `groups` groups times `chunks` chunks on `threads` threads,
// the calling thread one of them. The threads claim tiles chunk by chunk,
// every group's tile of a chunk before the next chunk's. A thread that
// claims a tile whose group's sums have reached its chunk computes it with
// them; otherwise it computes it into its scratch, waits until they reach
// it and adds it: a relay, in which a tile's distances stay with the thread
// that made them and only the group's sums move on. With one chunk a group
// is computed whole, and nothing is handed over. Returns once every tile is
// done, true; or false, having done nothing, in the cases meanInPointOrder
// does (and for more than maximumTileGroups groups).
bool relayTiles(const TileKernel& kernel, std::ptrdiff_t groups, std::ptrdiff_t chunks,
                std::ptrdiff_t scratchDoubles, int threads);
