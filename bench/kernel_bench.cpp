// Nanoseconds per point of both kernels on every path (on one thread), of
// the plain scalar loops, and of the two floors (memory traffic, the
// in-order sum), all in one run so that they can be compared as ratios.
// Arguments: the point count. Beside them, the bound that each kernel's
// arithmetic sets on the core's pipes (see arithmeticBound below), written
// into the output's context.
//
// The threads/ benchmarks run the fastest path (or BENCH_THREADS_PATH's) on
// 1, 2, 3, 4, 8 and all threads and as the host calls it (the thresholds and
// the default count), over a sweep of point counts, beside the sum floor at
// the same counts; they are meant for a run that is not pinned to one core
// (run-benchmarks.sh).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/baselines.h"
#include "common/worker_pool.h"
#include "corbisk/placement_distances.h"
#include "skelvane/line_distances.h"
#include "skelvane/projection.h"
#include "tests/support/kernel_calls.h"

namespace {

// Points in a 2 m cube and slightly different rigid-looking poses, so that
// every distance is ordinary (no NaN, no infinity).
struct Workload {
    std::vector<double> points;
    std::vector<double> distances;
};

const Workload& workload(int n) {
    static std::map<int, Workload> cache;
    auto found = cache.find(n);
    if (found != cache.end()) return found->second;
    Workload& w = cache[n];
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
    w.points.resize(3 * static_cast<size_t>(n));
    for (double& v : w.points) v = coordinate(rng);
    w.distances.assign(static_cast<size_t>(n), 0.0);  // touched before timing
    return w;
}

const double poseA[16] = {0.99, 0.1, -0.05, 0, -0.1, 0.99, 0.02, 0, 0.05, -0.02, 0.99, 0,
                          0.1, -0.2, 0.3, 1};
const double poseB[16] = {0.98, 0.12, -0.04, 0, -0.12, 0.98, 0.03, 0, 0.04, -0.03, 0.98, 0,
                          0.12, -0.18, 0.33, 1};
const double planePose[16] = {1, 0, 0.1, 0, 0, 1, 0.05, 0, 0, 0, 1, 0, 0, 0, -5, 1};
const Point3 source{0.2, -0.1, 20};

void perPoint(benchmark::State& state, int n) {
    state.counters["ns_per_point"] = benchmark::Counter(
        static_cast<double>(n) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

double* outputOf(const Workload& w) { return const_cast<double*>(w.distances.data()); }

// A threaded benchmark starts from a pool of its own size, warmed by one
// call: workers left by a larger count would otherwise be woken by each
// call and spin beside it.
template <class Call>
void startWorkersFor(int threads, const Call& call) {
    if (threads == 1) return;
    stopPointWorkers();
    double mean = call();
    benchmark::DoNotOptimize(mean);
}

// The same 3N doubles read as N-by-3 columns (MATLAB's layout, NumPy's
// Fortran order) or as interleaved rows (NumPy's C order).
enum class Layout { columns, rows };

PointCoordinates pointsIn(Layout layout, int n, const double* data) {
    return layout == Layout::rows ? coordinatesOfRows(n, data) : coordinatesOf(PointSet{n, data});
}

// On `path` with `threads` threads, or as the host calls it (threads 0: by
// size and the default count).
CallRoad roadOf(KernelPath path, int threads) {
    return threads == 0 ? roadOn(path) : roadWith(path, {threads, 0});
}

// A kernel on `path` with `threads` threads, or as the host calls it
// (threads 0: by size and the default count), with or without distances.
void placementBench(benchmark::State& state, KernelPath path, int threads, bool meanOnly,
                    Layout layout) {
    if (!kernelPathAvailable(path)) return state.SkipWithError("path not available on this CPU");
    const int n = static_cast<int>(state.range(0));
    const Workload& w = workload(n);
    double* out = meanOnly ? nullptr : outputOf(w);
    const PointCoordinates points = pointsIn(layout, n, w.points.data());
    const CallRoad road = roadOf(path, threads);
    auto call = [&] { return placementMean(road, points, PoseMatrix{poseA}, PoseMatrix{poseB}, out); };
    startWorkersFor(threads, call);
    for (auto _ : state) {
        double mean = call();
        benchmark::DoNotOptimize(mean);
        benchmark::ClobberMemory();
    }
    perPoint(state, n);
}

void lineBench(benchmark::State& state, KernelPath path, int threads, bool meanOnly, Layout layout) {
    if (!kernelPathAvailable(path)) return state.SkipWithError("path not available on this CPU");
    const int n = static_cast<int>(state.range(0));
    const Workload& w = workload(n);
    const PlaneRows plane = planeFromPose(PoseMatrix{planePose});
    double* out = meanOnly ? nullptr : outputOf(w);
    const PointCoordinates points = pointsIn(layout, n, w.points.data());
    const CallRoad road = roadOf(path, threads);
    auto call = [&] { return lineMean(road, points, PoseMatrix{poseA}, PoseMatrix{poseB}, plane, source, out); };
    startWorkersFor(threads, call);
    for (auto _ : state) {
        double mean = call();
        benchmark::DoNotOptimize(mean);
        benchmark::ClobberMemory();
    }
    perPoint(state, n);
}

void placementBaseline(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Workload& w = workload(n);
    for (auto _ : state) {
        double mean = baselinePlacementDistances(n, w.points.data(), poseA, poseB, outputOf(w));
        benchmark::DoNotOptimize(mean);
        benchmark::ClobberMemory();
    }
    perPoint(state, n);
}

void lineBaseline(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Workload& w = workload(n);
    const PlaneRows plane = planeFromPose(PoseMatrix{planePose});
    for (auto _ : state) {
        double mean = baselineLineDistances(n, w.points.data(), poseA, poseB, plane.xs, plane.ys,
                                            plane.zs, source.x, source.y, source.z, outputOf(w));
        benchmark::DoNotOptimize(mean);
        benchmark::ClobberMemory();
    }
    perPoint(state, n);
}

void memoryFloorBench(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Workload& w = workload(n);
    for (auto _ : state) {
        memoryFloor(n, w.points.data(), outputOf(w));
        benchmark::ClobberMemory();
    }
    perPoint(state, n);
}

// The clock: an addition's latency per step.
void addChainBench(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        double sum = addChain(n, 1e-9);
        benchmark::DoNotOptimize(sum);
    }
    perPoint(state, n);
}

// What the arithmetic of one point needs of the core, and the fewest cycles
// per point that allows on the AVX2 and AVX-512 paths.
//
// Operations per point, as the formulas fix them (each one vector operation
// for a whole vector of points), and the mean's one scalar addition:
// - corbisk: two placements of 9 multiplications and 9 additions each, 3
//   subtractions for the difference, 3 multiplications and 2 additions for
//   its squared length, one square root: 21 multiplications, 23 additions
//   and subtractions, 1 square root.
// - skelvane: the two placements (18 and 18), e = a - S (3 additions), the
//   three 3-by-3 determinants of the denominator (18 multiplications, 15
//   additions) and their sum (2), t (1 division), q (3 and 3), d and w (6
//   additions), the two dot products (6 and 4), k (1 division), v (3 and 3)
//   and its squared length (3 and 2), one square root: 51 multiplications,
//   56 additions and subtractions, 2 divisions, 1 square root. (The two sign
//   flips are bitwise operations that any pipe takes.)
// Loads per point: the per-call constants (pose rows, the plane's products,
// the source) that do not fit in the registers are read from memory by the
// operations themselves, besides the point's three coordinates, a staged
// kernel's partial results and the distances read back for the sum. Counted
// in the loops GCC 12 compiles: on AVX2 (16 registers) 26 loads per vector
// of 4 points for corbisk and 54 + 14 for skelvane's two steps; on AVX-512
// (32 registers) 13 and 35 + 10 per vector of 8 points.
//
// The core: AMD Zen 2 (this project's benchmark machine; Zen 3 and Zen 4
// have the same pipes). Per cycle two 256-bit additions (pipes FP2 and FP3),
// two 256-bit multiplications (FP0 and FP1) and two loads; Zen 4 runs a
// 512-bit operation on a 256-bit pipe for two cycles, so the AVX-512 path
// needs the same pipe cycles per point, and one load per vector of 8. The
// divider is a unit of its own: one vdivpd ymm every 5 cycles (latency 13;
// published for Zen 2, and 5.0 measured here) and one vsqrtpd ymm every 8.4
// (latency 20; measured here, where the xmm form takes as long).
//
// cycles per point = the largest of
//   additions: (additions / 4 + 1) / 2 pipes
//   multiplications: multiplications / 4 / 2 pipes
//   divider: (5 divisions + 8.4 square roots) / 4
//   loads: loads per point / 2
// converted to nanoseconds with the measured clock (floor/add_chain, at 3
// cycles per addition). The in-order sum alone is 3 cycles per point.
struct Arithmetic {
    const char* kernel;
    double additions, multiplications, divisions, squareRoots;
    double loadsPerPointAvx2, loadsPerPointAvx512;
};

const Arithmetic arithmetic[] = {
    {"corbisk", 23, 21, 0, 1, 26.0 / 4, 13.0 / 8},
    {"skelvane", 56, 51, 2, 1, (54.0 + 14.0) / 4, (35.0 + 10.0) / 8},
};

constexpr double addLatencyCycles = 3;

double arithmeticBound(const Arithmetic& k, double loadsPerPoint, const char** limit) {
    const struct {
        const char* name;
        double cycles;
    } pipes[] = {
        {"additions", (k.additions / 4 + 1) / 2},
        {"multiplications", k.multiplications / 4 / 2},
        {"divider", (5 * k.divisions + 8.4 * k.squareRoots) / 4},
        {"loads", loadsPerPoint / 2},
    };
    const auto* bound = std::max_element(std::begin(pipes), std::end(pipes),
                                         [](const auto& a, const auto& b) { return a.cycles < b.cycles; });
    *limit = bound->name;
    return bound->cycles;
}

void reportArithmeticBounds() {
    benchmark::AddCustomContext("add_latency_cycles", std::to_string(addLatencyCycles));
    for (const Arithmetic& k : arithmetic) {
        const bool avx512 = bestKernelPath() == KernelPath::avx512;
        const char* limit = nullptr;
        const double cycles =
            arithmeticBound(k, avx512 ? k.loadsPerPointAvx512 : k.loadsPerPointAvx2, &limit);
        char text[64];
        std::snprintf(text, sizeof text, "%.3f", cycles);
        benchmark::AddCustomContext(std::string("bound_cycles_") + k.kernel, text);
        benchmark::AddCustomContext(std::string("bound_by_") + k.kernel, limit);
    }
}

void sumFloorBench(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Workload& w = workload(n);
    for (auto _ : state) {
        double mean = sumFloor(n, w.points.data());
        benchmark::DoNotOptimize(mean);
    }
    perPoint(state, n);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(100000)->Arg(10000000)->Unit(benchmark::kMicrosecond);
}

// The fastest repetition too: on a shared machine the other processes slow
// some repetitions of the threaded calls far more than others.
benchmark::internal::Benchmark* withFastest(benchmark::internal::Benchmark* b) {
    return b->UseRealTime()->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    });
}

