// The stacked calls on every core against one thread and against their
// floor, as one table for N in {1e4, 1e5, 1e6} and K in {8, 16, 64, 256,
// 1024}, mean only, A a stack and B one matrix:
//   stack_table [repetitions [smoke]]   (smoke: the first cell alone)
// Each cell times the one-thread call (the test seam, one thread) and the
// call as a host makes it (by size, the default thread count) in turn, then
// the host's call back to back, and prints medians in ns per pose and point.
// In turn, each default call finds the workers parked after the one-thread
// call, and pays for waking them; back to back, it finds them awake. The
// floor of a cell is the larger of the one-thread time over the capacity
// and N in-order additions (each
// pose's sum runs over its N points in order). The capacity is measured in
// the same run: one-thread stacked calls (K = 64, N = 1e5) on every CPU the
// process may use at once, threads of this process, against one such call
// alone, as the work they do together.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "bench/baselines.h"
#include "common/os_threads.h"
#include "common/worker_pool.h"
#include "corbisk/placement_distances.h"
#include "skelvane/line_distances.h"
#include "skelvane/projection.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

struct Scene {
    std::vector<double> points;  // N-by-3, columns
    std::vector<double> poses;   // K poses near the identity
    std::vector<double> b, plane;
    Point3 source;
};

std::vector<double> poseNear(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> small(-0.2, 0.2);
    std::vector<double> pose(16, 0.0);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r) pose[4 * c + r] = (r == c ? 1.0 : 0.0) + small(rng);
    pose[15] = 1.0;
    return pose;
}

Scene sceneOf(int n, int poses) {
    std::mt19937_64 rng(20270103);
    std::uniform_real_distribution<double> coordinate(-2.0, 2.0);
    Scene s;
    s.points.resize(3 * static_cast<size_t>(n));
    for (double& v : s.points) v = coordinate(rng);
    for (int k = 0; k < poses; ++k) {
        const std::vector<double> pose = poseNear(rng);
        s.poses.insert(s.poses.end(), pose.begin(), pose.end());
    }
    s.b = poseNear(rng);
    // The plane z = 3 and a source above the points.
    s.plane = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 3, 1};
    s.source = {0.1, 0.2, 9.0};
    return s;
}

// One stacked call, mean only: one thread (the seam) or as a host calls it.
void stackedCall(bool line, const Scene& s, int n, int poses, double* means, bool oneThread) {
    const PoseCall call{coordinatesOf(PointSet{n, s.points.data()}), {s.poses.data(), 16}, {s.b.data(), 0}, poses,
                        means, nullptr};
    const CallRoad road = oneThread ? roadWith(bestKernelPath(), {1, 0}) : hostRoad({0});
    if (line) {
        lineDistances(call, planeFromPose(PoseMatrix{s.plane.data()}), s.source, road);
    } else {
        placementDistances(call, road);
    }
}

// How many one-thread calls' work every allowed CPU does at once.
double capacityOf(bool line, int cpus, int repetitions) {
    constexpr int n = 100000, poses = 64;
    const Scene s = sceneOf(n, poses);
    std::vector<double> alone;
    std::vector<double> means(poses);
    stackedCall(line, s, n, poses, means.data(), true);
    for (int r = 0; r < repetitions; ++r) {
        const Clock::time_point start = Clock::now();
        stackedCall(line, s, n, poses, means.data(), true);
        alone.push_back(secondsSince(start));
    }
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < cpus; ++t)
        threads.emplace_back([&] {
            std::vector<double> own(poses);
            ready.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            for (int r = 0; r < repetitions; ++r) stackedCall(line, s, n, poses, own.data(), true);
        });
    while (ready.load() != cpus) std::this_thread::yield();
    const Clock::time_point start = Clock::now();
    go.store(true);
    for (std::thread& t : threads) t.join();
    const double together = secondsSince(start);
    return cpus * repetitions * median(alone) / together;
}

// Nanoseconds of one in-order addition, from the sum of 1e5 doubles.
double additionNanoseconds(int repetitions) {
    constexpr int n = 100000;
    std::vector<double> values(n, 1.0);
    std::vector<double> times;
    volatile double sink = 0;
    for (int r = 0; r < 10 * repetitions; ++r) {
        const Clock::time_point start = Clock::now();
        sink = sink + sumFloor(n, values.data());
        times.push_back(secondsSince(start) * 1e9 / n);
    }
    return median(times);
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const bool smoke = argc > 2;
    const int cpus = osCpusAvailable();
    const double add = additionNanoseconds(repetitions);
    double capacity[2];
    for (int line = 0; line < 2; ++line) capacity[line] = capacityOf(line, cpus, repetitions);
    std::printf("Stacks, mean only, A a stack of K poses: medians of %d, ns per pose and point; %d CPUs allowed.\n",
                repetitions, cpus);
    std::printf("Capacity (one-thread calls, K = 64, N = 1e5, on all %d CPUs at once, against one alone): corbisk "
                "%.1f, skelvane %.1f. One in-order addition: %.3f ns.\n",
                cpus, capacity[0], capacity[1], add);
    std::printf("Floor = max(one thread / capacity, N in-order additions).\n");
    std::printf("Default: each call right after a one-thread call, by when the workers have parked; back to back: "
                "each right after another default call.\n\n");
    std::printf("| N | K | corbisk: one thread | default | default / one | default / floor | back to back | "
                "back to back / floor | skelvane: one thread | default | default / one | default / floor | "
                "back to back | back to back / floor |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (int n : {10000, 100000, 1000000}) {
        for (int poses : {8, 16, 64, 256, 1024}) {
            const Scene s = sceneOf(n, poses);
            std::vector<double> means(poses);
            std::printf("| %d | %d |", n, poses);
            for (int line = 0; line < 2; ++line) {
                auto nanosecondsOf = [&](bool oneThread) {
                    const Clock::time_point start = Clock::now();
                    stackedCall(line, s, n, poses, means.data(), oneThread);
                    return secondsSince(start) * 1e9 / (double(n) * poses);
                };
                std::vector<double> one, host, backToBack;
                stackedCall(line, s, n, poses, means.data(), false);
                for (int r = 0; r < repetitions; ++r)
                    for (bool oneThread : {true, false}) (oneThread ? one : host).push_back(nanosecondsOf(oneThread));
                // The same calls back to back, each finding the workers still
                // awake from the one before, as a loop over stacks does.
                for (int r = 0; r < repetitions; ++r) backToBack.push_back(nanosecondsOf(false));
                const double t1 = median(one), tDefault = median(host), tBackToBack = median(backToBack);
                const double floor = std::max(t1 / capacity[line], add / poses);
                std::printf(" %.3f | %.3f | %.2f | %.2f | %.3f | %.2f |", t1, tDefault, tDefault / t1, tDefault / floor,
                            tBackToBack, tBackToBack / floor);
            }
            std::printf("\n");
            std::fflush(stdout);
            if (smoke) break;
        }
        if (smoke) break;
    }
    stopPointWorkers();
    return 0;
}
