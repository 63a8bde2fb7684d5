// libFuzzer harness for the threaded calls and stacks: small inputs cut into
// chunks of a few points and shared over several worker threads (the
// kernels' one entry, with a road that forces a thread count and chunk size
// of the input's choosing), each result
// checked bit for bit against the one-thread loop on the same path. A
// gateway call never gets here with so few points: the thresholds keep
// small calls on one thread.
//
// The bytes: one byte of choices (kernel, layout, whether the distances are
// stored, path), one each for the thread count and the chunk size, two for
// the point count, then the values of both poses (rows 1 to 3), the plane
// pose and the source, then the points. Then a stack of that call's poses
// and more: one byte for the poses K (2 to 20; fewer: no stack), one for
// which side is a stack (A, B or both; the other serves every k) and one
// for the poses of a group of its tiles (0: the policy's), then the further
// poses; its tiles are the chunk size long, and each pose's mean and
// distances are checked against the one-pose call on one thread. Once the bytes run out the values
// come from a generator seeded with the bytes, so that a short input still
// makes a scene whose points differ from one another; otherwise every
// distance could be the same, and a chunk handed over in the wrong place
// would go unseen. A breach prints what differs and aborts, which libFuzzer
// reports as a crash.
//
// With THREADS_FUZZER_BREAK_HAND_OVER=1 in the environment the harness runs
// the kernels with their hand-over broken (BrokenHandOver), to show that it
// finds one.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "common/kernel_path.h"
#include "common/kernel_call.h"
#include "corbisk/placement_paths.h"
#include "skelvane/line_paths.h"
#include "corbisk/placement_distances.h"
#include "skelvane/line_distances.h"
#include "skelvane/projection.h"
#include "tests/support/double_bits.h"

namespace {

constexpr int kMaxPoints = 400;
constexpr int kGuard = 4;
// Written before every call: the kernels' outputs all come out of
// arithmetic, which quiets a signalling NaN, so none can equal it.
constexpr uint64_t kUnwritten = 0x7ff4dead0000beefULL;

// The input's bytes front to back, then a splitmix64 stream seeded with all
// of them.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at;
    uint64_t state;
};

Reader readerOf(const uint8_t* data, size_t size) {
    uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001b3ULL;
    return {data, size, 0, hash};
}