void threadSweep(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 3000, 10000, 30000, 100000, 300000, 1000000, 10000000}) b->Arg(n);
    withFastest(b->Unit(benchmark::kMicrosecond));
}

// All threads: the CPUs this process may run on (the default count before
// the kernels' caps).
int allThreads() { return threadsForCall({0, 64, 1}, {0}); }

// The path of the threads/ benchmarks: the fastest, or the one that
// BENCH_THREADS_PATH names (avx2, say), to see the thresholds and counts
// that a slower path gets on this CPU.
KernelPath threadsPath() {
    const char* name = std::getenv("BENCH_THREADS_PATH");
    if (name && *name) {
        for (KernelPath path : allKernelPaths)
            if (std::string(kernelPathName(path)) == name && kernelPathAvailable(path)) return path;
        std::fprintf(stderr, "BENCH_THREADS_PATH=%s: no such path on this CPU\n", name);
        std::exit(2);
    }
    return bestKernelPath();
}

void registerThreaded() {
    const KernelPath best = threadsPath();
    const int all = allThreads();
    benchmark::AddCustomContext("all_threads", std::to_string(all));
    benchmark::AddCustomContext("fastest_path", kernelPathName(bestKernelPath()));
    benchmark::AddCustomContext("threads_path", kernelPathName(best));
    // The counts below all, then all: more threads than CPUs would only
    // measure the system taking them away.
    std::vector<int> counts;
    for (int threads : {1, 2, 3, 4, 8})
        if (threads < all) counts.push_back(threads);
    counts.push_back(all);
    counts.push_back(0);
    for (int threads : counts) {
        const std::string count = threads == 0 ? "default" : threads == all && all > 1 ? "all" : std::to_string(threads);
        threadSweep(benchmark::RegisterBenchmark(("threads/corbisk/" + count).c_str(), placementBench, best, threads, false, Layout::columns));
        threadSweep(benchmark::RegisterBenchmark(("threads/skelvane/" + count).c_str(), lineBench, best, threads, false, Layout::columns));
    }
    threadSweep(benchmark::RegisterBenchmark("threads/corbisk_mean_only/default", placementBench, best, 0, true, Layout::columns));
    threadSweep(benchmark::RegisterBenchmark("threads/skelvane_mean_only/default", lineBench, best, 0, true, Layout::columns));
    threadSweep(benchmark::RegisterBenchmark("threads/floor/sum", sumFloorBench));
}

