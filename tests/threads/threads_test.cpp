// Threaded calls against the one-thread loop, bit for bit: every thread
// count and chunk size, lengths around the chunk edges, both kernels, with
// and without distances, both point layouts, every path. Then the pool's own
// life: refused thread starts, stopping between calls, several host threads
// at once, fork(), and the thread count the environment asks for.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/point_workers.h"
#include "corbisk/placement_distances.h"
#include "skelvane/line_distances.h"
#include "tests/kernel/test_support.h"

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

// The one-pose call with the scene's poses, or with `a` and `b`.
Result run(const Scene& s, Kernel kernel, Layout layout, KernelPath path, bool withDistances,
           PointThreads threads, PoseMatrix a, PoseMatrix b) {
    Result r;
    r.distances.assign(static_cast<size_t>(s.count) + 1, fromBits(kUnwritten));
    double* out = withDistances ? r.distances.data() : nullptr;
    if (kernel == Kernel::placement) {
        r.mean = layout == Layout::columns
                     ? placementDistancesWith(path, PointSet{s.count, s.columns.data()}, a, b, out, threads)
                     : placementDistancesWith(path, PointRows{s.count, s.rows.data()}, a, b, out, threads);
    } else {
        const PlaneRows plane = planeFromPose(PoseMatrix{s.plane.data()});
        r.mean = layout == Layout::columns
                     ? lineDistancesWith(path, PointSet{s.count, s.columns.data()}, a, b, plane, s.source,
                                         out, threads)
                     : lineDistancesWith(path, PointRows{s.count, s.rows.data()}, a, b, plane, s.source,
                                         out, threads);
    }
    return r;
}

Result run(const Scene& s, Kernel kernel, Layout layout, KernelPath path, bool withDistances,
           PointThreads threads) {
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
                     KernelPath path, bool withDistances, PointThreads threads) {
    StackResult r;
    r.means.assign(static_cast<size_t>(poses) + 1, fromBits(kUnwritten));
    r.distances.assign(static_cast<size_t>(poses * s.count) + 1, fromBits(kUnwritten));
    double* out = withDistances ? r.distances.data() : nullptr;
    const PointSet columns{s.count, s.columns.data()};
    const PointRows rows{s.count, s.rows.data()};
    if (kernel == Kernel::placement) {
        if (layout == Layout::columns) {
            placementDistancesWith(path, columns, a, b, poses, r.means.data(), out, threads);
        } else {
            placementDistancesWith(path, rows, a, b, poses, r.means.data(), out, threads);
        }
    } else {
        const PlaneRows plane = planeFromPose(PoseMatrix{s.plane.data()});
        if (layout == Layout::columns) {
            lineDistancesWith(path, columns, a, b, poses, plane, s.source, r.means.data(), out, threads);
        } else {
            lineDistancesWith(path, rows, a, b, poses, plane, s.source, r.means.data(), out, threads);
        }
    }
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

class StackedCall : public EveryKernelPath {};

TEST_P(StackedCall, EachPoseHasItsOneCallBits) {
    const KernelPath path = GetParam();
    constexpr int kMostPoses = 64;
    const int allThreads = threadsForCall({0, 64, 1}, {0}).threads;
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
                                if (HasFailure()) return;
                            }
            }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, StackedCall, ::testing::ValuesIn(allKernelPaths),
                         [](const auto& info) { return std::string(kernelPathName(info.param)); });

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
        failWorkerStartsFrom(firstFailing);
        expectFourThreadCallExact(scene);
        EXPECT_EQ(pointWorkersRunning(), firstFailing - 1);
    }
    failWorkerStartsFrom(0);
    stopPointWorkers();
    expectFourThreadCallExact(scene);
    EXPECT_EQ(pointWorkersRunning(), 3);
}

TEST(PointWorkers, StopBetweenCallsAndStartAgain) {
    const Scene scene = makeScene(9000, 32);
    stopPointWorkers();
    stopPointWorkers();
    EXPECT_EQ(pointWorkersRunning(), 0);
    // One thread is the one-thread loop: no worker is started for it.
    run(scene, Kernel::line, Layout::rows, bestKernelPath(), true, {1, 0});
    EXPECT_EQ(pointWorkersRunning(), 0);
    for (int round = 0; round < 5; ++round) {
        expectFourThreadCallExact(scene);
        EXPECT_EQ(pointWorkersRunning(), 3);
        stopPointWorkers();
        EXPECT_EQ(pointWorkersRunning(), 0);
    }
}

