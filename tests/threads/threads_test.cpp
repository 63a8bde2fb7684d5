// Threaded calls against the one-thread loop, bit for bit: every thread
// count and chunk size, lengths around the chunk edges, both kernels, with
// and without distances, both point layouts, every path. Then the pool's own
// life: refused thread starts, stopping between calls, several host threads
// at once, fork(), and the thread count the environment asks for.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/point_jobs.h"
#include "common/worker_pool.h"
#include "corbisk/placement_distances.h"
#include "skelvane/line_distances.h"
#include "tests/support/kernel_calls.h"
#include "tests/kernel/test_support.h"
#include "tests/threads/caller_float_mode.h"

namespace {

using namespace kerneltest;

// The stand-in host's fill: no distance can carry a signalling NaN.
constexpr uint64_t kUnwritten = 0x7ff4dead0000beefULL;

enum class Kernel { placement, line };
enum class Layout { columns, rows };

const char* kernelName(Kernel kernel) { return kernel == Kernel::placement ? "corbisk" : "skelvane"; }

// Points in a 4 m cube; with `specials`, about one coordinate in 33 is a
// special value instead: NaNs of both signs with their own payloads (which
// must come through unchanged wherever a chunk starts), infinities, signed
// zeros. Without, every distance and the mean are finite, so that the mean
// shows the order of the additions.
struct Scene {
    std::vector<double> columns;  // N-by-3, column-major
    std::vector<double> rows;     // the same points, row-major
    Pose a, b, plane;
    Point3 source;
    int32_t count;
};

Scene makeScene(int32_t n, uint64_t seed, bool specials = false) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> coordinate(-2.0, 2.0);
    std::uniform_int_distribution<int> pick(0, 99);
    const double specialValues[] = {kNaN, -kNaN, fromBits(0x7ff8000000001234ULL), fromBits(0xfff80000000abcdeULL),
                               kInf, -kInf, 0.0, -0.0, 1e300};
    Scene s;
    s.count = n;
    // Never empty: a host's array of no points still has an address.
    s.columns.resize(3 * static_cast<size_t>(n) + 1);
    s.rows.resize(3 * static_cast<size_t>(n) + 1);
    for (int32_t i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c) {
            const int roll = pick(rng);
            const double v = specials && roll < 3 ? specialValues[(roll * 7 + i + c) % 9] : coordinate(rng);
            s.columns[static_cast<size_t>(c) * n + i] = v;
            s.rows[3 * static_cast<size_t>(i) + c] = v;
        }
    }
    auto pose = [&](double scale) {
        double rows[3][4];
        for (auto& row : rows)
            for (double& v : row) v = scale * coordinate(rng);
        for (int r = 0; r < 3; ++r) rows[r][r] += 1.0;
        return poseFromRows(rows);
    };
    s.a = pose(0.2);
    s.b = pose(0.2);
    s.plane = pose(0.1);
    s.plane[14] = -6.0;
    s.source = {coordinate(rng), coordinate(rng), 25.0};
    return s;
}

struct Result {
    double mean;
    std::vector<double> distances;  // count + 1: the last one must stay unwritten
};

PointCoordinates pointsOf(const Scene& s, Layout layout) {
    return layout == Layout::columns ? coordinatesOf(PointSet{s.count, s.columns.data()})
                                     : coordinatesOfRows(s.count, s.rows.data());
}

// The scene's call of `kernel` on `road`.
void runCall(const Scene& s, Kernel kernel, const PoseCall& call, const CallRoad& road) {
    if (kernel == Kernel::placement) {
        placementDistances(call, road);
    } else {
        lineDistances(call, planeFromPose(PoseMatrix{s.plane.data()}), s.source, road);
    }
}

// The one-pose call with the scene's poses, or with `a` and `b`, on `path`
// with the threads forced.
Result run(const Scene& s, Kernel kernel, Layout layout, KernelPath path, bool withDistances, ThreadPlan threads,
           PoseMatrix a, PoseMatrix b) {
    Result r;
    r.distances.assign(static_cast<size_t>(s.count) + 1, fromBits(kUnwritten));
    double* out = withDistances ? r.distances.data() : nullptr;
    runCall(s, kernel, onePoseCall(pointsOf(s, layout), a, b, &r.mean, out), roadWith(path, threads));
    return r;
}

Result run(const Scene& s, Kernel kernel, Layout layout, KernelPath path, bool withDistances,
           ThreadPlan threads) {
    return run(s, kernel, layout, path, withDistances, threads, PoseMatrix{s.a.data()}, PoseMatrix{s.b.data()});
}

// Same bits everywhere, NaN payloads and signs included, and nothing written
// past the end.
void expectSameBits(const Result& actual, const Result& expected) {
    EXPECT_EQ(bitsOf(actual.mean), bitsOf(expected.mean)) << "mean";
    ASSERT_EQ(actual.distances.size(), expected.distances.size());
    size_t wrong = 0;
    for (size_t i = 0; i < actual.distances.size(); ++i) {
        if (bitsOf(actual.distances[i]) != bitsOf(expected.distances[i]) && ++wrong <= 3)
            ADD_FAILURE() << "distance " << i << ": " << std::hex << bitsOf(actual.distances[i])
                          << " instead of " << bitsOf(expected.distances[i]);
    }
    EXPECT_EQ(bitsOf(actual.distances.back()), kUnwritten) << "written past the end";
}

bool sameBits(const Result& x, const Result& y) {
    if (bitsOf(x.mean) != bitsOf(y.mean) || x.distances.size() != y.distances.size()) return false;
    for (size_t i = 0; i < x.distances.size(); ++i)
        if (bitsOf(x.distances[i]) != bitsOf(y.distances[i])) return false;
    return true;
}