// ---------------------------------------------------------------- stacks
//
// One stacked call of K poses against the loop of K one-pose calls, mean
// only, in ns per pose and point: on one core for every path (stacks/,
// stack_loop/; pinned, a call finds one CPU and uses one thread), and as a
// host calls them, with the default threads, on every core this process may
// use (threads/stacks/, threads/stack_loop/). A stack is A (pose A a stack,
// pose B one matrix for every k), B (the other way round) or both.

enum class Stacked { a, b, both };

const char* stackedName(Stacked stacked) {
    return stacked == Stacked::a ? "a" : stacked == Stacked::b ? "b" : "both";
}

// K poses near `base`: pose k moved by a k-dependent few millimetres, so
// that every pose is measured (no two alike) and every distance is ordinary.
const std::vector<double>& stackNear(const double* base, int poses) {
    static std::map<std::pair<const double*, int>, std::vector<double>> cache;
    std::vector<double>& stack = cache[{base, poses}];
    if (stack.empty()) {
        for (int k = 0; k < poses; ++k) {
            stack.insert(stack.end(), base, base + 16);
            for (int r = 0; r < 3; ++r) stack[16 * k + 12 + r] += 1e-3 * ((k * (r + 3)) % 17);
        }
    }
    return stack;
}

struct StackCall {
    PoseStack a, b;
};

