// The one loop over the points that both kernels share: one pass over memory,
// each distance written and added to the sum in point order.
//
// A kernel's per-point arithmetic comes in two parts, `firstSteps` (point to
// `Partial`) and `lastSteps` (`Partial` to distance), and the loop runs them
// over blocks of `blockVectors` vectors, one block behind the other: the
// first steps of a block, into a small local array, then the last steps of
// the block before it. Each point still goes through exactly the same
// operations; only their timing changes. Why: one point's operations form a
// long dependency chain (two divisions and a square root in a row for the
// line distance), and the floating-point side of the CPU holds only about a
// hundred operations waiting for their inputs (measured on Zen 2), far fewer
// than its reorder buffer. Run point after point, the chain of the vector in
// flight fills that window, and the next vector's independent work cannot
// start. Run step by step, the operations that enter the schedulers depend
// on results finished a whole block earlier. Even a one-vector block helps a
// short chain: its last step (corbisk's square root) then starts from a
// value made one vector earlier.
#pragma once

#include <cstddef>
#include <type_traits>

#include "common/lanes.h"
#include "common/poses.h"

namespace {

// Points at..at + laneWidth - 1 of `points`, one point per lane. With stride
// 1 (columns) each coordinate is one load; with stride 3 (interleaved rows)
// the vectors of x0 y0 z0 x1 ... are sorted into x, y and z by shuffles
// (loadInterleavedTriples). Loading moves values only, so a point's distance
// has the same bits in either layout.
template <int stride, class Lane>
inline Triple<Lane> loadPoints(const PointCoordinates& points, std::ptrdiff_t at) {
    const std::ptrdiff_t offset = at * stride;
    if constexpr (stride == 3 && laneWidth<Lane> > 1) {
        Triple<Lane> p;
        // One stream of rows, where columns are three: the hardware
        // prefetcher alone left rows slower than columns past the caches, so
        // they are asked for 6 KiB ahead, every line of it (8 points' rows
        // span three lines; as measured:
        // docs/performance.md#choices-measured-while-tuning). A prefetch
        // reads nothing into the computation, and one beyond the array's end
        // is harmless.
        for (int line = 0; line < 3 * laneWidth<Lane>; line += 8)
            __builtin_prefetch(points.x + offset + 768 + line);
        loadInterleavedTriples(points.x + offset, p.x, p.y, p.z);
        return p;
    } else {
        // Each column asked for 256 points ahead, as the rows are (768
        // doubles): past the caches the long chains keep the core from
        // running far ahead to the next lines itself (as measured:
        // docs/performance.md#choices-measured-while-tuning).
        if constexpr (laneWidth<Lane> > 1) {
            __builtin_prefetch(points.x + offset + 256);
            __builtin_prefetch(points.y + offset + 256);
            __builtin_prefetch(points.z + offset + 256);
        }
        return {loadLanesEvery<Lane, stride>(points.x + offset),
                loadLanesEvery<Lane, stride>(points.y + offset),
                loadLanesEvery<Lane, stride>(points.z + offset)};
    }
}

// sum + each of the `width` columns of a tile, in column order: pose g's
// distances of `width` consecutive points are at from + g * poseStride, and
// lane g of `sum` is pose g's running sum. Column l is point l's distances
// of every pose, so each lane adds its pose's distances point after point,
// with the operation and operand order of accumulate: the same bits as
// `width` scalar sums. The tile is turned by shuffles, which move values
// only. Where one vector add serves `width` poses, the scalar sums took one
// adder's slot for every pose and point, a third of corbisk's additions.
// A group of fewer `poses` than lanes (a stack's last) fills the other lanes
// with pose 0's distances, whose sums nobody reads: a group of 2 to 5 poses
// measured 5 to 14% faster than with a scalar sum a pose (Zen 5).
template <class Lane>
POINT_ARITHMETIC void addColumns(Lane& sum, const double* from, std::ptrdiff_t poseStride, int poses) {
    constexpr int width = laneWidth<Lane>;
    using Vector = decltype(sum.v);
    Vector row[width];
    for (int g = 0; g < width; ++g) row[g] = loadLanes<Lane>(from + (g < poses ? g : 0) * poseStride).v;
    Lane column[width];
    if constexpr (width == 8) {
        // Pairs of poses (points 0 2 4 6 and 1 3 5 7), then pairs of those
        // (points 0 4, 2 6, 1 5, 3 7), then the columns.
        Vector pairs[8], quads[8];
        for (int g = 0; g < 8; g += 2) {
            pairs[g] = LANES_SHUFFLE(row[g], row[g + 1], 0, 8, 2, 10, 4, 12, 6, 14);
            pairs[g + 1] = LANES_SHUFFLE(row[g], row[g + 1], 1, 9, 3, 11, 5, 13, 7, 15);
        }
        for (int h = 0; h < 8; h += 4)
            for (int o = 0; o < 2; ++o) {
                quads[h + o] = LANES_SHUFFLE(pairs[h + o], pairs[h + o + 2], 0, 1, 4, 5, 8, 9, 12, 13);
                quads[h + o + 2] =
                    LANES_SHUFFLE(pairs[h + o], pairs[h + o + 2], 2, 3, 6, 7, 10, 11, 14, 15);
            }
        for (int q = 0; q < 4; ++q) {
            column[q].v = LANES_SHUFFLE(quads[q], quads[q + 4], 0, 1, 4, 5, 8, 9, 12, 13);
            column[q + 4].v = LANES_SHUFFLE(quads[q], quads[q + 4], 2, 3, 6, 7, 10, 11, 14, 15);
        }
    } else if constexpr (width == 4) {
        const Vector low01 = LANES_SHUFFLE(row[0], row[1], 0, 4, 2, 6);  // points 0 2
        const Vector high01 = LANES_SHUFFLE(row[0], row[1], 1, 5, 3, 7);  // points 1 3
        const Vector low23 = LANES_SHUFFLE(row[2], row[3], 0, 4, 2, 6);
        const Vector high23 = LANES_SHUFFLE(row[2], row[3], 1, 5, 3, 7);
        column[0].v = LANES_SHUFFLE(low01, low23, 0, 1, 4, 5);
        column[1].v = LANES_SHUFFLE(high01, high23, 0, 1, 4, 5);
        column[2].v = LANES_SHUFFLE(low01, low23, 2, 3, 6, 7);
        column[3].v = LANES_SHUFFLE(high01, high23, 2, 3, 6, 7);
    } else {
        static_assert(width == 2, "lanes of 2, 4 or 8 doubles");
        column[0].v = LANES_SHUFFLE(row[0], row[1], 0, 2);
        column[1].v = LANES_SHUFFLE(row[0], row[1], 1, 3);
    }
    for (int l = 0; l < width; ++l) sum = sum + column[l];
}

// How the loop walks a call. A step is one block of points measured for one
// pose: the first steps of that block, the last steps of the step before,
// and (a share of) the sum over a group of steps finished before. OnePose
// is the one-pose call: block after block, each block a group of its own,
// summed whole two steps after it was made. PoseSweep (below) is a stack:
// for each block, every pose in turn, and a group is as many poses as lanes
// on one block, whose sums go on side by side in one vector.
template <class Wide, class Narrow>
struct OnePose {
    const Wide& wide;
    const Narrow& narrow;