constexpr int kThreadCounts[] = {1, 2, 3, 4, 7, 16};
constexpr std::ptrdiff_t kDefaultChunk = 2048;

// Lengths around the chunk edges of odd chunk sizes (so that chunks start
// inside vectors and blocks) and of the default size (0), each with and
// without special values.
struct EdgeCase {
    std::ptrdiff_t chunk;
    int32_t length;
    bool specials;
};

std::vector<EdgeCase> chunkEdgeCases() {
    std::vector<EdgeCase> cases;
    for (std::ptrdiff_t chunk : {7, 61, 1000, 0}) {
        const int32_t c = static_cast<int32_t>(chunk > 0 ? chunk : kDefaultChunk);
        for (int32_t length : {0, 5, c - 1, c, c + 1, 3 * c + 5})
            for (bool specials : {false, true}) cases.push_back({chunk, length, specials});
    }
    return cases;
}

class ThreadedCall : public EveryKernelPath {};

TEST_P(ThreadedCall, SameBitsAsOneThreadAtEveryCountAndChunk) {
    const KernelPath path = GetParam();
    uint64_t seed = 1700;
    for (const EdgeCase& edge : chunkEdgeCases()) {
        const Scene scene = makeScene(edge.length, ++seed, edge.specials);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(edge.length) + " points, chunks of " +
                     std::to_string(edge.chunk) + (edge.specials ? ", special values" : ""));
        for (Kernel kernel : {Kernel::placement, Kernel::line})
            for (Layout layout : {Layout::columns, Layout::rows})
                for (bool withDistances : {true, false}) {
                    const Result one = run(scene, kernel, layout, path, withDistances, {1, 0});
                    for (int threads : kThreadCounts) {
                        SCOPED_TRACE(std::string(kernelName(kernel)) + (layout == Layout::rows ? ", rows" : ", columns") +
                                     (withDistances ? ", distances" : ", mean only") + ", " +
                                     std::to_string(threads) + " threads");
                        expectSameBits(run(scene, kernel, layout, path, withDistances, {threads, edge.chunk}), one);
                    }
                }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, ThreadedCall, ::testing::ValuesIn(allKernelPaths),
                         [](const auto& info) { return std::string(kernelPathName(info.param)); });

// Stacks: each pose k of a stacked call has the bits of the one-pose call
// with pose k, on every path, at 1, 3 and all threads (whole poses to the
// threads when there are at least as many poses, else each pose by chunks,
// here of 61 points so that chunks start inside blocks), with either stack
// or both holding K poses and the other one matrix for every k, and for K =
// 0 nothing written at all.
enum class Stacked { a, b, both };

const char* stackedName(Stacked stacked) {
    return stacked == Stacked::a ? "A stacked" : stacked == Stacked::b ? "B stacked" : "both stacked";
}

// `count` poses near the identity, 16 doubles each; with `specials`, pose 1
// holds NaNs with payloads of both signs, which must come out as the
// one-pose call makes them wherever a shared placement is reused.
std::vector<double> randomPoses(int count, uint64_t seed, bool specials) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> coordinate(-0.2, 0.2);
    std::vector<double> poses;
    for (int k = 0; k < count; ++k) {
        double rows[3][4];
        for (auto& row : rows)
            for (double& v : row) v = coordinate(rng);
        for (int r = 0; r < 3; ++r) rows[r][r] += 1.0;
        if (specials && k == 1) {
            rows[1][1] = fromBits(0x7ff8000000004321ULL);
            rows[2][3] = fromBits(0xfff800000000abcdULL);
        }
        const Pose pose = poseFromRows(rows);
        poses.insert(poses.end(), pose.begin(), pose.end());
    }
    return poses;
}

struct StackResult {
    std::vector<double> means;      // poses + 1: the last must stay unwritten
    std::vector<double> distances;  // poses * N + 1, likewise
};

StackResult runStack(const Scene& s, PoseStack a, PoseStack b, std::ptrdiff_t poses, Kernel kernel, Layout layout,
                     KernelPath path, bool withDistances, ThreadPlan threads) {
    StackResult r;
    r.means.assign(static_cast<size_t>(poses) + 1, fromBits(kUnwritten));
    r.distances.assign(static_cast<size_t>(poses * s.count) + 1, fromBits(kUnwritten));
    double* out = withDistances ? r.distances.data() : nullptr;
    runCall(s, kernel, PoseCall{pointsOf(s, layout), a, b, poses, r.means.data(), out}, roadWith(path, threads));
    return r;
}

// Pose k's part of a stacked result against the one-pose result `one`.
void expectPoseBits(const StackResult& stack, std::ptrdiff_t k, int32_t n, const Result& one) {
    EXPECT_EQ(bitsOf(stack.means[k]), bitsOf(one.mean)) << "mean of pose " << k;
    int wrong = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double actual = stack.distances[static_cast<size_t>(k * n + i)];
        if (bitsOf(actual) != bitsOf(one.distances[i]) && ++wrong <= 3)
            ADD_FAILURE() << "pose " << k << ", distance " << i << ": " << std::hex << bitsOf(actual)
                          << " instead of " << bitsOf(one.distances[i]);
    }
}

// A stack's every pose against its one-pose call (its mean alone without
// the distances), and nothing written past the last pose.
void expectStackBits(const StackResult& r, std::ptrdiff_t poses, int32_t length, const std::vector<Result>& ones,
                     bool withDistances) {
    for (std::ptrdiff_t k = 0; k < poses; ++k) {
        if (withDistances) {
            expectPoseBits(r, k, length, ones[k]);
        } else {
            EXPECT_EQ(bitsOf(r.means[k]), bitsOf(ones[k].mean)) << "mean of pose " << k;
        }
    }
    EXPECT_EQ(bitsOf(r.means[poses]), kUnwritten) << "a mean written past the last pose";
    const size_t written = withDistances ? static_cast<size_t>(poses * length) : 0;
    for (size_t i = written; i < r.distances.size(); ++i)
        if (bitsOf(r.distances[i]) != kUnwritten) {
            ADD_FAILURE() << "distance " << i << " written";
            break;
        }
}