uint64_t generated(Reader& in) {
    uint64_t z = (in.state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

uint8_t readByte(Reader& in) {
    return in.at < in.size ? in.data[in.at++] : static_cast<uint8_t>(generated(in));
}

// Mostly ordinary coordinates; now and then a value that takes the
// arithmetic off its ordinary road, or any double at all.
double readValue(Reader& in) {
    static const double specials[] = {
        0.0, -0.0, 1.0, -1.0,
        std::numeric_limits<double>::quiet_NaN(), fromBits(0xfff8000000001234ULL),
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
        1e-300, 1e300,
    };
    const uint8_t b = readByte(in);
    if (b < sizeof specials / sizeof specials[0]) return specials[b];
    if (b == 255) {
        uint64_t bits = 0;
        for (int k = 0; k < 8; ++k) bits |= static_cast<uint64_t>(readByte(in)) << (8 * k);
        return fromBits(bits);
    }
    // A coordinate in [-4, 4) with some bits below the byte's.
    return (static_cast<double>(b) - 128.0) / 32.0 + static_cast<double>(readByte(in)) / 8192.0;
}

std::vector<double> readPose(Reader& in) {
    std::vector<double> pose(16, 0.0);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r) pose[4 * c + r] = readValue(in);
    pose[15] = 1.0;
    return pose;
}

struct Call {
    bool line;
    bool rows;
    bool withDistances;
    KernelPath path;
    int32_t count;
    std::vector<double> columns, interleaved, poseA, poseB, planePose;
    Point3 source;
};

struct Result {
    double mean;
    std::vector<double> distances;  // kGuard unwritten, count, kGuard unwritten
};

// Pose k's distances of a stack of `poses`, from k * count on, between
// guards; and its means, with a guard after them.
struct StackResult {
    std::vector<double> means;
    std::vector<double> distances;
};

// The kernels' tables on every path with the hand-over broken, as a slip in
// the ring's indexing would break it: each chunk or tile measured into a
// slot (for another thread to add) hands over the slot's distances of the
// thread's chunk before, and keeps its own for the next.
template <class Data>
struct BrokenHandOver {
    static inline decltype(PathEntries<Data>::poses) real[5];
    static inline PathEntries<Data> entries[5];

    template <int path>
    static void poses(const PointCoordinates& points, PoseStack a, PoseStack b, const Data& data, std::ptrdiff_t poses,
                      StackOutput output, double* values, double* distances, std::ptrdiff_t stride) {
        real[path](points, a, b, data, poses, output, values, distances, stride);
        if (output != StackOutput::slot) return;
        thread_local std::vector<double> before;
        const size_t count = static_cast<size_t>(poses * points.count);
        std::vector<double> made(values, values + count);
        before.resize(count, 0.0);
        std::copy(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(count), values);
        before = made;
    }

    static KernelPaths<Data> of(const KernelPaths<Data>& paths) {
        const PathEntries<Data>* reals[5] = {paths.scalar, paths.sse2, paths.avx2, paths.avx512, paths.neon};
        decltype(PathEntries<Data>::poses) broken[5] = {poses<0>, poses<1>, poses<2>, poses<3>, poses<4>};
        const PathEntries<Data>* made[5] = {};
        for (int p = 0; p < 5; ++p)
            if (reals[p]) {
                real[p] = reals[p]->poses;
                entries[p] = *reals[p];
                entries[p].poses = broken[p];
                made[p] = &entries[p];
            }
        return {made[0], made[1], made[2], made[3], made[4]};
    }
};

bool brokenHandOver = false;

void runKernel(const Call& call, const PoseCall& poseCall, ThreadPlan threads) {
    static const KernelPaths<PlacementCallData> brokenPlacement =
        BrokenHandOver<PlacementCallData>::of(KERNEL_ENTRIES(placementPath));
    static const KernelPaths<ProjectionSetup<double>> brokenLine =
        BrokenHandOver<ProjectionSetup<double>>::of(KERNEL_ENTRIES(linePath));
    const CallRoad road = roadWith(call.path, threads);
    const PlaneRows plane = planeFromPose(PoseMatrix{call.planePose.data()});
    if (brokenHandOver) {
        if (call.line) {
            runCall(brokenLine, poseCall, prepareProjection(plane, call.source), road);
        } else {
            runCall(brokenPlacement, poseCall, PlacementCallData{}, road);
        }
    } else if (call.line) {
        lineDistances(poseCall, plane, call.source, road);
    } else {
        placementDistances(poseCall, road);
    }
}

PointCoordinates pointsOf(const Call& call) {
    return call.rows ? coordinatesOfRows(call.count, call.interleaved.data())
                     : coordinatesOf(PointSet{call.count, call.columns.data()});
}

StackResult runStack(const Call& call, PoseStack a, PoseStack b, std::ptrdiff_t poses, ThreadPlan threads) {
    StackResult r;
    r.means.assign(static_cast<size_t>(poses) + 1, fromBits(kUnwritten));
    r.distances.assign(static_cast<size_t>(poses * call.count) + 2 * kGuard, fromBits(kUnwritten));
    double* out = call.withDistances ? r.distances.data() + kGuard : nullptr;
    runKernel(call, PoseCall{pointsOf(call), a, b, poses, r.means.data(), out}, threads);
    return r;
}

Result run(const Call& call, ThreadPlan threads) {
    Result r;
    r.distances.assign(static_cast<size_t>(call.count) + 2 * kGuard, fromBits(kUnwritten));
    double* out = call.withDistances ? r.distances.data() + kGuard : nullptr;
    const PoseMatrix a{call.poseA.data()}, b{call.poseB.data()};
    runKernel(call, onePoseCall(pointsOf(call), a, b, &r.mean, out), threads);
    return r;
}

std::string hexOf(uint64_t bits) {
    char text[24];
    std::snprintf(text, sizeof text, "%016" PRIx64, bits);
    return text;
}

[[noreturn]] void fail(const Call& call, ThreadPlan threads, const std::string& what) {
    std::fprintf(stderr,
                 "threads fuzzer: %s (%s, %s, %s, %s path, %d points, %d threads, chunks of %td points, groups of "
                 "%td poses)\n",
                 what.c_str(), call.line ? "skelvane" : "corbisk", call.rows ? "rows" : "columns",
                 call.withDistances ? "with distances" : "mean only", kernelPathName(call.path), call.count,
                 threads.threads, threads.chunkPoints, threads.groupPoses);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* broken = std::getenv("THREADS_FUZZER_BREAK_HAND_OVER");
    brokenHandOver = broken && std::strcmp(broken, "1") == 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in = readerOf(data, size);
    const uint8_t choices = readByte(in);
    std::vector<KernelPath> paths;
    for (KernelPath path : allKernelPaths)
        if (kernelPathAvailable(path)) paths.push_back(path);

    Call call;
    call.line = choices & 1;
    call.rows = choices & 2;
    call.withDistances = !(choices & 4);
    call.path = paths[(choices >> 3) % paths.size()];
    // Several workers and chunks of a few points, so that a call of a few
    // hundred points passes through many hand-overs; both counted so that
    // a zero byte gives a threaded call.
    const ThreadPlan threads{2 + (readByte(in) + 2) % 7, 1 + (readByte(in) + 4) % 24};
    const int low = readByte(in);
    call.count = static_cast<int32_t>((low + 256 * readByte(in) + 133) % (kMaxPoints + 1));
    call.poseA = readPose(in);
    call.poseB = readPose(in);
    call.planePose = readPose(in);
    call.source = {readValue(in), readValue(in), readValue(in)};
    const size_t n = static_cast<size_t>(call.count);
    // Never empty: a host's array of no points still has an address.
    call.columns.assign(3 * n + 1, 0.0);
    call.interleaved.assign(3 * n + 1, 0.0);
    for (size_t i = 0; i < n; ++i)
        for (size_t c = 0; c < 3; ++c) {
            const double v = readValue(in);
            call.columns[c * n + i] = v;
            call.interleaved[3 * i + c] = v;
        }

    const Result one = run(call, {1, 0});
    const Result shared = run(call, threads);
    if (bitsOf(shared.mean) != bitsOf(one.mean))
        fail(call, threads, "the mean has the bits " + hexOf(bitsOf(shared.mean)) + " where one thread gives " +
                                hexOf(bitsOf(one.mean)));
    for (size_t i = 0; i < one.distances.size(); ++i) {
        const bool guard = i < kGuard || i >= kGuard + n;
        const std::string what = guard ? "array element " + std::to_string(i) + " (a guard)"
                                       : "distance " + std::to_string(i - kGuard);
        // Every distance asked for is written, nothing else is.
        if ((bitsOf(one.distances[i]) != kUnwritten) != (!guard && call.withDistances))
            fail(call, {1, 0}, "one thread leaves " + what + " with the bits " + hexOf(bitsOf(one.distances[i])));
        if (bitsOf(shared.distances[i]) != bitsOf(one.distances[i]))
            fail(call, threads, what + " has the bits " + hexOf(bitsOf(shared.distances[i])) +
                                    " where one thread gives " + hexOf(bitsOf(one.distances[i])));
    }

    const int poses = readByte(in) % 21;
    if (poses < 2) return 0;
    const int stacked = readByte(in) % 3;  // A, B, both
    ThreadPlan tiles = threads;
    tiles.groupPoses = readByte(in) % 13;
    std::vector<double> as = call.poseA, bs = call.poseB;
    for (int k = 1; k < poses; ++k) {
        if (stacked != 1) {
            const std::vector<double> pose = readPose(in);
            as.insert(as.end(), pose.begin(), pose.end());
        }
        if (stacked != 0) {
            const std::vector<double> pose = readPose(in);
            bs.insert(bs.end(), pose.begin(), pose.end());
        }
    }
    const PoseStack a{as.data(), stacked == 1 ? 0 : 16}, b{bs.data(), stacked == 0 ? 0 : 16};
    const StackResult stack = runStack(call, a, b, poses, tiles);
    const std::string side = stacked == 0 ? "A stacked" : stacked == 1 ? "B stacked" : "both stacked";
    for (int k = 0; k < poses; ++k) {
        Call single = call;
        const PoseMatrix ak = poseAt(a, k), bk = poseAt(b, k);
        single.poseA.assign(ak.data, ak.data + 16);
        single.poseB.assign(bk.data, bk.data + 16);
        const Result own = run(single, {1, 0});
        const std::string pose = side + ", pose " + std::to_string(k) + " of " + std::to_string(poses);
        if (bitsOf(stack.means[k]) != bitsOf(own.mean))
            fail(call, tiles, pose + ": the mean has the bits " + hexOf(bitsOf(stack.means[k])) +
                                  " where its own call gives " + hexOf(bitsOf(own.mean)));
        for (size_t i = 0; call.withDistances && i < n; ++i) {
            const double got = stack.distances[kGuard + static_cast<size_t>(k) * n + i];
            if (bitsOf(got) != bitsOf(own.distances[kGuard + i]))
                fail(call, tiles, pose + ": distance " + std::to_string(i) + " has the bits " + hexOf(bitsOf(got)) +
                                      " where its own call gives " + hexOf(bitsOf(own.distances[kGuard + i])));
        }
    }
    if (bitsOf(stack.means[poses]) != kUnwritten) fail(call, tiles, "a mean written past the last pose");
    const size_t written = call.withDistances ? static_cast<size_t>(poses) * n : 0;
    for (size_t i = 0; i < stack.distances.size(); ++i)
        if ((i < kGuard || i >= kGuard + written) && bitsOf(stack.distances[i]) != kUnwritten)
            fail(call, tiles, "stack array element " + std::to_string(i) + " written (past what was asked)");
    return 0;
}