    static constexpr int blockVectors = Wide::blockVectors;
    static constexpr int groupPoses = 1;
    // The scalar path runs point after point: a chain of one lane gains
    // nothing from the steps.
    template <class Lane>
    static constexpr bool staged = laneWidth<Lane> > 1;
    template <class Lane>
    static constexpr bool vectorSums = false;
    static constexpr bool sideBySide = false;
    using Partial = typename Wide::Partial;
    // Block `block` of the one pose.
    struct Step {
        std::ptrdiff_t block;
        static constexpr std::ptrdiff_t pose = 0;
    };
    struct Group {
        std::ptrdiff_t block;
        static constexpr std::ptrdiff_t pose = 0;
        static constexpr int count = 1;
    };
    // Step j makes one step, finishes the one before and adds share
    // `share` of `shares` of a group's distances.
    struct Steps {
        Step made, finished;
        Group summed;
        static constexpr int share = 0;
        static constexpr int shares = 1;
    };

    static constexpr std::ptrdiff_t poses() { return 1; }
    static constexpr std::ptrdiff_t distanceStride() { return 0; }
    // Step j: block j is made, j - 1 finished, j - 2 summed, whole.
    static Steps stepsOf(std::ptrdiff_t j) { return {{j}, {j - 1}, {j - 2}}; }
    // Where a step's distances wait for the sum: one of two buffers, place 0.
    template <class S>
    static int bufferOf(const S& step) {
        return step.block & 1;
    }
    static int placeOf(const Step&) { return 0; }