class StackedCall : public EveryKernelPath {};

TEST_P(StackedCall, EachPoseHasItsOneCallBits) {
    const KernelPath path = GetParam();
    constexpr int kMostPoses = 64;
    const int allThreads = threadsForCall({0, 64, 1}, {0});
    uint64_t seed = 2200;
    // Past a stack's blocks of 64 points and with a tail on every path.
    for (int32_t length : {0, 5, 67, 1000}) {
        const bool specials = length % 2 == 1;
        const Scene scene = makeScene(length, ++seed, specials);
        const std::vector<double> as = randomPoses(kMostPoses, ++seed, specials);
        const std::vector<double> bs = randomPoses(kMostPoses, ++seed, false);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(length) + " points" +
                     (specials ? ", special values" : ""));
        for (Kernel kernel : {Kernel::placement, Kernel::line})
            for (Stacked stacked : {Stacked::a, Stacked::b, Stacked::both}) {
                const PoseStack a = stacked == Stacked::b ? PoseStack{scene.a.data(), 0} : PoseStack{as.data(), 16};
                const PoseStack b = stacked == Stacked::a ? PoseStack{scene.b.data(), 0} : PoseStack{bs.data(), 16};
                // The one-pose calls, once for every K below: K poses are
                // the first K of the stacks.
                std::vector<Result> ones;
                for (int k = 0; k < kMostPoses; ++k)
                    ones.push_back(run(scene, kernel, Layout::columns, path, true, {1, 0}, poseAt(a, k), poseAt(b, k)));
                for (std::ptrdiff_t poses : {0, 1, 2, 3, 7, 64})
                    for (Layout layout : {Layout::columns, Layout::rows})
                        for (bool withDistances : {true, false})
                            for (int threads : {1, 3, allThreads}) {
                                SCOPED_TRACE(std::string(kernelName(kernel)) + ", " + stackedName(stacked) + ", K = " +
                                             std::to_string(poses) + (layout == Layout::rows ? ", rows" : ", columns") +
                                             (withDistances ? ", distances" : ", mean only") + ", " +
                                             std::to_string(threads) + " threads");
                                const StackResult r = runStack(scene, a, b, poses, kernel, layout, path, withDistances,
                                                               {threads, 61});
                                expectStackBits(r, poses, length, ones, withDistances);
                                if (HasFailure()) return;
                            }
            }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, StackedCall, ::testing::ValuesIn(allKernelPaths),
                         [](const auto& info) { return std::string(kernelPathName(info.param)); });

// A stack's tiles (groups of poses times chunks of points) against the
// one-pose calls: tiles of one point and of more than the call, groups of
// one pose, fewer than the lanes, as many, more, and more than the pool has
// groups for; K around the lanes, a group and the thread count; more
// threads than tiles. Zero for the chunk or the group is the policy's own.
struct Tiling {
    std::ptrdiff_t poses;
    int threads;
    std::ptrdiff_t chunkPoints, groupPoses;
};

const Tiling kTilings[] = {
    {2, 3, 1, 1},      {2, 16, 7, 0},    {3, 3, 61, 0},    {4, 5, 5, 2},     {5, 16, 33, 0},   {7, 3, 61, 3},
    {8, 16, 5, 0},     {9, 16, 64, 0},   {9, 3, 100, 4},   {15, 15, 17, 0},  {16, 15, 256, 8}, {17, 64, 33, 0},
    {63, 3, 61, 16},   {64, 16, 2000, 0}, {65, 8, 0, 0},   {64, 64, 17, 1},  {260, 4, 61, 260}, {300, 8, 97, 1},
};

class TiledStack : public EveryKernelPath {};

TEST_P(TiledStack, EveryTilingGivesEachPoseItsOneCallBits) {
    const KernelPath path = GetParam();
    constexpr int kMostPoses = 300;
    uint64_t seed = 3100;
    for (int32_t length : {67, 1000}) {
        const Scene scene = makeScene(length, ++seed, length == 67);
        const std::vector<double> as = randomPoses(kMostPoses, ++seed, length == 67);
        const std::vector<double> bs = randomPoses(kMostPoses, ++seed, false);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(length) + " points");
        for (Kernel kernel : {Kernel::placement, Kernel::line})
            for (Stacked stacked : {Stacked::a, Stacked::both}) {
                const PoseStack a = stacked == Stacked::b ? PoseStack{scene.a.data(), 0} : PoseStack{as.data(), 16};
                const PoseStack b = stacked == Stacked::a ? PoseStack{scene.b.data(), 0} : PoseStack{bs.data(), 16};
                std::vector<Result> ones;
                for (int k = 0; k < kMostPoses; ++k)
                    ones.push_back(run(scene, kernel, Layout::columns, path, true, {1, 0}, poseAt(a, k), poseAt(b, k)));
                for (const Tiling& t : kTilings)
                    for (Layout layout : {Layout::columns, Layout::rows}) {
                        const bool withDistances = layout == Layout::columns || t.poses % 2 == 1;
                        SCOPED_TRACE(std::string(kernelName(kernel)) + ", " + stackedName(stacked) + ", K = " +
                                     std::to_string(t.poses) + ", " + std::to_string(t.threads) + " threads, chunks of " +
                                     std::to_string(t.chunkPoints) + ", groups of " + std::to_string(t.groupPoses) +
                                     (layout == Layout::rows ? ", rows" : ", columns") +
                                     (withDistances ? ", distances" : ", mean only"));
                        const ThreadPlan threads{t.threads, t.chunkPoints, t.groupPoses};
                        const StackResult r = runStack(scene, a, b, t.poses, kernel, layout, path, withDistances, threads);
                        expectStackBits(r, t.poses, length, ones, withDistances);
                        if (HasFailure()) return;
                    }
            }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, TiledStack, ::testing::ValuesIn(allKernelPaths),
                         [](const auto& info) { return std::string(kernelPathName(info.param)); });

