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
        // prefetcher alone left corbisk 1.3 times slower on rows than on
        // columns past the caches (Zen 3, 1e6 points); asking 6 KiB ahead
        // brought it to about 1.15. Every line of it: 8 points' rows span
        // three lines, and one prefetch a vector left skelvane's AVX-512
        // rows at 1e7 at 3.41 ns per point against 2.92 with all three
        // asked (Zen 5; 1e5 unchanged). A prefetch reads nothing into the
        // computation, and one beyond the array's end is harmless.
        for (int line = 0; line < 3 * laneWidth<Lane>; line += 8)
            __builtin_prefetch(points.x + offset + 768 + line);
        loadInterleavedTriples(points.x + offset, p.x, p.y, p.z);
        return p;
    } else {
        // Each column asked for 256 points ahead, as the rows are (768
        // doubles). Past the caches, while other cores used the memory too,
        // the hardware prefetcher alone left the AVX-512 line distance at
        // 1e7 points at 5.3 ns per point against 2.0 at 1e5 (Zen 5, one
        // thread): its long chains keep the core from running far ahead to
        // the next lines itself. Asked ahead, 3.7.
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
template <class Lane>
POINT_ARITHMETIC void addColumns(Lane& sum, const double* from, std::ptrdiff_t poseStride) {
    constexpr int width = laneWidth<Lane>;
    using Vector = decltype(sum.v);
    Vector row[width];
    for (int g = 0; g < width; ++g) row[g] = loadLanes<Lane>(from + g * poseStride).v;
    Lane column[width];
    if constexpr (width == 8) {
        // Pairs of poses (points 0 2 4 6 and 1 3 5 7), then pairs of those
        // (points 0 4, 2 6, 1 5, 3 7), then the columns.
        Vector pairs[8], quads[8];
        for (int g = 0; g < 8; g += 2) {
            pairs[g] = __builtin_shufflevector(row[g], row[g + 1], 0, 8, 2, 10, 4, 12, 6, 14);
            pairs[g + 1] = __builtin_shufflevector(row[g], row[g + 1], 1, 9, 3, 11, 5, 13, 7, 15);
        }
        for (int h = 0; h < 8; h += 4)
            for (int o = 0; o < 2; ++o) {
                quads[h + o] = __builtin_shufflevector(pairs[h + o], pairs[h + o + 2], 0, 1, 4, 5, 8, 9, 12, 13);
                quads[h + o + 2] =
                    __builtin_shufflevector(pairs[h + o], pairs[h + o + 2], 2, 3, 6, 7, 10, 11, 14, 15);
            }
        for (int q = 0; q < 4; ++q) {
            column[q].v = __builtin_shufflevector(quads[q], quads[q + 4], 0, 1, 4, 5, 8, 9, 12, 13);
            column[q + 4].v = __builtin_shufflevector(quads[q], quads[q + 4], 2, 3, 6, 7, 10, 11, 14, 15);
        }
    } else if constexpr (width == 4) {
        const Vector low01 = __builtin_shufflevector(row[0], row[1], 0, 4, 2, 6);  // points 0 2
        const Vector high01 = __builtin_shufflevector(row[0], row[1], 1, 5, 3, 7);  // points 1 3
        const Vector low23 = __builtin_shufflevector(row[2], row[3], 0, 4, 2, 6);
        const Vector high23 = __builtin_shufflevector(row[2], row[3], 1, 5, 3, 7);
        column[0].v = __builtin_shufflevector(low01, low23, 0, 1, 4, 5);
        column[1].v = __builtin_shufflevector(high01, high23, 0, 1, 4, 5);
        column[2].v = __builtin_shufflevector(low01, low23, 2, 3, 6, 7);
        column[3].v = __builtin_shufflevector(high01, high23, 2, 3, 6, 7);
    } else {
        static_assert(width == 2, "lanes of 2, 4 or 8 doubles");
        column[0].v = __builtin_shufflevector(row[0], row[1], 0, 2);
        column[1].v = __builtin_shufflevector(row[0], row[1], 1, 3);
    }
    for (int l = 0; l < width; ++l) sum = sum + column[l];
}

// How the loop walks a call: `Sweep` says which pose each block of points is
// measured for, and what each step computes. OnePose is the one-pose call:
// block after block, the measure prepared once. PoseSweep (below) is a
// stack: for each block, every pose of the call in turn. The loop runs
// "items" (a block, for one pose) one behind the other, as described at the
// top, so each pose's distances are summed in point order, a block at a
// time, while the other poses' items are computed.
template <class Wide, class Narrow>
struct OnePose {
    const Wide& wide;
    const Narrow& narrow;

    static constexpr int blockVectors = Wide::blockVectors;
    static constexpr int groupPoses = 1;
    static constexpr bool sideBySide = false;
    template <class Lane>
    static constexpr bool vectorSums = false;
    // The scalar path runs point after point: a chain of one lane gains
    // nothing from the steps.
    template <class Lane>
    static constexpr bool staged = laneWidth<Lane> > 1;
    using Partial = typename Wide::Partial;
    struct Item {
        std::ptrdiff_t block;
        static constexpr std::ptrdiff_t pose = 0;
        static constexpr int count = 1;
    };

    struct Items {
        Item made, finished, summed;
    };

    static constexpr std::ptrdiff_t poses() { return 1; }
    static constexpr std::ptrdiff_t itemsPerBlock() { return 1; }
    // Step j's items: block j is made, j - 1 finished, j - 2 summed.
    static Items itemsOf(std::ptrdiff_t j) { return {{j}, {j - 1}, {j - 2}}; }

    template <class Lane, class PointsAt>
    __attribute__((always_inline)) auto firstStepsOf(const Item& item, int, int, const PointsAt& pointsAt) const {
        return [this, item, &pointsAt](int v) __attribute__((always_inline)) {
            return wide.firstSteps(pointsAt(Lane{}, (item.block * blockVectors + v) * laneWidth<Lane>));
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
    using Item = typename Sweep::Item;
    const std::ptrdiff_t poses = sweep.poses();

    // The only serial parts (`sums`): one addition per point and pose, in
    // point order.
    std::ptrdiff_t i = 0;
    if constexpr (Sweep::template staged<Lane>) {
        constexpr int blockVectors = Sweep::blockVectors;
        constexpr int blockPoints = blockVectors * width;
        const std::ptrdiff_t vectorCount = n / width;
        const std::ptrdiff_t fullBlocks = vectorCount / blockVectors;
        const std::ptrdiff_t blocks = (vectorCount + blockVectors - 1) / blockVectors;
        auto vectorsIn = [&](const Item& item) -> int {
            const std::ptrdiff_t block = item.block;
            if (block < 0 || block >= blocks) return 0;
            return block < fullBlocks ? blockVectors : static_cast<int>(vectorCount - fullBlocks * blockVectors);
        };
        // Two items' partials: one item's are made while the one before
        // is finished.
        constexpr int group = Sweep::groupPoses;
        typename Sweep::Partial partials[2][group][blockVectors];
        // Two items' distances, for the sum: one item's are added while
        // the next one's are written. The sum reads them here, never from
        // the caller's array, which the kernel only writes.
        double blockDistances[addToSum ? 2 : 1][group][blockPoints];
        auto output = [&](std::ptrdiff_t step, const Item& item, int pose) -> double* {
            if constexpr (addToSum) {
                return blockDistances[step & 1][pose];
            } else {
                (void)step, (void)pose;
                // Nothing is read or written before the first block.
                return slot + (item.block < 0 ? 0 : item.block) * blockPoints;
            }
        };
        // Step j: the first steps of item j, the last steps of item j - 1
        // (stored), and the sum over item j - 2, read back from memory
        // (which measured a little faster than taking each vector apart in
        // registers). So no step waits for its own results: the last steps
        // start from partials made a whole step earlier, and the sum's chain
        // of additions runs alongside the arithmetic instead of waiting
        // behind the square roots. An item of a stack is a group of poses,
        // whose sums go on side by side, point by point: one pose's block
        // alone is a chain of 64 additions that the next pose's, a whole
        // step later in the instruction stream, could not overlap, and the
        // stacks ran at one addition's latency a point (Zen 5).
        auto finish = [&](std::ptrdiff_t j, const Item& finished, int g, int v) __attribute__((always_inline)) {
            const Lane distance = Sweep::lastSteps(partials[(j - 1) & 1][g][v]);
            storeLanes(output(j - 1, finished, g) + v * width, distance);
            if constexpr (storeDistances) {
                double* to = distances + (finished.pose + g) * n + finished.block * blockPoints + v * width;
                if constexpr (streamDistances) {
                    streamLanes(to, distance);
                } else {
                    storeLanes(to, distance);
                }
            }
        };
        auto step = [&](std::ptrdiff_t j, const Item& made, const Item& finished, const Item& summed,
                        int firstVectors, int lastVectors, int summedVectors) __attribute__((always_inline)) {
            for (int g = 0; g < group; ++g) {
                if constexpr (Sweep::sideBySide) {
                    if (g >= made.count && g >= finished.count) break;
                } else if (g >= made.count) {
                    break;
                }
                typename Sweep::Partial* madePartials = partials[j & 1][g];
                if constexpr (Sweep::sideBySide) {
                    const int finishedVectors = g < finished.count ? lastVectors : 0;
                    if (g < made.count) {
                        const auto firstSteps = sweep.template firstStepsOf<Lane>(made, g, firstVectors, pointsAt);
                        for (int v = 0; v < firstVectors || v < finishedVectors; ++v) {
                            if (v < firstVectors) madePartials[v] = firstSteps(v);
                            if (v < finishedVectors) finish(j, finished, g, v);
                        }
                    } else {
                        // Past the last pose of the stack: nothing to make,
                        // and no pose there to read.
                        for (int v = 0; v < finishedVectors; ++v) finish(j, finished, g, v);
                    }
                } else {
                    const auto firstSteps = sweep.template firstStepsOf<Lane>(made, g, firstVectors, pointsAt);
                    for (int v = 0; v < firstVectors; ++v) madePartials[v] = firstSteps(v);
                }
            }
            // A stack's full group of `width` poses: one vector of sums.
            if constexpr (addToSum && Sweep::template vectorSums<Lane>) {
                if (summed.count == group) {
                    Lane sumOfPoses = loadLanes<Lane>(sums + summed.pose);
                    const double* from = output(j - 2, summed, 0);
                    for (int v = 0; v < summedVectors; ++v) addColumns(sumOfPoses, from + v * width, blockPoints);
                    storeLanes(sums + summed.pose, sumOfPoses);
                    summedVectors = 0;
                }
            }
            double sum[group];
            if constexpr (addToSum)
                for (int g = 0; g < group; ++g) sum[g] = g < summed.count ? sums[summed.pose + g] : 0.0;
            // The distances of vector v of the item two back, added pose
            // by pose for each point.
            auto addVector = [&](int v) __attribute__((always_inline)) {
                for (int l = 0; l < width; ++l)
                    for (int g = 0; g < group; ++g)
                        if (g < summed.count) accumulate(sum[g], output(j - 2, summed, g)[v * width + l]);
            };
            int v = 0;
            if constexpr (!Sweep::sideBySide) {
                for (; v < lastVectors; ++v) {
                    for (int g = 0; g < group; ++g) {
                        if (g >= finished.count) break;
                        finish(j, finished, g, v);
                    }
                    if constexpr (addToSum)
                        if (v < summedVectors) addVector(v);
                }
            }
            if constexpr (addToSum) {
                for (; v < summedVectors; ++v) addVector(v);
                for (int g = 0; g < group; ++g)
                    if (g < summed.count) sums[summed.pose + g] = sum[g];
            }
        };
        auto stepSized = [&](std::ptrdiff_t j) __attribute__((always_inline)) {
            const auto items = sweep.itemsOf(j);
            step(j, items.made, items.finished, items.summed, vectorsIn(items.made), vectorsIn(items.finished),
                 vectorsIn(items.summed));
        };
        std::ptrdiff_t j = 0;
        for (; j < 2; ++j) stepSized(j);
        // Every item in reach is of a full block: the same work each time,
        // no tests.
        const std::ptrdiff_t fullItems = fullBlocks * sweep.itemsPerBlock();
        for (; j < fullItems; ++j) {
            const auto items = sweep.itemsOf(j);
            step(j, items.made, items.finished, items.summed, blockVectors, blockVectors, blockVectors);
        }
        const std::ptrdiff_t allItems = blocks * sweep.itemsPerBlock();
        for (; j < allItems + 2; ++j) stepSized(j);
        i = vectorCount * width;
    }
    // The points that do not fill a vector (every point, on a path that is
    // not staged), pose by pose.
    for (std::ptrdiff_t pose = 0; pose < poses; ++pose) {
        const auto tailSteps = sweep.tailStepsOf(pose);
        double sum = addToSum ? sums[pose] : 0.0;
        for (std::ptrdiff_t t = i; t < n; ++t) {
            const Lanes1 distance = tailSteps(pointsAt(Lanes1{}, t));
            if constexpr (storeDistances) storeLanes(distances + pose * n + t, distance);
            if constexpr (addToSum) {
                accumulate(sum, distance.v);
            } else {
                storeLanes(slot + t, distance);
            }
        }
        if constexpr (addToSum) sums[pose] = sum;
    }
    if constexpr (streamDistances) streamedStoresDone();
}

// The loop's own copy of the prepared measure: no store of the loop can
// reach it, so GCC reads the constants where they are. Through the caller's
// reference it copied them to the stack again at every step (AVX2, 16
// registers), and skelvane took 1.05 to 1.1 times as long.
template <int stride, bool addToSum, class Lane, class Wide, class Narrow>
double sumOverPointsIn(const PointCoordinates& points, double* distances, double* slot, const Wide& wide,
                       const Narrow& narrow, double sum) {
    const Wide ownWide = wide;
    OnePose<Wide, Narrow> sweep{ownWide, narrow};
    double sums[1] = {sum};
    if (distances) {
        sweepOverPointsWith<stride, true, false, addToSum, Lane>(points, distances, slot, sweep, sums);
    } else {
        sweepOverPointsWith<stride, false, false, addToSum, Lane>(points, nullptr, slot, sweep, sums);
    }
    return sums[0];
}

template <bool addToSum, class Lane, class Measure>
double overPoints(const PointCoordinates& points, double* distances, double* slot,
                  const Measure& measure, double sum) {
    const auto wide = measure.template prepare<Lane>();
    const auto narrow = measure.template prepare<Lanes1>();
    if (points.stride == 3)
        return sumOverPointsIn<3, addToSum, Lane>(points, distances, slot, wide, narrow, sum);
    return sumOverPointsIn<1, addToSum, Lane>(points, distances, slot, wide, narrow, sum);
}

// From this many points on, a call's distances are streamed to memory
// (streamLanes): 8 MiB of them, with 24 MiB of points read, are not in a
// core's caches when the call returns. Measured on Zen 5 at 1e7 points on
// one thread (AVX-512, other cores using the memory too): corbisk 2.07 to
// 1.57 ns per point, skelvane 3.7 to 3.2. Chunks of a threaded call are far
// smaller and never stream.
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
// which is why a stack's blocks are longer (stackBlockVectors).
template <class Lane, class Measure, bool firstShared, bool secondShared>
struct PoseSweep {
    using Wide = typename Measure::template Prepared<Lane>;
    using Narrow = typename Measure::template Prepared<Lanes1>;
    static constexpr int blockVectors = Wide::stackBlockVectors;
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

    template <class>
    static constexpr bool staged = true;
    // As many poses as lanes (four on the scalar path), for sums of a
    // group in one vector (addColumns).
    static constexpr int groupPoses = laneWidth<Lane> > 1 ? laneWidth<Lane> : 4;
    template <class>
    static constexpr bool vectorSums = laneWidth<Lane> > 1;
    static constexpr bool sideBySide = true;
    using Partial = typename Wide::Partial;
    // Poses pose .. pose + count - 1 on block `block`.
    struct Item {
        std::ptrdiff_t block, pose;
        int count;
    };

    struct Items {
        Item made, finished, summed;
    };
    // The steps' items so far: the loop asks for step 0, 1, 2 ... in turn.
    Items items{groupFrom(0, 0), {-1, 0, 0}, {-1, 0, 0}};

    std::ptrdiff_t poses() const { return count; }
    std::ptrdiff_t itemsPerBlock() const { return (count + groupPoses - 1) / groupPoses; }
    Item groupFrom(std::ptrdiff_t blockOf, std::ptrdiff_t pose) const {
        return {blockOf, pose, count - pose < groupPoses ? static_cast<int>(count - pose) : groupPoses};
    }
    // Step j's items: each group of poses on a block in turn, then the
    // next block.
    Items itemsOf(std::ptrdiff_t j) {
        if (j > 0) {
            const Item made = items.made;
            items.summed = items.finished;
            items.finished = made;
            items.made = made.pose + groupPoses < count ? groupFrom(made.block, made.pose + groupPoses)
                                                        : groupFrom(made.block + 1, 0);
        }
        return items;
    }

    // Pose item.pose + g's first steps.
    template <class, class PointsAt>
    __attribute__((always_inline)) auto firstStepsOf(const Item& item, int g, int vectors, const PointsAt& pointsAt) {
        const std::ptrdiff_t pose = item.pose + g;
        if (pose == 0) {
            for (int v = 0; v < vectors; ++v) {
                const Triple<Lane> p = pointsAt(Lane{}, (item.block * blockVectors + v) * laneWidth<Lane>);
                block.points[v] = p;
                if constexpr (firstShared) block.firstSides[v] = wide.firstSide(wide.a, p);
                if constexpr (secondShared) block.secondSides[v] = Wide::secondSide(wide.b, p);
            }
        }
        const PoseRows<Lane> a = rowsOf<Lane, firstShared>(firstPoses, pose);
        const PoseRows<Lane> b = rowsOf<Lane, secondShared>(secondPoses, pose);
        return [this, a, b](int v) __attribute__((always_inline)) {
            (void)a, (void)b;  // one of them, where a stack is shared
            const Triple<Lane>& p = block.points[v];
            if constexpr (firstShared) {
                return Wide::partialOf(block.firstSides[v], Wide::secondSide(b, p));
            } else if constexpr (secondShared) {
                return Wide::partialOf(wide.firstSide(a, p), block.secondSides[v]);
            } else {
                return Wide::partialOf(wide.firstSide(a, p), Wide::secondSide(b, p));
            }
        };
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

    // A shared stack's rows are never read per pose.
    template <class L, bool shared>
    __attribute__((always_inline)) static PoseRows<L> rowsOf(PoseStack stack, std::ptrdiff_t pose) {
        if constexpr (shared) {
            (void)stack, (void)pose;
            return {};
        } else {
            return poseRows<L>(poseAt(stack, pose));
        }
    }
};

// The most poses one pass over the points measures: each has its running
// sum here, on the stack. More poses take more passes.
constexpr std::ptrdiff_t posesPerPass = 256;

template <int stride, bool storeDistances, class Lane, class Measure, bool firstShared, bool secondShared>
void posesOverPointsWith(const PointCoordinates& points, const Measure& measure, PoseStack first,
                         PoseStack second, std::ptrdiff_t poses, double* means, double* distances) {
    const auto wide = measure.template prepare<Lane>();
    const auto narrow = measure.template prepare<Lanes1>();
    using Sweep = PoseSweep<Lane, Measure, firstShared, secondShared>;
    typename Sweep::Block block;
    Sweep sweep{wide, narrow, first, second, poses, block};
    double sums[posesPerPass];
    for (std::ptrdiff_t k = 0; k < poses; ++k) sums[k] = +0.0;
    sweepOverPointsWith<stride, storeDistances, false, true, Lane>(points, distances, nullptr, sweep, sums);
    for (std::ptrdiff_t k = 0; k < poses; ++k) means[k] = pinnedDiv(sums[k], static_cast<double>(points.count));
}

template <int stride, bool storeDistances, class Lane, class Measure>
void posesOverPointsIn(const PointCoordinates& points, const Measure& measure, PoseStack first, PoseStack second,
                       std::ptrdiff_t poses, double* means, double* distances) {
    if (first.stride == 0) {
        posesOverPointsWith<stride, storeDistances, Lane, Measure, true, false>(points, measure, first, second,
                                                                                poses, means, distances);
    } else if (second.stride == 0) {
        posesOverPointsWith<stride, storeDistances, Lane, Measure, false, true>(points, measure, first, second,
                                                                                poses, means, distances);
    } else {
        posesOverPointsWith<stride, storeDistances, Lane, Measure, false, false>(points, measure, first, second,
                                                                                 poses, means, distances);
    }
}

// For each k < poses: means[k] and, if `distances` is not null, pose k's
// distances at distances + k * N, exactly as sumOverPoints gives them for
// `measure` with pose k of `first` and `second` as its poseA and poseB.
// The rest of `measure` (skelvane's projection) is the same for every k.
template <class Lane, class Measure>
void sumOverPoses(const PointCoordinates& points, Measure measure, PoseStack first, PoseStack second,
                  std::ptrdiff_t poses, double* means, double* distances) {
    for (std::ptrdiff_t done = 0; done < poses; done += posesPerPass) {
        const std::ptrdiff_t count = poses - done < posesPerPass ? poses - done : posesPerPass;
        const PoseStack a = posesFrom(first, done);
        const PoseStack b = posesFrom(second, done);
        double* passDistances = distancesOfPose(distances, points.count, done);
        measure.poseA = poseAt(a, 0);
        measure.poseB = poseAt(b, 0);
        if (points.stride == 3) {
            if (passDistances) {
                posesOverPointsIn<3, true, Lane>(points, measure, a, b, count, means + done, passDistances);
            } else {
                posesOverPointsIn<3, false, Lane>(points, measure, a, b, count, means + done, nullptr);
            }
        } else if (passDistances) {
            posesOverPointsIn<1, true, Lane>(points, measure, a, b, count, means + done, passDistances);
        } else {
            posesOverPointsIn<1, false, Lane>(points, measure, a, b, count, means + done, nullptr);
        }
    }
}

}  // namespace