StackCall stackCallOf(Stacked stacked, int poses) {
    const PoseStack a = stacked == Stacked::b ? PoseStack{poseA, 0} : PoseStack{stackNear(poseA, poses).data(), 16};
    const PoseStack b = stacked == Stacked::a ? PoseStack{poseB, 0} : PoseStack{stackNear(poseB, poses).data(), 16};
    return {a, b};
}

// A benchmark's stack of state.range(0) poses on its state.range(1) points,
// with the plane pose and room for the means.
struct StackScene {
    int poses, n;
    StackCall call;
    PointSet points;
    PlaneRows plane;
    std::vector<double> means;
};

StackScene stackSceneOf(const benchmark::State& state, Stacked stacked) {
    const int poses = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    return {poses, n, stackCallOf(stacked, poses), PointSet{n, workload(n).points.data()},
            planeFromPose(PoseMatrix{planePose}), std::vector<double>(static_cast<size_t>(poses))};
}

void perPoseAndPoint(benchmark::State& state, double posePoints) {
    state.counters["ns_per_pose_point"] = benchmark::Counter(
        posePoints * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// `host`: as a host calls it (by size, the default thread count); else on
// `path` with one thread.
void stackBench(benchmark::State& state, bool line, Stacked stacked, KernelPath path, bool host, bool meanOnly) {
    if (!kernelPathAvailable(path)) return state.SkipWithError("path not available on this CPU");
    StackScene scene = stackSceneOf(state, stacked);
    const int poses = scene.poses, n = scene.n;
    const StackCall& call = scene.call;
    const PointSet& points = scene.points;
    const PlaneRows& plane = scene.plane;
    std::vector<double>& means = scene.means;
    std::vector<double> distances(meanOnly ? 0 : static_cast<size_t>(poses) * n, 0.0);
    double* out = meanOnly ? nullptr : distances.data();
    const PoseCall stack{coordinatesOf(points), call.a, call.b, poses, means.data(), out};
    const CallRoad road = host ? hostRoad({0}) : roadWith(path, {1, 0});
    for (auto _ : state) {
        if (line) {
            lineDistances(stack, plane, source, road);
        } else {
            placementDistances(stack, road);
        }
        benchmark::DoNotOptimize(means.data());
        benchmark::ClobberMemory();
    }
    perPoseAndPoint(state, static_cast<double>(poses) * n);
}

// With fewer poses than threads, the two ways a stack could use them, as a
// host calls them: each pose in turn shared out by chunks on its threads
// (`chunks`, a loop of one-pose calls, one in-order sum after another), or
// the stack's tiles (`tiles`, the sums of the poses side by side).
void stackModeBench(benchmark::State& state, bool line, bool byChunks) {
    StackScene scene = stackSceneOf(state, Stacked::a);
    const int poses = scene.poses, n = scene.n;
    const StackCall& call = scene.call;
    const PointSet& points = scene.points;
    const PlaneRows& plane = scene.plane;
    std::vector<double>& means = scene.means;
    const PointCoordinates columns = coordinatesOf(points);
    const PoseCall stack{columns, call.a, call.b, poses, means.data(), nullptr};
    for (auto _ : state) {
        if (byChunks) {
            for (int k = 0; k < poses; ++k)
                means[k] = line ? lineMean(hostRoad({0}), columns, poseAt(call.a, k), poseAt(call.b, k), plane,
                                           source, nullptr)
                                : placementMean(hostRoad({0}), columns, poseAt(call.a, k), poseAt(call.b, k), nullptr);
        } else if (line) {
            lineDistances(stack, plane, source, hostRoad({0}));
        } else {
            placementDistances(stack, hostRoad({0}));
        }
        benchmark::DoNotOptimize(means.data());
        benchmark::ClobberMemory();
    }
    perPoseAndPoint(state, static_cast<double>(poses) * n);
}

// The same means by K one-pose calls (the loop costs K one-pose calls
// whatever the stack, so it is timed with both stacked).
void stackLoopBench(benchmark::State& state, bool line, KernelPath path, bool host) {
    if (!kernelPathAvailable(path)) return state.SkipWithError("path not available on this CPU");
    StackScene scene = stackSceneOf(state, Stacked::both);
    const int poses = scene.poses, n = scene.n;
    const StackCall& call = scene.call;
    const PointSet& points = scene.points;
    const PlaneRows& plane = scene.plane;
    std::vector<double>& means = scene.means;
    const PointCoordinates columns = coordinatesOf(points);
    const CallRoad road = host ? hostRoad({0}) : roadWith(path, {1, 0});
    for (auto _ : state) {
        for (int k = 0; k < poses; ++k) {
            const PoseMatrix a = poseAt(call.a, k), b = poseAt(call.b, k);
            means[k] = line ? lineMean(road, columns, a, b, plane, source, nullptr)
                            : placementMean(road, columns, a, b, nullptr);
        }
        benchmark::DoNotOptimize(means.data());
        benchmark::ClobberMemory();
    }
    perPoseAndPoint(state, static_cast<double>(poses) * n);
}

// K in {1, 8, 64, 1000}, N in {1e3, 1e5, 1e6} (`all`), or K = 64, N = 1e5
// and K = 1000 at the largest N; on one core without 1e9 poses and points
// (half a second a call), which the threaded runs keep. The loop of K
// one-pose calls costs K one-pose calls, the same per pose and point at
// every K: it is timed at K = 8 and 64.
void stackSweep(benchmark::internal::Benchmark* b, bool oneCore, bool all) {
    for (int poses : {1, 8, 64, 1000})
        for (int n : {1000, 100000, 1000000}) {
            const bool largest = poses == 1000 && n == (oneCore ? 100000 : 1000000);
            if ((all || (poses == 64 && n == 100000) || largest) && (!oneCore || static_cast<double>(poses) * n <= 1e8))
                b->Args({poses, n});
        }
    b->Unit(benchmark::kMillisecond);
    if (!oneCore) withFastest(b);
}

void loopSweep(benchmark::internal::Benchmark* b, bool oneCore) {
    for (int poses : {8, 64})
        for (int n : {1000, 100000, 1000000}) b->Args({poses, n});
    b->Unit(benchmark::kMillisecond);
    if (!oneCore) withFastest(b);
}

// What one pose and point of a stack needs of the core, and the fewest
// cycles that allows, per kernel, stack and path: the bound that
// stack_ratios.m sets beside the figures.
//
// Operations per pose and point (each one vector operation for a vector of
// points), with those of a pose that serves every k made once a point (so
// once for all K poses), and the sum's one scalar addition:
// - corbisk, each placement 9 multiplications and 9 additions; per pose
//   the difference (3), its squared length (3 and 2) and a square root.
//   Both stacked: 21 multiplications, 23 additions, 1 square root a pose;
//   one shared: 12, 14 and 1 a pose, and 9 and 9 once.
// - skelvane, pose A's side: its placement (9 and 9) and the projection of
//   it (e: 3 additions; three determinants 18 and 15; their sum 2; t: 1
//   division; q: 3 and 3), 30 multiplications, 32 additions, 1 division;
//   pose B's side: its placement, 9 and 9; per pose d and w (6 additions),
//   the two dot products (6 and 4), k (1 division), v (3 and 3), its
//   squared length (3 and 2), 1 square root. Both stacked: 51, 56, 2
//   divisions, 1 square root a pose; B stacked (A shared): 21, 24, 1, 1 a
//   pose and 30, 32, 1 once; A stacked (B shared): 42, 47, 2, 1 a pose and
//   9 and 9 once.
//
// The core: AMD Zen 5 (family 26), measured on this machine with chains of
// independent instructions: two additions and two multiplications a cycle
// at every width up to 512 bits (scalar additions share the adders), and
// one divider for divisions and square roots, a division every 4 cycles and
// a square root every 8 at every width (xmm, ymm and zmm alike), an
// addition's latency 2 cycles. Loads (about 2 a cycle) and stores are not
// counted: the bound is the arithmetic's.
//
// The sums (a full group's, in one vector: see addColumns in point_loop.h)
// take per vector of lanes poses and points one vector addition and the
// shuffles that turn the tile, counted on the adders too: AVX-512 16
// 128-bit-lane shuffles per 8 vectors (the 8 in-lane unpacks run beside the
// arithmetic), AVX2 4 per 4, SSE2 and NEON 2 per 2; the scalar path one
// addition per pose and point.
//
// cycles per pose and point = the largest of
//   additions: ((additions + sum slots) / lanes) / 2 adders
//   multiplications: multiplications / lanes / 2
//   divider: (4 divisions + 8 square roots) / lanes
// each with the shared side's operations divided by K added.
struct StackArithmetic {
    double additions, multiplications, divisions, squareRoots;
};

struct StackModel {
    const char* kernel;
    Stacked stacked;
    StackArithmetic perPose, shared;
};

const StackModel stackModels[] = {
    {"corbisk", Stacked::both, {23, 21, 0, 1}, {0, 0, 0, 0}},
    {"corbisk", Stacked::a, {14, 12, 0, 1}, {9, 9, 0, 0}},
    {"corbisk", Stacked::b, {14, 12, 0, 1}, {9, 9, 0, 0}},
    {"skelvane", Stacked::both, {56, 51, 2, 1}, {0, 0, 0, 0}},
    {"skelvane", Stacked::a, {47, 42, 2, 1}, {9, 9, 0, 0}},
    {"skelvane", Stacked::b, {24, 21, 1, 1}, {32, 30, 1, 0}},
};

constexpr double zen5AddLatencyCycles = 2;

// The adders' slots of a vector of sums (lanes poses and points).
double sumSlots(double lanes) {
    if (lanes >= 8) return 1 + 16.0 / 8;
    if (lanes >= 2) return 1 + 1;
    return 1;
}

double stackBoundCycles(const StackModel& m, double lanes, double poses, const char** limit) {
    auto at = [&](double perPose, double shared) { return (perPose + shared / poses) / lanes; };
    const struct {
        const char* name;
        double cycles;
    } pipes[] = {
        {"additions", (at(m.perPose.additions, m.shared.additions) + sumSlots(lanes) / lanes) / 2},
        {"multiplications", at(m.perPose.multiplications, m.shared.multiplications) / 2},
        {"divider", 4 * at(m.perPose.divisions, m.shared.divisions) + 8 * at(m.perPose.squareRoots, m.shared.squareRoots)},
    };
    const auto* bound = std::max_element(std::begin(pipes), std::end(pipes),
                                         [](const auto& x, const auto& y) { return x.cycles < y.cycles; });
    *limit = bound->name;
    return bound->cycles;
}

double lanesOf(KernelPath path) {
    switch (path) {
        case KernelPath::avx512: return 8;
        case KernelPath::avx2: return 4;
        case KernelPath::sse2:
        case KernelPath::neon: return 2;
        case KernelPath::scalar: return 1;
    }
    return 1;
}

void reportStackBounds() {
    benchmark::AddCustomContext("stack_add_latency_cycles", std::to_string(zen5AddLatencyCycles));
    for (const StackModel& m : stackModels)
        for (KernelPath path : allKernelPaths) {
            if (!kernelPathAvailable(path)) continue;
            for (int poses : {1, 8, 64, 1000}) {
                const char* limit = "";
                const double cycles = stackBoundCycles(m, lanesOf(path), poses, &limit);
                char text[64];
                std::snprintf(text, sizeof text, "%.3f %s", cycles, limit);
                benchmark::AddCustomContext(std::string("stack_bound_") + m.kernel + "_" + stackedName(m.stacked) +
                                                "_" + kernelPathName(path) + "_" + std::to_string(poses),
                                            text);
            }
        }
}

void registerStacks() {
    const KernelPath best = bestKernelPath();
    for (bool line : {false, true}) {
        const std::string kernel = line ? "skelvane" : "corbisk";
        for (Stacked stacked : {Stacked::a, Stacked::b, Stacked::both}) {
            const std::string name = kernel + "/" + stackedName(stacked);
            const bool all = stacked == Stacked::a;
            stackSweep(benchmark::RegisterBenchmark(("stacks/" + name + "/best").c_str(), stackBench, line,
                                                    stacked, best, false, true),
                       true, all);
            stackSweep(benchmark::RegisterBenchmark(("threads/stacks/" + name + "/host").c_str(), stackBench, line,
                                                    stacked, best, true, true),
                       false, all);
            // The other paths at one size, beside their bounds.
            if (stacked != Stacked::b)
                for (KernelPath path : allKernelPaths)
                    if (path != best)
                        benchmark::RegisterBenchmark(("stacks/" + name + "/" + kernelPathName(path)).c_str(),
                                                     stackBench, line, stacked, path, false, true)
                            ->Args({64, 100000})
                            ->Unit(benchmark::kMillisecond);
        }
        // With the distances: N * K doubles written.
        benchmark::RegisterBenchmark(("stacks/" + kernel + "_distances/a/best").c_str(), stackBench, line,
                                     Stacked::a, best, false, false)
            ->Args({64, 100000})
            ->Unit(benchmark::kMillisecond);
        loopSweep(benchmark::RegisterBenchmark(("stack_loop/" + kernel + "/best").c_str(), stackLoopBench, line,
                                               best, false),
                  true);
        loopSweep(benchmark::RegisterBenchmark(("threads/stack_loop/" + kernel + "/host").c_str(), stackLoopBench,
                                               line, best, true),
                  false);
        for (bool byChunks : {true, false}) {
            auto* b = benchmark::RegisterBenchmark(
                ("threads/stack_modes/" + kernel + (byChunks ? "/chunks" : "/tiles")).c_str(), stackModeBench, line,
                byChunks);
            for (int poses : {2, 3, 4})
                for (int n : {100000, 1000000}) b->Args({poses, n});
            withFastest(b->Unit(benchmark::kMillisecond));
        }
    }
    reportStackBounds();
}

int registerAll() {
    for (KernelPath path : allKernelPaths) {
        const std::string name = kernelPathName(path);
        sizes(benchmark::RegisterBenchmark(("corbisk/" + name).c_str(), placementBench, path, 1, false,
                                           Layout::columns));
        sizes(benchmark::RegisterBenchmark(("skelvane/" + name).c_str(), lineBench, path, 1, false,
                                           Layout::columns));
        sizes(benchmark::RegisterBenchmark(("corbisk_rows/" + name).c_str(), placementBench, path, 1,
                                           false, Layout::rows));
        sizes(benchmark::RegisterBenchmark(("skelvane_rows/" + name).c_str(), lineBench, path, 1, false,
                                           Layout::rows));
    }
    const KernelPath best = bestKernelPath();
    sizes(benchmark::RegisterBenchmark("corbisk_mean_only/best", placementBench, best, 1, true,
                                       Layout::columns));
    sizes(benchmark::RegisterBenchmark("skelvane_mean_only/best", lineBench, best, 1, true,
                                       Layout::columns));
    sizes(benchmark::RegisterBenchmark("corbisk/baseline_O2", placementBaseline));
    sizes(benchmark::RegisterBenchmark("skelvane/baseline_O2", lineBaseline));
    sizes(benchmark::RegisterBenchmark("floor/memory", memoryFloorBench));
    sizes(benchmark::RegisterBenchmark("floor/sum", sumFloorBench));
    sizes(benchmark::RegisterBenchmark("floor/add_chain", addChainBench));
    reportArithmeticBounds();
    registerThreaded();
    registerStacks();
    return 0;
}

const int registered = registerAll();

}  // namespace

BENCHMARK_MAIN();