    template <class Lane, class PointsAt>
    __attribute__((always_inline)) auto firstStepsOf(const Step& step, int, const PointsAt& pointsAt) const {
        return [this, step, &pointsAt](int v) __attribute__((always_inline)) {
            return wide.firstSteps(pointsAt(Lane{}, (step.block * blockVectors + v) * laneWidth<Lane>));
        };
    }
    __attribute__((always_inline)) static auto lastSteps(const Partial& partial) { return Wide::lastSteps(partial); }
    __attribute__((always_inline)) auto tailStepsOf(std::ptrdiff_t) const {
        return [this](const Triple<Lanes1>& p) __attribute__((always_inline)) {
            return Narrow::lastSteps(narrow.firstSteps(p));
        };
    }
};

// The loop for one layout (`stride`) and one choice of whether distances are
// stored, so that the mean-only call carries no per-point test. It adds each
// pose's distances to sums[pose], which start from what they hold (a
// threaded call's chunk continues the chain of the chunks before it), and
// stores pose k's distances from distances + k * N on. With `addToSum` false
// (one pose only) it is the same loop with the sum taken out: a worker's
// chunk (see point_workers.h), whose distances go to `slot` for the calling
// thread to add, and to `distances` if stored; with `streamDistances` the
// distances go to memory past the caches (streamLanes), and `distances` must
// then be aligned for them. Inlined into its caller, always: called out of
// line, through references to the prepared measures, the line distance
// measured 6% slower on AVX2 (Zen 3), one register fewer for a loop that
// already spills.
template <int stride, bool storeDistances, bool streamDistances, bool addToSum, class Lane, class Sweep>
__attribute__((always_inline)) inline void sweepOverPointsWith(const PointCoordinates& points, double* distances,
                                                              double* slot, Sweep& sweep, double* sums) {
    constexpr int width = laneWidth<Lane>;
    const std::ptrdiff_t n = points.count;
    const PointCoordinates view = points;
    auto pointsAt = [&](auto lanes, std::ptrdiff_t at) {
        return loadPoints<stride, decltype(lanes)>(view, at);
    };
    const std::ptrdiff_t poses = sweep.poses();
    const std::ptrdiff_t poseStride = sweep.distanceStride();

    // The only serial parts (`sums`): one addition per point and pose, in
    // point order.
    std::ptrdiff_t i = 0;
    if constexpr (Sweep::template staged<Lane>) {
        constexpr int blockVectors = Sweep::blockVectors;
        constexpr int blockPoints = blockVectors * width;
        constexpr int group = Sweep::groupPoses;
        const std::ptrdiff_t vectorCount = n / width;
        const std::ptrdiff_t fullBlocks = vectorCount / blockVectors;
        const std::ptrdiff_t blocks = (vectorCount + blockVectors - 1) / blockVectors;
        auto vectorsIn = [&](std::ptrdiff_t block) -> int {
            if (block < 0 || block >= blocks) return 0;
            return block < fullBlocks ? blockVectors : static_cast<int>(vectorCount - fullBlocks * blockVectors);
        };
        // Two steps' partials: one step's are made while the one before
        // is finished.
        typename Sweep::Partial partials[2][blockVectors];
        // Two groups' distances, for the sum: one group's are added while
        // the next one's are written. The sum reads them here, never from
        // the caller's array, which the kernel only writes.
        double blockDistances[addToSum ? 2 : 1][group][blockPoints];
        auto output = [&](int buffer, int place, std::ptrdiff_t pose, std::ptrdiff_t block) -> double* {
            if constexpr (addToSum) {
                (void)block, (void)pose;
                return blockDistances[buffer][place];
            } else {
                (void)buffer, (void)place;
                // Nothing is read or written before the first block.
                return slot + pose * n + (block < 0 ? 0 : block) * blockPoints;
            }
        };
        // Step j: the first steps of step j, the last steps of step j - 1
        // (stored), and a share of the sum over a group finished before,
        // read back from memory (which measured a little faster than taking
        // each vector apart in registers). So no step waits for its own
        // results: the last steps start from partials made a whole step
        // earlier, and the sum's chain of additions runs alongside the
        // arithmetic instead of waiting behind the square roots. The one
        // pose sums block j - 2 whole. A stack's sums go on pose beside pose,
        // a group's over the steps of the group after it: one pose's block
        // summed alone was a chain of additions that the next pose's, a step
        // later in the instruction stream, could not overlap, and a group's
        // block summed in one step a chain that step could not hide (Zen 5).
        auto step = [&](std::ptrdiff_t j, const typename Sweep::Steps& steps, int firstVectors, int lastVectors,
                        int summedVectors) __attribute__((always_inline)) {
            const auto& made = steps.made;
            const auto& finished = steps.finished;
            const auto& summed = steps.summed;
            typename Sweep::Partial* madePartials = partials[j & 1];
            const auto firstSteps = sweep.template firstStepsOf<Lane>(made, firstVectors, pointsAt);
            if constexpr (!Sweep::sideBySide)
                for (int v = 0; v < firstVectors; ++v) madePartials[v] = firstSteps(v);
            const typename Sweep::Partial* finishing = partials[(j - 1) & 1];
            double* out = output(sweep.bufferOf(finished), sweep.placeOf(finished), finished.pose, finished.block);
            const int summedBuffer = sweep.bufferOf(summed);
            // This step's share of the summed group's vectors (none once the
            // group is summed whole).
            const int share = steps.share < steps.shares ? steps.share : steps.shares;
            const int addFrom = summedVectors * share / steps.shares;
            const int addTo = share < steps.shares ? summedVectors * (share + 1) / steps.shares : addFrom;
            auto finish = [&](int v) __attribute__((always_inline)) {
                const Lane distance = Sweep::lastSteps(finishing[v]);
                storeLanes(out + v * width, distance);
                if constexpr (storeDistances) {
                    double* to = distances + finished.pose * poseStride + finished.block * blockPoints + v * width;
                    if constexpr (streamDistances) {
                        streamLanes(to, distance);
                    } else {
                        storeLanes(to, distance);
                    }
                }
            };
            // The last steps, and `add(v)` adding vector v of the summed
            // group.
            auto finishAdding = [&](auto add) __attribute__((always_inline)) {
                int v = 0;
                if constexpr (Sweep::sideBySide) {
                    // A stack's first steps run beside the last steps, vector
                    // by vector: the divider's square roots then overlap the
                    // adders' work, and corbisk's stacks took 0.7 times as
                    // long as with two loops (Zen 5). Its sums follow: beside
                    // them they measured a few percent slower.
                    for (; v < firstVectors && v < lastVectors; ++v) {
                        madePartials[v] = firstSteps(v);
                        finish(v);
                    }
                    for (int m = v; m < firstVectors; ++m) madePartials[m] = firstSteps(m);
                    for (; v < lastVectors; ++v) finish(v);
                    if constexpr (addToSum)
                        for (int a = addFrom; a < addTo; ++a) add(a);
                } else {
                    // One pose: its whole block two back, beside the last
                    // steps (addFrom is 0).
                    for (; v < lastVectors; ++v) {
                        finish(v);
                        if constexpr (addToSum)
                            if (v < addTo) add(v);
                    }
                    if constexpr (addToSum)
                        for (; v < addTo; ++v) add(v);
                }
            };
            if constexpr (!addToSum) {
                finishAdding([](int) {});
            } else {
                bool done = false;
                if constexpr (Sweep::template vectorSums<Lane>) {
                    // Lane g of one vector is pose g's sum.
                    if (summed.count > 0) {
                        Lane sumOfPoses = loadLanes<Lane>(sums + summed.pose);
                        const double* from = output(summedBuffer, 0, 0, summed.block);
                        const int count = summed.count;
                        finishAdding([&](int v) __attribute__((always_inline)) {
                            addColumns(sumOfPoses, from + v * width, blockPoints, count);
                        });
                        storeLanes(sums + summed.pose, sumOfPoses);
                        done = true;
                    }
                }
                if (!done) {
                    double sum[group];
                    for (int g = 0; g < group; ++g) sum[g] = g < summed.count ? sums[summed.pose + g] : 0.0;
                    finishAdding([&](int v) __attribute__((always_inline)) {
                        for (int l = 0; l < width; ++l)
                            for (int g = 0; g < group; ++g)
                                if (g < summed.count)
                                    accumulate(sum[g], output(summedBuffer, g, 0, summed.block)[v * width + l]);
                    });
                    for (int g = 0; g < group; ++g)
                        if (g < summed.count) sums[summed.pose + g] = sum[g];
                }
            }
        };
        auto summedVectorsOf = [&](const typename Sweep::Group& summed) {
            return summed.count > 0 ? vectorsIn(summed.block) : 0;
        };
        auto stepSized = [&](std::ptrdiff_t j) __attribute__((always_inline)) {
            const auto steps = sweep.stepsOf(j);
            step(j, steps, vectorsIn(steps.made.block), vectorsIn(steps.finished.block), summedVectorsOf(steps.summed));
        };
        std::ptrdiff_t j = 0;
        for (; j < 2; ++j) stepSized(j);
        // Every step in reach is on a full block: the same work each time,
        // no tests.
        const std::ptrdiff_t fullSteps = fullBlocks * poses;
        for (; j < fullSteps; ++j) {
            const auto steps = sweep.stepsOf(j);
            step(j, steps, blockVectors, blockVectors, steps.summed.count > 0 ? blockVectors : 0);
        }
        const std::ptrdiff_t allSteps = blocks * poses;
        for (; j < allSteps + 2; ++j) stepSized(j);
        i = vectorCount * width;
    }
// The points that do not fill a vector (every point, on a path that is
    // not staged), pose by pose.
    for (std::ptrdiff_t pose = 0; pose < poses; ++pose) {
        const auto tailSteps = sweep.tailStepsOf(pose);
        double sum = addToSum ? sums[pose] : 0.0;
        for (std::ptrdiff_t t = i; t < n; ++t) {
            const Lanes1 distance = tailSteps(pointsAt(Lanes1{}, t));
            if constexpr (storeDistances) storeLanes(distances + pose * poseStride + t, distance);
            if constexpr (addToSum) {
                accumulate(sum, distance.v);
            } else {
                storeLanes(slot + pose * n + t, distance);
            }
        }
        if constexpr (addToSum) sums[pose] = sum;
    }
    if constexpr (streamDistances) streamedStoresDone();
}

template <int stride, bool addToSum, class Lane, class Wide, class Narrow>
double sumOverPointsIn(const PointCoordinates& points, double* distances, double* slot, const Wide& wide,
                       const Narrow& narrow, double sum) {
    OnePose<Wide, Narrow> sweep{wide, narrow};
    double sums[1] = {sum};
    if (distances) {
        sweepOverPointsWith<stride, true, false, addToSum, Lane>(points, distances, slot, sweep, sums);
    } else {
        sweepOverPointsWith<stride, false, false, addToSum, Lane>(points, nullptr, slot, sweep, sums);
    }
    return sums[0];
}

// The prepared measures stay in memory, where the loop reads its constants
// as the operands of its arithmetic: their address escapes (into an empty
// asm), so any store of the loop might change them, and GCC neither hoists
// them into registers it does not have nor copies them to the stack again
// at every step. Left to the inliner, whether it did depended on whether
// the other layout's loop was called out of line; when it did, corbisk took
// 1.3 times as long on AVX2 (Zen 5).
template <class Wide, class Narrow>
inline void keepInMemory(const Wide& wide, const Narrow& narrow) {
    __asm__("" : : "r"(&wide), "r"(&narrow) : "memory");
}

template <bool addToSum, class Lane, class Measure>
double overPoints(const PointCoordinates& points, double* distances, double* slot,
                  const Measure& measure, double sum) {
    const auto wide = measure.template prepare<Lane>();
    const auto narrow = measure.template prepare<Lanes1>();
    keepInMemory(wide, narrow);
    if (points.stride == 3)
        return sumOverPointsIn<3, addToSum, Lane>(points, distances, slot, wide, narrow, sum);
    return sumOverPointsIn<1, addToSum, Lane>(points, distances, slot, wide, narrow, sum);
}

// From this many points on, a call's distances are streamed to memory
// (streamLanes): 8 MiB of them, with 24 MiB of points read, are not in a
// core's caches when the call returns (as measured:
// docs/performance.md#choices-measured-while-tuning). Chunks of a threaded
// call are far smaller and never stream.
constexpr std::ptrdiff_t streamedDistancesFrom = std::ptrdiff_t{1} << 20;

// The whole call with its distances streamed: the `head` points before the
// first aligned vector of distances go through the one-lane loop, then the
// rest, the sum continued, so every point has the same operations and the
// sum the same order as in overPoints. A function of its own, so that
// overPoints' loops are compiled as before: with a third copy of the loop
// in it, GCC 12 stopped inlining the measures' steps.
template <class Lane, class Measure>
__attribute__((noinline)) double streamOverPoints(const PointCoordinates& points, double* distances,
                                                  const Measure& measure, std::ptrdiff_t head) {
    using Wide = decltype(measure.template prepare<Lane>());
    using Narrow = decltype(measure.template prepare<Lanes1>());
    const Wide wide = measure.template prepare<Lane>();
    const Narrow narrow = measure.template prepare<Lanes1>();
    const PointCoordinates first = pointsFrom(points, 0, head);
    const PointCoordinates rest = pointsFrom(points, head, points.count - head);
    const Wide ownWide = wide;
    OnePose<Wide, Narrow> wideSweep{ownWide, narrow};
    OnePose<Narrow, Narrow> narrowSweep{narrow, narrow};
    auto overBoth = [&](auto layout) {
        constexpr int stride = decltype(layout)::value;
        double sums[1] = {+0.0};
        sweepOverPointsWith<stride, true, false, true, Lanes1>(first, distances, nullptr, narrowSweep, sums);
        sweepOverPointsWith<stride, true, true, true, Lane>(rest, distances + head, nullptr, wideSweep, sums);
        return sums[0];
    };
    if (points.stride == 3) return overBoth(std::integral_constant<int, 3>{});
    return overBoth(std::integral_constant<int, 1>{});
}

// `measure` is prepared once per call for the wide lane type and once for
// Lanes1 (the tail that does not fill a vector). Both run the same template,
// so a point's distance has the same bits whichever of them handles it.
// `distances` may be null when the caller wants only the mean. The points'
// stride must be 1 or 3.
template <class Lane, class Measure>
double sumOverPoints(const PointCoordinates& points, double* distances, const Measure& measure) {
    const double count = static_cast<double>(points.count);
    if constexpr (lanesStream<Lane>) {
        const std::ptrdiff_t head = distances ? doublesBeforeStreamable<Lane>(distances) : -1;
        if (points.count >= streamedDistancesFrom && head >= 0)
            return pinnedDiv(streamOverPoints<Lane>(points, distances, measure, head), count);
    }
    return pinnedDiv(overPoints<true, Lane>(points, distances, nullptr, measure, +0.0), count);
}

// `sum` plus the distances of `points` in point order, by the same loop,
// with the distances stored as sumOverPoints does: a chunk of a threaded
// call that the calling thread computes itself.
template <class Lane, class Measure>
double continueSumOverPoints(const PointCoordinates& points, double* distances, const Measure& measure,
                             double sum) {
    return overPoints<true, Lane>(points, distances, nullptr, measure, sum);
}

// The distances of `points` into `slot` (and `distances` if not null), by
// the same loop without the sum: a chunk of a threaded call.
template <class Lane, class Measure>
void distancesOverPoints(const PointCoordinates& points, double* slot, double* distances,
                         const Measure& measure) {
    overPoints<false, Lane>(points, distances, slot, measure, +0.0);
}

// A stack: pose k of `first` against pose k of `second` (stride 0: one
// matrix for every k). For each block the points are loaded once, into
// `block`, and every pose is measured on them in turn; a stack of stride 0
// does its part (FirstSide, SecondSide of the measure) for the block once,
// into `block` too, and every pose then reads it. The same
// operations as the one-pose loop, on the same values, so the same bits.
// Each pose's rows are made once per block (12 broadcasts a stacked side),
// and a step's loops must fill and drain: both cost as much as eight vectors
// of corbisk's arithmetic, so a stack's blocks are longer
// (stackBlockVectors): 256 points measured 1.6 times as fast as 64 for
// corbisk (Zen 5).
template <class Lane, class Measure, bool firstShared, bool secondShared>
struct PoseSweep {
    using Wide = typename Measure::template Prepared<Lane>;
    using Narrow = typename Measure::template Prepared<Lanes1>;
    static constexpr int blockVectors = Wide::stackBlockVectors;
    // As many poses as lanes (four on the scalar path), for the sums of a
    // group in one vector (addColumns).
    static constexpr int groupPoses = laneWidth<Lane> > 1 ? laneWidth<Lane> : 4;
    // The block's points and what the shared stack makes of them.
    struct Block {
        Triple<Lane> points[blockVectors];
        typename Wide::FirstSide firstSides[firstShared ? blockVectors : 1];
        typename Wide::SecondSide secondSides[secondShared ? blockVectors : 1];
    };

