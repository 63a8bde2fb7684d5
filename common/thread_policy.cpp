#include "common/thread_policy.h"

#include <cmath>
#include <cstdint>

#include "common/os_threads.h"

namespace {

// Digits only, any number of them; past the pool's size the value stops
// growing (threadsForCall caps it lower), so that no length overflows.
bool readThreadCount(const char* text, void* count) {
    int value = 0;
    const char* c = text;
    for (; *c >= '0' && *c <= '9'; ++c)
        if (value < maximumPoolThreads) value = value * 10 + (*c - '0');
    if (*c != '\0' || value < 1) return false;
    *static_cast<int*>(count) = value;
    return true;
}

}  // namespace

ThreadRequest threadRequestFromEnvironment() {
    int threads = 0;
    if (!readOsEnvironmentValue("CORBISK_SKELVANE_THREADS", readThreadCount, &threads)) return {0};
    return {threads};
}

ThreadingLimits threadingLimitsFor(PointCost cost) {
    // The fewest points worth sharing out whatever the cost: two chunks.
    constexpr std::ptrdiff_t fewestPoints = 2 * defaultChunkPoints;
    constexpr ThreadingFigures f = threadingFigures;
    // What each point gains on threads; none (or a cost that is no number):
    // no call is shared out.
    const double gain = cost.additions - 1;
    if (!(gain > 0)) return {PTRDIFF_MAX, 1, 1};
    const double points = std::ceil(f.callAdditions / gain);
    const double workers = std::ceil(f.workersPerAddition * cost.additions + f.workersForLateChunks);
    return {points <= fewestPoints ? fewestPoints : points < 1e15 ? static_cast<std::ptrdiff_t>(points) : PTRDIFF_MAX,
            workers < maximumPoolThreads - 1 ? 1 + static_cast<int>(workers) : maximumPoolThreads,
            cost.additions >= f.twoCpusFromAdditions ? 2 : 4};
}

PointCost pointCostOn(KernelPath path, const PointCostsByPath& costs) {
    switch (path) {
        case KernelPath::scalar: return costs.scalar;
        case KernelPath::sse2: return costs.sse2;
        case KernelPath::avx2: return costs.avx2;
        case KernelPath::avx512: return costs.avx512;
        case KernelPath::neon: return costs.neon;
    }
    return costs.scalar;
}

ThreadingLimits threadingLimitsOn(KernelPath path, const PointCostsByPath& costs) {
    return threadingLimitsFor(pointCostOn(path, costs));
}

PointThreads threadsForCall(ThreadingLimits limits, ThreadRequest request) {
    const int cpus = osCpusAvailable();
    const int allowed = cpus < maximumPoolThreads ? cpus : maximumPoolThreads;
    if (request.threads >= 1) return {request.threads < allowed ? request.threads : allowed, 0};
    if (cpus < limits.minimumThreads) return {1, 0};
    return {allowed < limits.maximumThreads ? allowed : limits.maximumThreads, 0};
}

int stackThreads(ThreadingLimits limits, std::ptrdiff_t points, std::ptrdiff_t poses, ThreadRequest request) {
    if (points * poses < limits.minimumPoints) return 1;
    return threadsForCall({limits.minimumPoints, maximumPoolThreads, 2}, request).threads;
}

StackTiling stackTilingFor(std::ptrdiff_t points, std::ptrdiff_t poses, int threads, int sumLanes,
                           PointCost cost) {
    constexpr TilingFigures f = tilingFigures;
    // A stack block's points (point_loop.h): chunks are a whole number of
    // them where they can be.
    constexpr std::ptrdiff_t blockPoints = 256;
    const std::ptrdiff_t lanes = sumLanes > 0 ? sumLanes : 1;
    auto roundUp = [](std::ptrdiff_t value, std::ptrdiff_t unit) { return (value + unit - 1) / unit * unit; };
    std::ptrdiff_t group = roundUp(f.groupPoses, lanes);
    if ((poses + group - 1) / group > maximumTileGroups)
        group = roundUp((poses + maximumTileGroups - 1) / maximumTileGroups, lanes);
    if (group > poses) group = poses;
    if (group < 1) group = 1;
    const std::ptrdiff_t groups = (poses + group - 1) / group;

    std::ptrdiff_t used = threads;
    if (used <= 1 || points < 1) return {1, poses, points};
    if (poses <= used && cost.additions < f.relayAdditions) return {static_cast<int>(poses), 1, points};

    const std::ptrdiff_t wanted = f.tilesPerThread * used;
    std::ptrdiff_t chunk = points;
    if (groups < wanted) {
        const std::ptrdiff_t chunks = (wanted + groups - 1) / groups;
        std::ptrdiff_t longest = f.tileScratchDoubles / group / blockPoints * blockPoints;
        if (longest < blockPoints) longest = blockPoints;
        chunk = roundUp((points + chunks - 1) / chunks, blockPoints);
        if (chunk < f.shortestChunk) chunk = f.shortestChunk;
        if (chunk > longest) chunk = longest;
        if (chunk > points) chunk = points;
    }
    const std::ptrdiff_t tiles = groups * ((points + chunk - 1) / chunk);
    if (tiles < used) used = tiles;
    return {static_cast<int>(used), group, chunk};
}