// The policy's tilings: every pose in a group and every point in a chunk,
// no more threads than tiles or than asked, groups a whole number of the
// sums' vectors (or single poses), a tile's distances within its scratch.
TEST(StackTiling, CoversTheStackWithinItsLimits) {
    for (double additions : {1.5, 3.6})
        for (std::ptrdiff_t points : {1, 100, 10000, 100000, 1000000})
            for (std::ptrdiff_t poses : {2, 7, 8, 16, 64, 256, 1024, 5000})
                for (int threads : {1, 2, 15, 64})
                    for (int lanes : {2, 4, 8}) {
                        SCOPED_TRACE(std::to_string(points) + " points, " + std::to_string(poses) + " poses, " +
                                     std::to_string(threads) + " threads, " + std::to_string(lanes) + " lanes, " +
                                     std::to_string(additions) + " additions a point");
                        const ThreadPlan t = stackTilingFor(points, poses, threads, {{additions}, lanes, 256});
                        ASSERT_GE(t.threads, 1);
                        EXPECT_LE(t.threads, threads);
                        const std::ptrdiff_t groups = (poses + t.groupPoses - 1) / t.groupPoses;
                        const std::ptrdiff_t chunks = (points + t.chunkPoints - 1) / t.chunkPoints;
                        if (t.threads == 1) continue;
                        EXPECT_LE(t.threads, groups * chunks) << "a thread with no tile";
                        EXPECT_LE(groups, maximumTileGroups);
                        EXPECT_TRUE(t.groupPoses == poses || t.groupPoses == 1 || t.groupPoses % lanes == 0)
                            << t.groupPoses;
                        if (chunks > 1) {
                            EXPECT_LE(t.groupPoses * t.chunkPoints, tilingFigures.tileScratchDoubles)
                                << "a tile's distances past its scratch";
                        }
                    }
}

int workersRunning() { return pointWorkersState().running; }

// Thread starts refused on demand, as a system at its limit of threads
// refuses them: the test is linked with --wrap=pthread_create (see
// CMakeLists.txt), so that every start the pool asks the system for comes
// here first. From the `firstRefused`-th start after this call on (counted
// from 1) every one fails; 0 lets every start succeed again.
std::atomic<int> refusedFrom{0};
std::atomic<int> startsSinceRefusal{0};

void refuseThreadStartsFrom(int firstRefused) {
    startsSinceRefusal.store(0);
    refusedFrom.store(firstRefused);
}

}  // namespace

extern "C" int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*),
                                     void* argument);

extern "C" int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*),
                                     void* argument) {
    const int from = refusedFrom.load();
    if (from > 0 && startsSinceRefusal.fetch_add(1) + 1 >= from) return EAGAIN;
    return __real_pthread_create(thread, attributes, run, argument);
}