    // Prepared with pose 0 of each stack: the rows of a stack of stride 0,
    // and what the measure prepares once a call (skelvane's projection).
    const Wide& wide;
    const Narrow& narrow;
    PoseStack firstPoses, secondPoses;
    std::ptrdiff_t count;
    Block& block;
    std::ptrdiff_t blocks;  // of the call's points
    std::ptrdiff_t stride;  // from one pose's distances to the next one's

    template <class>
    static constexpr bool staged = true;
    template <class>
    static constexpr bool vectorSums = laneWidth<Lane> > 1;
    static constexpr bool sideBySide = true;
    using Partial = typename Wide::Partial;
    // Pose `pose` on block `block`.
    struct Step {
        std::ptrdiff_t block, pose;
    };
    // Poses pose .. pose + count - 1 on block `block` (count 0: none).
    struct Group {
        std::ptrdiff_t block, pose;
        int count;
    };
    struct Steps {
        Step made, finished;
        Group summed;
        int share, shares;
    };
    // The steps so far: the loop asks for step 0, 1, 2 ... in turn.
    Steps steps{{0, 0}, {-1, 0}, {-1, 0, 0}, 0, 1};

    std::ptrdiff_t poses() const { return count; }
    std::ptrdiff_t distanceStride() const { return stride; }
    Group groupOf(const Step& step) const {
        const std::ptrdiff_t first = step.pose - step.pose % groupPoses;
        const std::ptrdiff_t rest = count - first;
        return {step.block, first, static_cast<int>(rest < groupPoses ? rest : groupPoses)};
    }
    // Step j: each pose of a block in turn, then the next block. A group is
    // summed over as many steps as the next group has poses, from the step
    // that finishes its last pose on: by then the next one is complete.
    Steps stepsOf(std::ptrdiff_t j) {
        if (j > 0) {
            const Step finished = steps.made;
            steps.finished = finished;
            steps.made = finished.pose + 1 < count ? Step{finished.block, finished.pose + 1}
                                                   : Step{finished.block + 1, 0};
            const Group ended = groupOf(finished);
            if (finished.pose + 1 == ended.pose + ended.count) {
                steps.summed = ended;
                steps.share = 0;
                // The call's last group in one step: no group comes after.
                steps.shares = steps.made.block < blocks ? groupOf(steps.made).count : 1;
            } else {
                ++steps.share;
            }
        }
        return steps;
    }
    // Groups alternate between two buffers.
    std::ptrdiff_t groupsPerBlock() const { return (count + groupPoses - 1) / groupPoses; }
    template <class S>
    int bufferOf(const S& step) const {
        return static_cast<int>((step.block * groupsPerBlock() + step.pose / groupPoses) & 1);
    }
    static int placeOf(const Step& step) { return static_cast<int>(step.pose % groupPoses); }

