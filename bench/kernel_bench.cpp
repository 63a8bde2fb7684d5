// Nanoseconds per point of both kernels on every path, of the plain scalar
// loops, and of the two floors (memory traffic, the in-order sum), all in one
// run so that they can be compared as ratios. Arguments: the point count.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/baselines.h"
#include "corbisk/placement_distances.h"
#include "skelvane/line_distances.h"
#include "skelvane/projection.h"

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

void placementOnPath(benchmark::State& state, KernelPath path, bool meanOnly) {
    if (!kernelPathAvailable(path)) return state.SkipWithError("path not available on this CPU");
    const int n = static_cast<int>(state.range(0));
    const Workload& w = workload(n);
    double* out = meanOnly ? nullptr : outputOf(w);
    for (auto _ : state) {
        double mean = placementDistancesOn(path, PointSet{n, w.points.data()}, PoseMatrix{poseA},
                                           PoseMatrix{poseB}, out);
        benchmark::DoNotOptimize(mean);
        benchmark::ClobberMemory();
    }
    perPoint(state, n);
}

void lineOnPath(benchmark::State& state, KernelPath path, bool meanOnly) {
    if (!kernelPathAvailable(path)) return state.SkipWithError("path not available on this CPU");
    const int n = static_cast<int>(state.range(0));
    const Workload& w = workload(n);
    const PlaneRows plane = planeFromPose(PoseMatrix{planePose});
    double* out = meanOnly ? nullptr : outputOf(w);
    for (auto _ : state) {
        double mean = lineDistancesOn(path, PointSet{n, w.points.data()}, PoseMatrix{poseA},
                                      PoseMatrix{poseB}, plane, source, out);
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

int registerAll() {
    for (KernelPath path : allKernelPaths) {
        const std::string name = kernelPathName(path);
        sizes(benchmark::RegisterBenchmark(("corbisk/" + name).c_str(), placementOnPath, path, false));
        sizes(benchmark::RegisterBenchmark(("skelvane/" + name).c_str(), lineOnPath, path, false));
    }
    const KernelPath best = bestKernelPath();
    sizes(benchmark::RegisterBenchmark("corbisk_mean_only/best", placementOnPath, best, true));
    sizes(benchmark::RegisterBenchmark("skelvane_mean_only/best", lineOnPath, best, true));
    sizes(benchmark::RegisterBenchmark("corbisk/baseline_O2", placementBaseline));
    sizes(benchmark::RegisterBenchmark("skelvane/baseline_O2", lineBaseline));
    sizes(benchmark::RegisterBenchmark("floor/memory", memoryFloorBench));
    sizes(benchmark::RegisterBenchmark("floor/sum", sumFloorBench));
    return 0;
}

const int registered = registerAll();

}  // namespace

BENCHMARK_MAIN();