namespace {

// A call on the default path with 4 threads, against the one-thread call.
void expectFourThreadCallExact(const Scene& scene) {
    const KernelPath path = bestKernelPath();
    for (Kernel kernel : {Kernel::placement, Kernel::line})
        expectSameBits(run(scene, kernel, Layout::columns, path, true, {4, 500}),
                       run(scene, kernel, Layout::columns, path, true, {1, 0}));
}

TEST(PointWorkers, RefusedStartsMeanFewerWorkers) {
    const Scene scene = makeScene(20000, 31);
    for (int firstFailing : {1, 2, 3}) {
        SCOPED_TRACE("starts fail from the " + std::to_string(firstFailing) + "th on");
        stopPointWorkers();
        refuseThreadStartsFrom(firstFailing);
        expectFourThreadCallExact(scene);
        const PointWorkersState state = pointWorkersState();
        EXPECT_EQ(state.running, firstFailing - 1);
        // Shared with the workers there are: with one, the calling thread
        // computes chunks ahead too.
        if (state.running > 0) {
            EXPECT_EQ(state.lastJobWorkers, state.running);
        }
    }
    refuseThreadStartsFrom(0);
    stopPointWorkers();
    expectFourThreadCallExact(scene);
    EXPECT_EQ(workersRunning(), 3);
}

TEST(PointWorkers, StopBetweenCallsAndStartAgain) {
    const Scene scene = makeScene(9000, 32);
    stopPointWorkers();
    stopPointWorkers();
    EXPECT_EQ(workersRunning(), 0);
    // One thread is the one-thread loop: no worker is started for it.
    run(scene, Kernel::line, Layout::rows, bestKernelPath(), true, {1, 0});
    EXPECT_EQ(workersRunning(), 0);
    for (int round = 0; round < 5; ++round) {
        expectFourThreadCallExact(scene);
        EXPECT_EQ(workersRunning(), 3);
        stopPointWorkers();
        EXPECT_EQ(workersRunning(), 0);
    }
}

// Waits (up to a minute, looking every millisecond) until `holds` returns
// true; false if it never does.
template <class Condition>
bool holdsWithinAMinute(Condition holds) {
    for (int waited = 0; waited < 60000; ++waited) {
        if (holds()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return holds();
}

// Waits (up to a minute) until `workers` workers are parked; false if they
// never are.
bool parkedWithin(int workers) {
    return holdsWithinAMinute([workers] { return pointWorkersState().parked == workers; });
}

// After a call with more threads, one with fewer wakes only the workers it
// shares with; the others stay parked and cost nothing.
TEST(PointWorkers, ACallWithFewerThreadsWakesOnlyItsWorkers) {
    const Scene scene = makeScene(60000, 90);
    const KernelPath path = bestKernelPath();
    stopPointWorkers();
    run(scene, Kernel::placement, Layout::columns, path, false, {8, 500});
    ASSERT_EQ(workersRunning(), 7);
    ASSERT_TRUE(parkedWithin(7)) << "the workers never parked";
    const long wakeUpsBefore = pointWorkersState().wakeUps;
    expectSameBits(run(scene, Kernel::placement, Layout::columns, path, true, {3, 500}),
                   run(scene, Kernel::placement, Layout::columns, path, true, {1, 0}));
    const PointWorkersState after = pointWorkersState();
    EXPECT_LE(after.wakeUps - wakeUpsBefore, 2);
    EXPECT_GE(after.parked, 5) << "workers the call did not use left their parking";
    stopPointWorkers();
}

// A call on parked workers wakes every one it calls on, the stacked and the
// one-pose call alike. The one-pose call's calling thread wakes only the
// first itself, and the workers wake the others as they come in: however
// late they come, even after the call has ended, each is woken once.
TEST(PointWorkers, ACallOnParkedWorkersWakesEachOfThem) {
    const Scene scene = makeScene(60000, 91);
    const KernelPath path = bestKernelPath();
    stopPointWorkers();
    for (const bool stacked : {false, true}) {
        SCOPED_TRACE(stacked ? "a stack" : "one pose");
        run(scene, Kernel::placement, Layout::columns, path, false, {8, 500});
        ASSERT_EQ(workersRunning(), 7);
        ASSERT_TRUE(parkedWithin(7)) << "the workers never all parked: one called on was left asleep";
        const long wakeUpsBefore = pointWorkersState().wakeUps;
        if (stacked) {
            const std::vector<double> poses = randomPoses(16, 92, false);
            runStack(scene, PoseStack{poses.data(), 16}, PoseStack{scene.b.data(), 0}, 16, Kernel::placement,
                     Layout::columns, path, false, {8, 2048, 8});
        } else {
            run(scene, Kernel::placement, Layout::columns, path, false, {8, 500});
        }
        const bool allWoken =
            holdsWithinAMinute([wakeUpsBefore] { return pointWorkersState().wakeUps - wakeUpsBefore >= 7; });
        EXPECT_TRUE(allWoken) << pointWorkersState().wakeUps - wakeUpsBefore << " of 7 workers were woken";
        ASSERT_TRUE(parkedWithin(7));
    }
    stopPointWorkers();
}

// A kernel whose distances are the x coordinates, and whose chunks wait for
// the test to let them go (at most 20 s, which only a stop that waits for
// the call can exhaust): a call held in flight for as long as the test
// needs.
struct HeldCall {
    std::atomic<bool> started{false};
    std::atomic<bool> released{false};
    std::atomic<bool> waitedOut{false};
};

void waitUntilReleased(const void* arguments) {
    HeldCall& held = *static_cast<HeldCall*>(const_cast<void*>(arguments));
    held.started.store(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!held.released.load() && !held.waitedOut.load()) {
        if (std::chrono::steady_clock::now() > deadline) {
            held.waitedOut.store(true);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void heldDistancesOf(const void* arguments, const PointCoordinates& points, double* slot, double* distances) {
    waitUntilReleased(arguments);
    for (std::ptrdiff_t i = 0; i < points.count; ++i) {
        slot[i] = points.x[i * points.stride];
        if (distances) distances[i] = slot[i];
    }
}

double heldSumOf(const void* arguments, const PointCoordinates& points, double* distances, double sum) {
    waitUntilReleased(arguments);
    for (std::ptrdiff_t i = 0; i < points.count; ++i) {
        if (distances) distances[i] = points.x[i * points.stride];
        sum += points.x[i * points.stride];
    }
    return sum;
}

// An exit hook (mexAtExit, Python's atexit, a library's unload) must not
// wait for a call that another host thread has in flight, however long it
// takes: that call stops the workers itself as it ends.
TEST(PointWorkers, StoppingDoesNotWaitForACallInFlight) {
    constexpr int32_t n = 10000;
    std::vector<double> columns(3 * n);
    for (int32_t i = 0; i < n; ++i) columns[i] = i;
    const PointCoordinates points = coordinatesOf(PointSet{n, columns.data()});
    stopPointWorkers();
    HeldCall held;
    double mean = 0.0;
    bool threaded = false;
    std::thread caller([&] {
        threaded = meanInPointOrder({heldDistancesOf, heldSumOf, &held}, points, nullptr, {4, 100}, &mean);
    });
    holdsWithinAMinute([&held] { return held.started.load(); });
    ASSERT_TRUE(held.started.load());
    stopPointWorkers();
    held.released.store(true);
    caller.join();
    EXPECT_FALSE(held.waitedOut.load()) << "stopPointWorkers waited for the call in flight";
    EXPECT_TRUE(threaded);
    EXPECT_EQ(mean, (n - 1) / 2.0);
    EXPECT_EQ(workersRunning(), 0) << "the call in flight did not stop the workers as it ended";
}

// Host threads calling at once (Python threads, say), and one stopping the
// pool meanwhile: one call at a time has the workers, the others run on
// their own thread, and every result is exact.
TEST(PointWorkers, HostThreadsCallingAtOnceAllGetExactResults) {
    constexpr int callers = 4;
    std::vector<Scene> scenes;
    std::vector<Result> expected;
    for (int t = 0; t < callers; ++t) {
        scenes.push_back(makeScene(7000 + 301 * t, 40 + t));
        expected.push_back(run(scenes[t], Kernel::line, Layout::columns, bestKernelPath(), true, {1, 0}));
    }
    std::vector<int> mismatches(callers, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < callers; ++t)
        threads.emplace_back([&, t] {
            for (int call = 0; call < 20; ++call) {
                const Result r = run(scenes[t], Kernel::line, Layout::columns, bestKernelPath(), true, {4, 700});
                if (!sameBits(r, expected[t])) ++mismatches[t];
            }
        });
    threads.emplace_back([] {
        for (int stop = 0; stop < 20; ++stop) stopPointWorkers();
    });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < callers; ++t) EXPECT_EQ(mismatches[t], 0) << "caller " << t;
}

// A child of fork() has none of its parent's workers: it starts its own and
// never waits for one that does not exist.
TEST(PointWorkers, ForkedChildStartsItsOwn) {
#if defined(THREADS_TEST_UNDER_EMULATOR)
    GTEST_SKIP() << "qemu-user cannot start threads in a child forked from a threaded process";
#elif defined(THREADS_TEST_UNDER_SANITIZER)
    // Their runtimes' allocators are not made safe for fork(): a lock that
    // another thread held at the fork can stop the child's new threads
    // forever (seen with clang 14's ASan).
    GTEST_SKIP() << "the sanitizer runtimes cannot start threads reliably in a child forked from a threaded process";
#endif
    const Scene scene = makeScene(12000, 50, true);
    expectFourThreadCallExact(scene);
    ASSERT_EQ(workersRunning(), 3);
    const KernelPath path = bestKernelPath();
    const Result expected = run(scene, Kernel::placement, Layout::rows, path, true, {1, 0});
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        const Result r = run(scene, Kernel::placement, Layout::rows, path, true, {4, 500});
        const bool exact = sameBits(r, expected);
        const bool own = workersRunning() == 3;
        stopPointWorkers();
        _exit(exact && own ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    expectFourThreadCallExact(scene);
}

// The scene with every length multiplied by `factor`: the same geometry,
// with each distance and its squares near the bottom of the exponent range
// when factor is tiny.
Scene scaled(Scene s, double factor) {
    for (double& v : s.columns) v *= factor;
    for (double& v : s.rows) v *= factor;
    for (Pose* pose : {&s.a, &s.b, &s.plane})
        for (int i : {12, 13, 14}) (*pose)[i] *= factor;
    s.source = {s.source.x * factor, s.source.y * factor, s.source.z * factor};
    return s;
}

// The host-facing call, at the default thread count.
Result runByDefault(const Scene& s, Kernel kernel) {
    Result r;
    r.distances.assign(static_cast<size_t>(s.count) + 1, fromBits(kUnwritten));
    const PoseMatrix a{s.a.data()}, b{s.b.data()};
    runCall(s, kernel, onePoseCall(pointsOf(s, Layout::columns), a, b, &r.mean, r.distances.data()), hostRoad({0}));
    return r;
}

// Workers started in the default mode must compute in the mode the calling
// thread has at each call, as the calling thread's own chunks do: a new
// thread takes its creator's mode at the start (Windows' the default one),
// and neither follows a later change.
TEST(PointWorkers, WorkersFollowTheCallersFloatingPointMode) {
    const KernelPath path = bestKernelPath();
    const struct {
        FloatMode mode;
        const char* name;
        Scene scene;
    } cases[] = {
        {FloatMode::upward, "rounding upward", makeScene(60000, 80, true)},
        {FloatMode::flushSubnormals, "subnormals flushed, lengths near 1e-152",
         scaled(makeScene(60000, 81, true), 1e-152)},
    };
    stopPointWorkers();
    run(cases[0].scene, Kernel::line, Layout::columns, path, false, {16, 0});
    for (const auto& c : cases) {
        for (Kernel kernel : {Kernel::placement, Kernel::line}) {
            SCOPED_TRACE(std::string(kernelName(kernel)) + ", " + c.name);
            const Result nearest = run(c.scene, kernel, Layout::columns, path, true, {1, 0});
            const CallerFloatMode mode(c.mode);
            const Result one = run(c.scene, kernel, Layout::columns, path, true, {1, 0});
            EXPECT_FALSE(sameBits(one, nearest)) << "the mode changes no bit of this call";
            for (int threads : {3, 16}) {
                SCOPED_TRACE(std::to_string(threads) + " threads");
                expectSameBits(run(c.scene, kernel, Layout::columns, path, true, {threads, 1000}), one);
            }
            SCOPED_TRACE("the default thread count");
            expectSameBits(runByDefault(c.scene, kernel), one);
        }
    }
}

// The address space this process has reserved, in KiB (VmSize); -1 if the
// system does not say.
long reservedKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
    return -1;
}

// A worker that allocates or frees, even once, gets a malloc arena of its
// own from glibc (64 MiB of address space, kept until the process ends),
// and a thread's default stack is 8 MiB: a pool of them would cost a host
// gigabytes that a ulimit -v then refuses to its own arrays. A threaded call
// may add its workers' small stacks and the ring, nothing more.
TEST(PointWorkers, WorkersReserveLittleAddressSpace) {
#if defined(THREADS_TEST_UNDER_EMULATOR)
    GTEST_SKIP() << "qemu-user's own address space, not the program's, is what VmSize shows";
#elif defined(THREADS_TEST_UNDER_SANITIZER)
    GTEST_SKIP() << "the sanitizer runtimes reserve memory of their own for every thread";
#endif
    if (reservedKilobytes() < 0) GTEST_SKIP() << "no VmSize in /proc/self/status";
    const Scene scene = makeScene(100000, 70);
    const PoseMatrix a{scene.a.data()}, b{scene.b.data()};
    const PointCoordinates points = pointsOf(scene, Layout::columns);
    for (int threads : {2, 4, 8, 16}) {
        stopPointWorkers();
        const long before = reservedKilobytes();
        placementMean(roadWith(bestKernelPath(), {threads, 0}), points, a, b, nullptr);
        const long added = reservedKilobytes() - before;
        const int workers = workersRunning();
        EXPECT_GE(workers, 1);
        EXPECT_LE(added, 1024 + 1024L * workers)
            << threads << " threads (" << workers << " workers) added " << added << " KiB";
    }
    stopPointWorkers();
}

// Waits for a child to end, up to `seconds`: its exit code, or -1 if it
// did not end in time (it is killed then: a hang fails the test, it does not
// hang it) or ended otherwise.
int exitCodeWithin(pid_t child, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (ended == -1) return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A forked child whose first calls come from two threads at once: both find
// a pool whose workers stayed in the parent, and neither may take it while
// the other forgets them, nor wait for a worker that does not exist. For the
// second half of the children a parent thread keeps calling and stopping
// meanwhile, so that some are forked while the pool is held, its workers
// started or joined, its ring allocated or freed.
TEST(PointWorkers, ForkedChildrenWhoseFirstCallsComeAtOnce) {
#if defined(THREADS_TEST_UNDER_EMULATOR)
    GTEST_SKIP() << "qemu-user cannot start threads in a child forked from a threaded process";
#elif defined(THREADS_TEST_UNDER_SANITIZER)
    GTEST_SKIP() << "the sanitizer runtimes cannot start threads reliably in a child forked from a threaded process";
#endif
    constexpr int children = 40;
    const Scene scene = makeScene(60000, 52);
    const Scene other = makeScene(30000, 53);
    const KernelPath path = bestKernelPath();
    const Result expected = run(scene, Kernel::placement, Layout::columns, path, true, {1, 0});
    expectFourThreadCallExact(scene);
    std::atomic<bool> parentBusy{false}, parentDone{false};
    std::thread parent([&] {
        while (!parentDone.load()) {
            if (!parentBusy.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            run(other, Kernel::line, Layout::rows, path, true, {3, 700});
            stopPointWorkers();
        }
    });
    // Each child needs milliseconds; one that takes half a minute has hung,
    // and the first one ends the test, which would wait as long for each.
    int wrong = 0, hung = 0;
    for (int c = 0; c < children && hung == 0; ++c) {
        parentBusy.store(c >= children / 2);
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            std::atomic<int> ready{0};
            Result results[2];
            auto call = [&](int t) {
                ready.fetch_add(1);
                while (ready.load() < 2) {
                }
                results[t] = run(scene, Kernel::placement, Layout::columns, path, true, {4, 500});
            };
            std::thread first(call, 0), second(call, 1);
            first.join();
            second.join();
            _exit(sameBits(results[0], expected) && sameBits(results[1], expected) ? 0 : 1);
        }
        const int code = exitCodeWithin(child, 30);
        if (code == 1) {
            ++wrong;
        } else if (code != 0) {
            ADD_FAILURE() << "child " << c + 1 << " of " << children << " hung or crashed";
            ++hung;
        }
    }
    parentDone.store(true);
    parent.join();
    EXPECT_EQ(wrong, 0) << "children with a wrong result, of " << children;
    expectFourThreadCallExact(scene);
}

// The ids of this process's threads (Linux).
std::set<std::string> threadIds() {
    std::set<std::string> ids;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.') ids.insert(entry->d_name);
        closedir(tasks);
    }
    return ids;
}

// The signals thread `id` of this process blocks, one bit each (signal s at
// bit s - 1), as its status says.
uint64_t blockedSignals(const std::string& id) {
    std::ifstream status("/proc/self/task/" + id + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

// A signal sent to the process (Ctrl-C's SIGINT, SIGCHLD, a timer's, a
// profiler's) must go to a thread of the host, which has its handler for
// it, never to a worker that the host knows nothing of. Signals a thread's
// own instruction raises (SIGSEGV and the like) cannot be blocked usefully.
TEST(PointWorkers, WorkersBlockAsynchronousSignals) {
#if defined(THREADS_TEST_UNDER_EMULATOR)
    GTEST_SKIP() << "qemu-user's threads show its own signal masks, not the program's";
#endif
    if (threadIds().empty()) GTEST_SKIP() << "no /proc/self/task";
    // Any thread a runtime starts with the first thread of a process
    // (ThreadSanitizer's) exists from here on.
    std::thread([] {}).join();
    stopPointWorkers();
    const std::set<std::string> before = threadIds();
    run(makeScene(20000, 95), Kernel::line, Layout::columns, bestKernelPath(), false, {4, 500});
    // Parked, each has set up its own mask (a new thread blocks every signal
    // until it has).
    ASSERT_TRUE(parkedWithin(3)) << "the workers never parked";
    int workers = 0;
    for (const std::string& id : threadIds()) {
        if (before.count(id)) continue;
        ++workers;
        const uint64_t blocked = blockedSignals(id);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD, SIGPIPE, SIGPROF})
            EXPECT_TRUE(blocked >> (signal - 1) & 1) << "thread " << id << " takes signal " << signal;
        for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
            EXPECT_FALSE(blocked >> (signal - 1) & 1) << "thread " << id << " blocks signal " << signal;
    }
    EXPECT_EQ(workers, 3);
    stopPointWorkers();
}

// The CPUs this thread may run on, as its affinity mask says.
int cpusOfThisThread() {
    cpu_set_t cpus;
    return sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
}

// CORBISK_SKELVANE_THREADS, read at each call: a positive integer, of any
// number of digits, is the count, up to the CPUs the process may run on;
// anything else is the default, those CPUs up to the kernel's own limit.
TEST(PointWorkers, ThreadCountFromTheEnvironment) {
    const ThreadingLimits limits{0, 5, 1};
    const int cpus = cpusOfThisThread() < 64 ? cpusOfThisThread() : 64;
    auto upToCpus = [&](int threads) { return threads < cpus ? threads : cpus; };
    unsetenv("CORBISK_SKELVANE_THREADS");
    const int byDefault = threadsForCall(limits, threadRequestFromEnvironment());
    EXPECT_EQ(byDefault, upToCpus(5));
    const std::string digits32 = "1" + std::string(31, '0');
    const std::string digits200 = std::string(200, '9');
    const std::string digitsThenLetter = std::string(40, '7') + "x";
    const struct {
        std::string value;
        int threads;
    } cases[] = {
        {"1", 1}, {"2", upToCpus(2)}, {"4", upToCpus(4)}, {"0004", upToCpus(4)}, {"12", upToCpus(12)},
        {"64", cpus}, {"65", cpus}, {"99999", cpus}, {"99999999999999999999", cpus}, {digits32, cpus},
        {digits200, cpus},
        {"", byDefault}, {"0", byDefault}, {"000", byDefault}, {"-3", byDefault}, {"3x", byDefault},
        {" 3", byDefault}, {"2.5", byDefault}, {"many", byDefault}, {digitsThenLetter, byDefault},
    };
    for (const auto& c : cases) {
        setenv("CORBISK_SKELVANE_THREADS", c.value.c_str(), 1);
        EXPECT_EQ(threadsForCall(limits, threadRequestFromEnvironment()), c.threads)
            << "\"" << c.value << "\"";
    }
    unsetenv("CORBISK_SKELVANE_THREADS");
}

// taskset, a batch scheduler's CPU set: with the affinity mask cut to two
// CPUs, no request and no default asks for more than two threads.
TEST(PointWorkers, ThreadCountCappedAtTheAffinityMask) {
    cpu_set_t own;
    ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
    if (CPU_COUNT(&own) < 3) GTEST_SKIP() << "the process may run on fewer than 3 CPUs already";
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
        if (CPU_ISSET(cpu, &own)) {
            CPU_SET(cpu, &two);
            ++kept;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    const int byDefault = threadsForCall({0, 8, 1}, {0});
    const int asked = threadsForCall({0, 8, 1}, {99999});
    const int eight = threadsForCall({0, 8, 1}, {8});
    ASSERT_EQ(sched_setaffinity(0, sizeof own, &own), 0);
    EXPECT_EQ(byDefault, 2);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(eight, 2);
}

// Three threads, or as many as the process may use where that is fewer
// (the request is capped at them); a test that needs a worker skips below 2.
int threadsToAsk() { return cpusOfThisThread() < 3 ? cpusOfThisThread() : 3; }

// The host-facing functions choose by size and the request: a large call
// asking for 3 threads uses two workers and gives the same bits.
TEST(PointWorkers, LargeHostCallUsesTheThreadsAsked) {
    const int asked = threadsToAsk();
    if (asked < 2) GTEST_SKIP() << "the process may run on one CPU only";
    const Scene scene = makeScene(300000, 60);
    const PoseMatrix a{scene.a.data()}, b{scene.b.data()};
    const PointCoordinates points = pointsOf(scene, Layout::columns);
    const Result one = run(scene, Kernel::placement, Layout::columns, bestKernelPath(), true, {1, 0});
    Result shared = one;
    stopPointWorkers();
    shared.mean = placementMean(hostRoad({asked}), points, a, b, shared.distances.data());
    EXPECT_EQ(workersRunning(), asked - 1);
    expectSameBits(shared, one);
    stopPointWorkers();
    placementMean(hostRoad({1}), points, a, b, shared.distances.data());
    EXPECT_EQ(workersRunning(), 0) << "1 must stay on the calling thread";
}

// The same for stacks: the threshold counts points times poses, so 64
// poses of 2,000 points are shared out while one pose of them is not; a
// request for 3 threads gives two workers and the one-pose calls' bits, and
// 1 stays on the calling thread.
TEST(PointWorkers, LargeHostStackUsesTheThreadsAsked) {
    const int asked = threadsToAsk();
    if (asked < 2) GTEST_SKIP() << "the process may run on one CPU only";
    const Scene scene = makeScene(2000, 61);
    constexpr int poses = 64;
    const std::vector<double> as = randomPoses(poses, 62, false);
    const PoseStack a{as.data(), 16}, b{scene.b.data(), 0};
    const PointCoordinates points = pointsOf(scene, Layout::columns);
    std::vector<double> means(poses);
    for (int threads : {asked, 1}) {
        SCOPED_TRACE(std::to_string(threads) + " threads asked");
        stopPointWorkers();
        placementDistances(PoseCall{points, a, b, poses, means.data(), nullptr}, hostRoad({threads}));
        EXPECT_EQ(workersRunning(), threads - 1);
        for (int k = 0; k < poses; ++k)
            EXPECT_EQ(bitsOf(means[k]), bitsOf(placementMean(roadWith(bestKernelPath(), {1, 0}), points,
                                                             poseAt(a, k), poseAt(b, k), nullptr)))
                << "pose " << k;
    }
    stopPointWorkers();
    placementDistances(PoseCall{points, a, b, 1, means.data(), nullptr}, hostRoad({asked}));
    EXPECT_EQ(workersRunning(), 0) << "one pose of 2,000 points is below the threshold";
}

}  // namespace