    template <class, class PointsAt>
    __attribute__((always_inline)) auto firstStepsOf(const Step& step, int vectors, const PointsAt& pointsAt) {
        if (step.pose == 0) {
            for (int v = 0; v < vectors; ++v) {
                const Triple<Lane> p = pointsAt(Lane{}, (step.block * blockVectors + v) * laneWidth<Lane>);
                block.points[v] = p;
                if constexpr (firstShared) block.firstSides[v] = wide.firstSide(wide.a, p);
                if constexpr (secondShared) block.secondSides[v] = Wide::secondSide(wide.b, p);
            }
        }
        // Only the stacked sides' rows: built and kept per step.
        if constexpr (firstShared) {
            const PoseRows<Lane> b = poseRows<Lane>(poseAt(secondPoses, step.pose));
            return [this, b](int v) __attribute__((always_inline)) {
                return Wide::partialOf(block.firstSides[v], Wide::secondSide(b, block.points[v]));
            };
        } else if constexpr (secondShared) {
            const PoseRows<Lane> a = poseRows<Lane>(poseAt(firstPoses, step.pose));
            return [this, a](int v) __attribute__((always_inline)) {
                return Wide::partialOf(wide.firstSide(a, block.points[v]), block.secondSides[v]);
            };
        } else {
            const PoseRows<Lane> a = poseRows<Lane>(poseAt(firstPoses, step.pose));
            const PoseRows<Lane> b = poseRows<Lane>(poseAt(secondPoses, step.pose));
            return [this, a, b](int v) __attribute__((always_inline)) {
                const Triple<Lane>& p = block.points[v];
                return Wide::partialOf(wide.firstSide(a, p), Wide::secondSide(b, p));
            };
        }
    }
    __attribute__((always_inline)) static auto lastSteps(const Partial& partial) { return Wide::lastSteps(partial); }
    // The few points past the last vector, from scratch for each pose.
    __attribute__((always_inline)) auto tailStepsOf(std::ptrdiff_t pose) const {
        const PoseRows<Lanes1> a = poseRows<Lanes1>(poseAt(firstPoses, pose));
        const PoseRows<Lanes1> b = poseRows<Lanes1>(poseAt(secondPoses, pose));
        return [this, a, b](const Triple<Lanes1>& p) __attribute__((always_inline)) {
            return Narrow::lastSteps(Narrow::partialOf(narrow.firstSide(a, p), Narrow::secondSide(b, p)));
        };
    }
};

// The most poses one pass over the points measures: each has its running
// sum here, on the stack. More poses take more passes.
constexpr std::ptrdiff_t posesPerPass = 256;

// What a stack's loop does with each pose's distances: `means` (sums from
// zero, then the means, as a call's), `sums` (each pose's running sum goes
// on from what it holds: a tile of a threaded stack, see
// common/kernel_call.h) or `slot` (no sums: pose k's distances into slot +
// k * N, for a thread that adds them later).
enum class StackOutput { means, sums, slot };

// Pose k's distances go to distances + k * distanceStride (when stored).
template <int stride, bool storeDistances, bool addToSum, class Lane, class Measure, bool firstShared,
          bool secondShared>
void posesOverPointsWith(const PointCoordinates& points, const Measure& measure, PoseStack first,
                         PoseStack second, std::ptrdiff_t poses, double* poseSums, double* slot, double* distances,
                         std::ptrdiff_t distanceStride) {
    const auto wide = measure.template prepare<Lane>();
    const auto narrow = measure.template prepare<Lanes1>();
    keepInMemory(wide, narrow);
    using Sweep = PoseSweep<Lane, Measure, firstShared, secondShared>;
    static_assert(posesPerPass % Sweep::groupPoses == 0, "a pass's groups end within its sums");
    typename Sweep::Block block;
    const std::ptrdiff_t vectors = points.count / laneWidth<Lane>;
    Sweep sweep{wide,  narrow, first, second, poses, block, (vectors + Sweep::blockVectors - 1) / Sweep::blockVectors,
                distanceStride};
    // Every lane of a last group that is not full has a sum here too.
    double sums[posesPerPass];
    for (std::ptrdiff_t k = 0; k < posesPerPass; ++k) sums[k] = addToSum && k < poses ? poseSums[k] : +0.0;
    sweepOverPointsWith<stride, storeDistances, false, addToSum, Lane>(points, distances, slot, sweep, sums);
    if constexpr (addToSum)
        for (std::ptrdiff_t k = 0; k < poses; ++k) poseSums[k] = sums[k];
}

// Only the ways of sharing whose sweep can pay (Measure::sweepFromPoses)
// are compiled.
template <int stride, bool storeDistances, bool addToSum, class Lane, class Measure>
void posesOverPointsIn(const PointCoordinates& points, const Measure& measure, PoseStack first, PoseStack second,
                       std::ptrdiff_t poses, double* sums, double* slot, double* distances,
                       std::ptrdiff_t distanceStride) {
    if (first.stride == 0) {
        if constexpr (Measure::template sweepFromPoses<Lane>(true, false) != kNeverSweep)
            posesOverPointsWith<stride, storeDistances, addToSum, Lane, Measure, true, false>(
                points, measure, first, second, poses, sums, slot, distances, distanceStride);
    } else if (second.stride == 0) {
        if constexpr (Measure::template sweepFromPoses<Lane>(false, true) != kNeverSweep)
            posesOverPointsWith<stride, storeDistances, addToSum, Lane, Measure, false, true>(
                points, measure, first, second, poses, sums, slot, distances, distanceStride);
    } else if constexpr (Measure::template sweepFromPoses<Lane>(false, false) != kNeverSweep) {
        posesOverPointsWith<stride, storeDistances, addToSum, Lane, Measure, false, false>(
            points, measure, first, second, poses, sums, slot, distances, distanceStride);
    }
}

// The same for poses too few for a sweep: the one-pose loop, pose after
// pose. Out of line, so that the stack's sweeps are compiled as they are
// alone: with the one-pose loop inlined beside them, GCC 12 made corbisk's
// sweep take 1.4 times as long (AVX-512).
template <StackOutput output, class Lane, class Measure>
__attribute__((noinline)) void posesOneByOne(const PointCoordinates& points, Measure measure, PoseStack first,
                                             PoseStack second, std::ptrdiff_t poses, double* values,
                                             double* distances, std::ptrdiff_t distanceStride) {
    for (std::ptrdiff_t k = 0; k < poses; ++k) {
        measure.poseA = poseAt(first, k);
        measure.poseB = poseAt(second, k);
        double* poseDistances = distancesOfPose(distances, distanceStride, k);
        if constexpr (output == StackOutput::means) {
            values[k] = sumOverPoints<Lane>(points, poseDistances, measure);
        } else if constexpr (output == StackOutput::sums) {
            values[k] = continueSumOverPoints<Lane>(points, poseDistances, measure, values[k]);
        } else {
            distancesOverPoints<Lane>(points, values + k * points.count, poseDistances, measure);
        }
    }
}

// For each k < poses, with pose k of `first` and `second` as the poseA and
// poseB of `measure` (stride 0: one matrix for every k; the rest of
// `measure`, skelvane's projection, is the same for every k): pose k's
// distances exactly as sumOverPoints gives them, at distances + k *
// distanceStride if `distances` is not null, and `values` as `output` says.
// Poses in a pass too few for a sweep to pay go through the one-pose loop,
// one after another.
template <StackOutput output, class Lane, class Measure>
void overPoses(const PointCoordinates& points, Measure measure, PoseStack first, PoseStack second,
               std::ptrdiff_t poses, double* values, double* distances, std::ptrdiff_t distanceStride) {
    constexpr bool addToSum = output != StackOutput::slot;
    const std::ptrdiff_t sweepFrom = Measure::template sweepFromPoses<Lane>(first.stride == 0, second.stride == 0);
    for (std::ptrdiff_t done = 0; done < poses; done += posesPerPass) {
        const std::ptrdiff_t count = poses - done < posesPerPass ? poses - done : posesPerPass;
        const PoseStack a = posesFrom(first, done);
        const PoseStack b = posesFrom(second, done);
        double* passDistances = distancesOfPose(distances, distanceStride, done);
        double* passValues = values + (addToSum ? done : done * points.count);
        if (count < sweepFrom) {
            posesOneByOne<output, Lane>(points, measure, a, b, count, passValues, passDistances, distanceStride);
            continue;
        }
        double* sums = addToSum ? passValues : nullptr;
        double* slot = addToSum ? nullptr : passValues;
        double fresh[posesPerPass];
        if constexpr (output == StackOutput::means) {
            for (std::ptrdiff_t k = 0; k < count; ++k) fresh[k] = +0.0;
            sums = fresh;
        }
        measure.poseA = poseAt(a, 0);
        measure.poseB = poseAt(b, 0);
        if (points.stride == 3) {
            if (passDistances) {
                posesOverPointsIn<3, true, addToSum, Lane>(points, measure, a, b, count, sums, slot, passDistances,
                                                           distanceStride);
            } else {
                posesOverPointsIn<3, false, addToSum, Lane>(points, measure, a, b, count, sums, slot, nullptr,
                                                            distanceStride);
            }
        } else if (passDistances) {
            posesOverPointsIn<1, true, addToSum, Lane>(points, measure, a, b, count, sums, slot, passDistances,
                                                       distanceStride);
        } else {
            posesOverPointsIn<1, false, addToSum, Lane>(points, measure, a, b, count, sums, slot, nullptr,
                                                        distanceStride);
        }
        if constexpr (output == StackOutput::means)
            for (std::ptrdiff_t k = 0; k < count; ++k)
                passValues[k] = pinnedDiv(fresh[k], static_cast<double>(points.count));
    }
}

// A stack on its own: means[k] and pose k's distances at distances + k * N.
template <class Lane, class Measure>
void sumOverPoses(const PointCoordinates& points, Measure measure, PoseStack first, PoseStack second,
                  std::ptrdiff_t poses, double* means, double* distances) {
    overPoses<StackOutput::means, Lane>(points, measure, first, second, poses, means, distances, points.count);
}

// sums[k] + each of pose k's distances of `count` points at slot + k *
// count, in point order, for k < poses: the same chains of additions as the
// stack's loop makes, in vectors of as many poses as lanes (addColumns;
// four chains side by side on the scalar path) and one lane for the points
// past the last vector.
template <class Lane>
void addPoseDistances(double* sums, const double* slot, std::ptrdiff_t poses, std::ptrdiff_t count) {
    constexpr int width = laneWidth<Lane>;
    constexpr int group = width > 1 ? width : 4;
    for (std::ptrdiff_t g = 0; g < poses; g += group) {
        const int inGroup = static_cast<int>(poses - g < group ? poses - g : group);
        const double* from = slot + g * count;
        double sum[group];
        for (int l = 0; l < group; ++l) sum[l] = l < inGroup ? sums[g + l] : +0.0;
        std::ptrdiff_t i = 0;
        if constexpr (width > 1) {
            Lane lanes = loadLanes<Lane>(sum);
            for (; i + width <= count; i += width) addColumns(lanes, from + i, count, inGroup);
            storeLanes(sum, lanes);
        }
        for (; i < count; ++i)
            for (int l = 0; l < inGroup; ++l) accumulate(sum[l], from[l * count + i]);
        for (int l = 0; l < inGroup; ++l) sums[g + l] = sum[l];
    }
}

}  // namespace
