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

// The loop for one layout (`stride`) and one choice of whether distances are
// stored, so that the mean-only call carries no per-point test. With
// `addToSum` false it is the same loop with the sum taken out: a worker's
// chunk (see point_workers.h), whose distances go to `slot` for the calling
// thread to add, and to `distances` if stored. It returns the sum, which
// starts from `sum` (a threaded call's chunk continues the chain of the
// chunks before it), not the mean. Inlined into
// its caller, always: called out of line, through references to the prepared
// measures, the line distance measured 6% slower on AVX2 (Zen 3), one
// register fewer for a loop that already spills.
template <int stride, bool storeDistances, bool streamDistances, bool addToSum, class Lane,
          class WideMeasure, class NarrowMeasure>
__attribute__((always_inline)) inline double sumOverPointsWith(const PointCoordinates& points, double* distances,
                                                              double* slot, const WideMeasure& wide,
                                                              const NarrowMeasure& narrow, double sum) {
    constexpr int width = laneWidth<Lane>;
    const std::ptrdiff_t n = points.count;
    const PointCoordinates view = points;
    auto pointsAt = [&](auto lanes, std::ptrdiff_t at) {
        return loadPoints<stride, decltype(lanes)>(view, at);
    };

    // The only serial part (`sum`): one addition per point, in point order.
    std::ptrdiff_t i = 0;
    if constexpr (width > 1) {
        constexpr int blockVectors = WideMeasure::blockVectors;
        constexpr int blockPoints = blockVectors * width;
        const std::ptrdiff_t vectorCount = n / width;
        const std::ptrdiff_t fullBlocks = vectorCount / blockVectors;
        const std::ptrdiff_t blocks = (vectorCount + blockVectors - 1) / blockVectors;
        auto vectorsIn = [&](std::ptrdiff_t block) -> int {
            if (block < 0 || block >= blocks) return 0;
            return block < fullBlocks ? blockVectors : static_cast<int>(vectorCount - fullBlocks * blockVectors);
        };
        // Two blocks' partials: one block's are made while the one before
        // is finished.
        typename WideMeasure::Partial partials[2][blockVectors];
        // Two blocks' distances, for the sum: one block's are added while
        // the next one's are written. The sum reads them here, never from
        // the caller's array, which the kernel only writes.
        double blockDistances[addToSum ? 2 : 1][blockPoints];
        auto output = [&](std::ptrdiff_t block) -> double* {
            if (block < 0) block = 0;  // nothing is read or written there
            if constexpr (addToSum) {
                return blockDistances[block & 1];
            } else {
                return slot + block * blockPoints;
            }
        };
        // Step k: the first steps of block k, the last steps of block k - 1
        // (stored), and the sum over block k - 2, read back from memory
        // (which measured a little faster than taking each vector apart in
        // registers). So no step waits for its own results: the last steps
        // start from partials made a whole step earlier, and the sum's chain
        // of additions runs alongside the arithmetic instead of waiting
        // behind the square roots.
        auto step = [&](std::ptrdiff_t k, int firstVectors, int lastVectors, int summedVectors)
                        __attribute__((always_inline)) {
            typename WideMeasure::Partial* made = partials[k & 1];
            for (int v = 0; v < firstVectors; ++v)
                made[v] = wide.firstSteps(pointsAt(Lane{}, (k * blockVectors + v) * width));
            const typename WideMeasure::Partial* finishing = partials[(k - 1) & 1];
            double* out = output(k - 1);
            const double* summed = output(k - 2);
            int v = 0;
            for (; v < lastVectors; ++v) {
                const Lane distance = wide.lastSteps(finishing[v]);
                storeLanes(out + v * width, distance);
                if constexpr (storeDistances) {
                    double* to = distances + ((k - 1) * blockVectors + v) * width;
                    if constexpr (streamDistances) {
                        streamLanes(to, distance);
                    } else {
                        storeLanes(to, distance);
                    }
                }
                if constexpr (addToSum)
                    if (v < summedVectors)
                        for (int j = 0; j < width; ++j) accumulate(sum, summed[v * width + j]);
            }
            if constexpr (addToSum)
                for (; v < summedVectors; ++v)
                    for (int j = 0; j < width; ++j) accumulate(sum, summed[v * width + j]);
        };
        std::ptrdiff_t k = 0;
        for (; k < 2; ++k) step(k, vectorsIn(k), vectorsIn(k - 1), vectorsIn(k - 2));
        // Every block in reach is full: the same work each time, no tests.
        for (; k < fullBlocks; ++k) step(k, blockVectors, blockVectors, blockVectors);
        for (; k < blocks + 2; ++k) step(k, vectorsIn(k), vectorsIn(k - 1), vectorsIn(k - 2));
        i = vectorCount * width;
    }
    for (; i < n; ++i) {
        const Lanes1 distance = narrow.lastSteps(narrow.firstSteps(pointsAt(Lanes1{}, i)));
        if constexpr (storeDistances) storeLanes(distances + i, distance);
        if constexpr (addToSum) {
            accumulate(sum, distance.v);
        } else {
            storeLanes(slot + i, distance);
        }
    }
    if constexpr (streamDistances) streamedStoresDone();
    return sum;
}

template <int stride, bool addToSum, class Lane, class Wide, class Narrow>
double sumOverPointsIn(const PointCoordinates& points, double* distances, double* slot,
                       const Wide& wide, const Narrow& narrow, double sum) {
    if (distances)
        return sumOverPointsWith<stride, true, false, addToSum, Lane>(points, distances, slot, wide, narrow, sum);
    return sumOverPointsWith<stride, false, false, addToSum, Lane>(points, nullptr, slot, wide, narrow, sum);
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
    const auto wide = measure.template prepare<Lane>();
    const auto narrow = measure.template prepare<Lanes1>();
    const PointCoordinates first = pointsFrom(points, 0, head);
    const PointCoordinates rest = pointsFrom(points, head, points.count - head);
    auto overBoth = [&](auto layout) {
        constexpr int stride = decltype(layout)::value;
        const double sum = sumOverPointsWith<stride, true, false, true, Lanes1>(first, distances, nullptr, narrow,
                                                                                 narrow, +0.0);
        return sumOverPointsWith<stride, true, true, true, Lane>(rest, distances + head, nullptr, wide, narrow, sum);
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

}  // namespace