// Host threads calling at once (Python threads, say), and one stopping the
// pool meanwhile: one call at a time has the workers, the others run on
// their own thread, and every result is exact.
TEST(PointWorkers, SeveralHostThreadsAtOnce) {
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
    ASSERT_EQ(pointWorkersRunning(), 3);
    const KernelPath path = bestKernelPath();
    const Result expected = run(scene, Kernel::placement, Layout::rows, path, true, {1, 0});
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        const Result r = run(scene, Kernel::placement, Layout::rows, path, true, {4, 500});
        const bool exact = sameBits(r, expected);
        const bool own = pointWorkersRunning() == 3;
        stopPointWorkers();
        _exit(exact && own ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    expectFourThreadCallExact(scene);
}

// CORBISK_SKELVANE_THREADS, read at each call: a positive integer is the
// count (up to the cap of 64); anything else is the default, the CPUs the
// process may run on, up to the kernel's own limit.
TEST(PointWorkers, ThreadCountFromTheEnvironment) {
    const ThreadingLimits limits{0, 5, 1};
    unsetenv("CORBISK_SKELVANE_THREADS");
    const int byDefault = threadsForCall(limits, threadRequestFromEnvironment()).threads;
    EXPECT_GE(byDefault, 1);
    EXPECT_LE(byDefault, 5);
    const struct {
        const char* value;
        int threads;
    } cases[] = {
        {"1", 1}, {"4", 4}, {"12", 12}, {"64", 64}, {"65", 64}, {"99999999999999999999", 64},
        {"", byDefault}, {"0", byDefault}, {"-3", byDefault}, {"3x", byDefault},
        {" 3", byDefault}, {"2.5", byDefault}, {"many", byDefault},
    };
    for (const auto& c : cases) {
        setenv("CORBISK_SKELVANE_THREADS", c.value, 1);
        EXPECT_EQ(threadsForCall(limits, threadRequestFromEnvironment()).threads, c.threads)
            << "\"" << c.value << "\"";
    }
    unsetenv("CORBISK_SKELVANE_THREADS");
}

// The host-facing functions choose by size and the request: a large call
// asking for 3 threads uses two workers and gives the same bits.
TEST(PointWorkers, LargeHostCallUsesTheThreadsAsked) {
    const Scene scene = makeScene(300000, 60);
    const PoseMatrix a{scene.a.data()}, b{scene.b.data()};
    const PointSet points{scene.count, scene.columns.data()};
    const Result one = run(scene, Kernel::placement, Layout::columns, bestKernelPath(), true, {1, 0});
    Result shared = one;
    stopPointWorkers();
    shared.mean = placementDistances(points, a, b, shared.distances.data(), {3});
    EXPECT_EQ(pointWorkersRunning(), 2);
    expectSameBits(shared, one);
    stopPointWorkers();
    placementDistances(points, a, b, shared.distances.data(), {1});
    EXPECT_EQ(pointWorkersRunning(), 0) << "1 must stay on the calling thread";
}

// The same for stacks: the threshold counts points times poses, so 64
// poses of 2,000 points are shared out while one pose of them is not; a
// request for 3 threads gives two workers and the one-pose calls' bits, and
// 1 stays on the calling thread.
TEST(PointWorkers, LargeHostStackUsesTheThreadsAsked) {
    const Scene scene = makeScene(2000, 61);
    constexpr int poses = 64;
    const std::vector<double> as = randomPoses(poses, 62, false);
    const PoseStack a{as.data(), 16}, b{scene.b.data(), 0};
    const PointSet points{scene.count, scene.columns.data()};
    std::vector<double> means(poses);
    for (int threads : {3, 1}) {
        SCOPED_TRACE(std::to_string(threads) + " threads asked");
        stopPointWorkers();
        placementDistances(points, a, b, poses, means.data(), nullptr, {threads});
        EXPECT_EQ(pointWorkersRunning(), threads - 1);
        for (int k = 0; k < poses; ++k)
            EXPECT_EQ(bitsOf(means[k]),
                      bitsOf(placementDistancesWith(bestKernelPath(), points, poseAt(a, k), poseAt(b, k), nullptr,
                                                    {1, 0})))
                << "pose " << k;
    }
    stopPointWorkers();
    placementDistances(points, a, b, 1, means.data(), nullptr, {3});
    EXPECT_EQ(pointWorkersRunning(), 0) << "one pose of 2,000 points is below the threshold";
}

}  // namespace
