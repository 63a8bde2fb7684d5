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

int threadsForCall(ThreadingLimits limits, ThreadRequest request) {
    const int cpus = osCpusAvailable();
    const int allowed = cpus < maximumPoolThreads ? cpus : maximumPoolThreads;
    if (request.threads >= 1) return request.threads < allowed ? request.threads : allowed;
    if (cpus < limits.minimumCpus) return 1;
    return allowed < limits.defaultThreads ? allowed : limits.defaultThreads;
}

ThreadPlan stackTilingFor(std::ptrdiff_t points, std::ptrdiff_t poses, int threads, const KernelFigures& figures) {
    constexpr TilingFigures f = tilingFigures;
    const std::ptrdiff_t blockPoints = figures.stackBlockPoints > 0 ? figures.stackBlockPoints : 1;
    const std::ptrdiff_t lanes = figures.sumLanes > 0 ? figures.sumLanes : 1;
    auto roundUp = [](std::ptrdiff_t value, std::ptrdiff_t unit) { return (value + unit - 1) / unit * unit; };
    std::ptrdiff_t group = roundUp(f.groupPoses, lanes);
    if ((poses + group - 1) / group > maximumTileGroups)
        group = roundUp((poses + maximumTileGroups - 1) / maximumTileGroups, lanes);
    if (group > poses) group = poses;
    if (group < 1) group = 1;
    const std::ptrdiff_t groups = (poses + group - 1) / group;

    std::ptrdiff_t used = threads;
    if (used <= 1 || points < 1) return {1, points, poses};
    if (poses <= used && figures.cost.additions < f.relayAdditions) return {static_cast<int>(poses), points, 1};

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
    return {static_cast<int>(used), chunk, group};
}

ThreadPlan planCall(std::ptrdiff_t points, std::ptrdiff_t poses, const KernelFigures& figures,
                    ThreadRequest request, ThreadPlan forced) {
    if (poses < 2) {
        if (forced.threads >= 1) return {forced.threads, forced.chunkPoints};
        const ThreadingLimits limits = threadingLimitsFor(figures.cost);
        if (points < limits.minimumPoints) return {1, 0};
        return {threadsForCall(limits, request), 0};
    }
    if (forced.threads >= 1) {
        ThreadPlan plan = stackTilingFor(points, poses, forced.threads, figures);
        if (forced.threads > 1) plan.threads = forced.threads;
        if (forced.groupPoses > 0) plan.groupPoses = forced.groupPoses;
        if (forced.chunkPoints > 0) plan.chunkPoints = forced.chunkPoints;
        return plan;
    }
    const ThreadingLimits limits = threadingLimitsFor(figures.cost);
    const int threads =
        points * poses < limits.minimumPoints ? 1 : threadsForCall({limits.minimumPoints, maximumPoolThreads, 2}, request);
    return stackTilingFor(points, poses, threads, figures);
}
