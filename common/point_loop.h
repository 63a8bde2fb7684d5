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
// line distance), and the floating-point side of a CPU holds far fewer
// operations waiting for their inputs than its reorder buffer does. Run
// point after point, the chain of the vector in flight fills that window,
// and the next vector's independent work cannot start. Run step by step,
// the operations that enter the schedulers depend on results finished a
// whole block earlier. Even a one-vector block helps a short chain: its last
// step (corbisk's square root) then starts from a value made one vector
// earlier.
#pragma once

#include <cstddef>
#include <type_traits>

#include "common/lanes.h"
#include "common/lane_sums.h"
#include "common/poses.h"

namespace {
// Points at..at + laneWidth - 1 of `points`, one point per lane. With stride
// 1 (columns) each coordinate is one load; with stride 3 (interleaved rows)
// the vectors of x0 y0 z0 x1 ... are sorted into x, y and z by shuffles
// (loadInterleavedTriples). Loading moves values only, so a point's distance
// has the same bits in either layout. Stride 0 is the points' own, read at
// run time, for one lane: one point is three loads whatever the layout.
template <int stride, class Lane>
inline Triple<Lane> loadPoints(const PointCoordinates& points, std::ptrdiff_t at) {
    if constexpr (stride == 0) {
        static_assert(laneWidth<Lane> == 1, "vectors are loaded in a layout fixed at compile time");
        const std::ptrdiff_t offset = at * points.stride;
        return {{points.x[offset]}, {points.y[offset]}, {points.z[offset]}};
    }
    const std::ptrdiff_t offset = at * stride;
    if constexpr (stride == 3 && laneWidth<Lane> > 1) {
        Triple<Lane> p;
        // One stream of rows, where columns are three: the hardware
        // prefetcher alone left rows slower than columns past the caches, so
        // they are asked for 6 KiB ahead, every line of it (8 points' rows
        // span three lines). A prefetch reads nothing into the computation,
        // and one beyond the array's end is harmless.
        for (int line = 0; line < 3 * laneWidth<Lane>; line += 8)
            __builtin_prefetch(points.x + offset + 768 + line);
        loadInterleavedTriples(points.x + offset, p.x, p.y, p.z);
        return p;
    } else {
        // Each column asked for 256 points ahead, as the rows are (768
        // doubles): past the caches the long chains keep the core from
        // running far ahead to the next lines itself.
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

// How the loop walks a call. A step is one block of points computed for one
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
    struct TailRows {};
    static TailRows tailRowsOf(std::ptrdiff_t) { return {}; }
    __attribute__((always_inline)) Lanes1 tailStep(const TailRows&, const Triple<Lanes1>& p) const {
        return Narrow::lastSteps(narrow.firstSteps(p));
    }
};

// Where a call's distances go: added to each pose's running sum, to `slot`
// for another thread to add, or either, as the call says at run time.
enum class SumChoice { added, slot, atRunTime };

// What one compilation of the loop does. It is compiled for one layout of
// the points (`stride`: 1 or 3, or 0 for the points' own, on one lane),
// which changes how a vector is loaded. Where the distances go (`sum`) is
// compiled in where a second compilation pays: the one-pose loop's steps
// are short, and a test a step would cost more than the code on most paths
// (the formula's figures say where). Whether the caller's distances are
// stored is taken at run time: with `testEachStore`, by a test a vector
// that always goes the same way (a stack's sweep); otherwise a call that
// wants none stores them a second time where the loop keeps them anyway
// (the one-pose loop).
template <int stride, SumChoice sum, bool testEachStore>
struct LoopChoices {
    static constexpr int pointStride = stride;
    static constexpr bool testsStores = testEachStore;
    bool stores;
    bool addsAtRunTime;

    constexpr bool adds() const { return sum == SumChoice::atRunTime ? addsAtRunTime : sum == SumChoice::added; }
};

template <int stride>
using StackChoices = LoopChoices<stride, SumChoice::atRunTime, true>;

// The loop as `choices` says. It adds each pose's distances to sums[pose],
// which start from what they hold (a threaded call's chunk continues the
// chain of the chunks before it), and stores pose k's distances from
// distances + k * distanceStride on. Without the sum it is the same loop:
// a worker's chunk or tile (see point_jobs.h), whose distances go to `slot`
// (pose k's from slot + k * N) for another thread to add, and to
// `distances` if stored. Inlined into its caller, always: called out of
// line, through references to the prepared formulas, it has one register
// fewer for a loop that already spills.
template <class Lane, class Sweep, class Choices>
__attribute__((always_inline)) inline void sweepOverPointsWith(const PointCoordinates& points, double* distances,
                                                              double* slot, Sweep& sweep, double* sums,
                                                              const Choices& choices) {
    constexpr int width = laneWidth<Lane>;
    const std::ptrdiff_t n = points.count;
    const PointCoordinates view = points;
    auto pointsAt = [&](auto lanes, std::ptrdiff_t at) {
        return loadPoints<Choices::pointStride, decltype(lanes)>(view, at);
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
        // Clamped to [0, blockVectors] in a form the compiler can see,
        // so that no index into a block's buffers is thought negative.
        auto vectorsIn = [&](std::ptrdiff_t block) -> int {
            if (block < 0 || block >= blocks) return 0;
            const int rest = static_cast<int>(vectorCount - fullBlocks * blockVectors);
            return block < fullBlocks || rest > blockVectors ? blockVectors : rest < 0 ? 0 : rest;
        };
        // Two steps' partials: one step's are made while the one before
        // is finished.
        typename Sweep::Partial partials[2][blockVectors];
        // Two groups' distances, for the sum: one group's are added while
        // the next one's are written. The sum reads them here, never from
        // the caller's array, which the kernel only writes.
        double blockDistances[2][group][blockPoints];
        auto output = [&](int buffer, int place, std::ptrdiff_t pose, std::ptrdiff_t block) -> double* {
            if (choices.adds()) return blockDistances[buffer][place];
            // Nothing is read or written before the first block.
            return slot + pose * n + (block < 0 ? 0 : block) * blockPoints;
        };
        // Step j: the first steps of step j, the last steps of step j - 1
        // (stored), and a share of the sum over a group finished before,
        // read back from memory (which is faster than taking each vector
        // apart in registers). So no step waits for its own
        // results: the last steps start from partials made a whole step
        // earlier, and the sum's chain of additions runs alongside the
        // arithmetic instead of waiting behind the square roots. The one
        // pose sums block j - 2 whole. A stack's sums go on pose beside pose,
        // a group's over the steps of the group after it: one pose's block
        // summed alone was a chain of additions that the next pose's, a step
        // later in the instruction stream, could not overlap, and a group's
        // block summed in one step a chain that step could not hide.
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
            // Where the step's distances go besides `out` (`out` again for
            // a call that wants none).
            double* const to = choices.stores
                                   ? distances + finished.pose * poseStride + finished.block * blockPoints
                                   : out;
            const int summedBuffer = sweep.bufferOf(summed);
            // This step's share of the summed group's vectors (none once the
            // group is summed whole).
            const int share = steps.share < steps.shares ? steps.share : steps.shares;
            const int addFrom = summedVectors * share / steps.shares;
            const int addTo = share < steps.shares ? summedVectors * (share + 1) / steps.shares : addFrom;
            auto finish = [&](int v) __attribute__((always_inline)) {
                const Lane distance = Sweep::lastSteps(finishing[v]);
                storeLanes(out + v * width, distance);
                if (!Choices::testsStores || choices.stores) storeLanes(to + v * width, distance);
            };
            // `add(v)` adds vector v of the summed group.
            auto addVectors = [&](auto add) __attribute__((always_inline)) {
                if constexpr (Sweep::sideBySide) {
                    // A stack's first steps run beside the last steps, vector
                    // by vector: the divider's square roots then overlap the
                    // adders' work. Its sums follow, since beside them they
                    // were slower.
                    int v = 0;
                    for (; v < firstVectors && v < lastVectors; ++v) {
                        madePartials[v] = firstSteps(v);
                        finish(v);
                    }
                    for (int m = v; m < firstVectors; ++m) madePartials[m] = firstSteps(m);
                    for (; v < lastVectors; ++v) finish(v);
                    for (int a = addFrom; a < addTo; ++a) add(a);
                } else {
                    // One pose: its whole block two back, beside the last
                    // steps (addFrom is 0).
                    int v = 0;
                    for (; v < lastVectors; ++v) {
                        finish(v);
                        if (v < addTo) add(v);
                    }
                    for (; v < addTo; ++v) add(v);
                }
            };
            if constexpr (Sweep::template vectorSums<Lane>) {
                // Lane g of one vector is pose g's sum. A step that sums no
                // group (or a call without the sum) loads and stores the
                // sums unchanged: `sums` has room for every lane of a pass's
                // groups.
                Lane sumOfPoses = loadLanes<Lane>(sums + summed.pose);
                const double* from = output(summedBuffer, 0, 0, summed.block);
                const int count = summed.count;
                addVectors([&](int v) __attribute__((always_inline)) {
                    addColumns(sumOfPoses, from + v * width, blockPoints, count);
                });
                storeLanes(sums + summed.pose, sumOfPoses);
            } else {
                // One scalar sum a pose of the group, kept in registers.
                // Without the sum nothing is added, and the sums are put
                // back as they were.
                const int count = summed.count;
                double sum[group];
                for (int g = 0; g < group; ++g) sum[g] = g < count ? sums[summed.pose + g] : 0.0;
                addVectors([&](int v) __attribute__((always_inline)) {
                    for (int l = 0; l < width; ++l)
                        for (int g = 0; g < group; ++g)
                            if (g < count) accumulate(sum[g], blockDistances[summedBuffer][g][v * width + l]);
                });
                for (int g = 0; g < group; ++g)
                    if (g < count) sums[summed.pose + g] = sum[g];
            }
        };
        // Without the sum no vector is summed.
        auto summedVectorsOf = [&](const typename Sweep::Group& summed) {
            return choices.adds() && summed.count > 0 ? vectorsIn(summed.block) : 0;
        };
        auto stepSized = [&](std::ptrdiff_t j) __attribute__((always_inline)) {
            const auto& steps = sweep.stepsOf(j);
            step(j, steps, vectorsIn(steps.made.block), vectorsIn(steps.finished.block), summedVectorsOf(steps.summed));
        };
        // From step 2 to the first on a block that is not full, every block
        // in reach is full: the same work each time, no tests. The steps
        // before and after them share one sized step, compiled once.
        const std::ptrdiff_t fullSteps = fullBlocks * poses > 2 ? fullBlocks * poses : 2;
        const std::ptrdiff_t allSteps = blocks * poses + 2;
        for (std::ptrdiff_t j = 0; j < allSteps; ++j) {
            if (j == 2) {
                for (std::ptrdiff_t f = 2; f < fullSteps; ++f) {
                    const auto& steps = sweep.stepsOf(f);
                    step(f, steps, blockVectors, blockVectors,
                         choices.adds() && steps.summed.count > 0 ? blockVectors : 0);
                }
                j = fullSteps;  // below allSteps: fullSteps <= max(2, blocks * poses)
            }
            stepSized(j);
        }
        i = vectorCount * width;
    }
    // The points that do not fill a vector (every point, on a path that is
    // not staged), pose by pose.
    for (std::ptrdiff_t pose = 0; pose < poses; ++pose) {
        const auto rows = sweep.tailRowsOf(pose);
        double sum = choices.adds() ? sums[pose] : 0.0;
        for (std::ptrdiff_t t = i; t < n; ++t) {
            const Lanes1 distance = sweep.tailStep(rows, pointsAt(Lanes1{}, t));
            if (choices.stores) storeLanes(distances + pose * poseStride + t, distance);
            if (choices.adds()) {
                accumulate(sum, distance.v);
            } else {
                storeLanes(slot + pose * n + t, distance);
            }
        }
        if (choices.adds()) sums[pose] = sum;
    }
}

template <int stride, SumChoice choice, class Lane, class Wide, class Narrow>
double sumOverPointsIn(const PointCoordinates& points, double* distances, double* slot, const Wide& wide,
                       const Narrow& narrow, double sum) {
    OnePose<Wide, Narrow> sweep{wide, narrow};
    double sums[1] = {sum};
    sweepOverPointsWith<Lane>(points, distances, slot, sweep, sums,
                              LoopChoices<stride, choice, false>{distances != nullptr, slot == nullptr});
    return sums[0];
}

// The prepared formulas stay in memory, where the loop reads its constants
// as the operands of its arithmetic: their address escapes (into an empty
// asm), so any store of the loop might change them, and GCC neither hoists
// them into registers it does not have nor copies them to the stack again
// at every step. Left to the inliner, whether it did depended on what else
// was inlined beside the loop, and the loop was much slower when it did.
template <class Wide, class Narrow>
inline void keepInMemory(const Wide& wide, const Narrow& narrow) {
    __asm__("" : : "r"(&wide), "r"(&narrow) : "memory");
}

// Where `Formula` on `Lane`'s path has the loop with the sum and the one
// without it compiled apart, which of them serves `addToSum`; elsewhere the
// one loop that takes it at run time serves both.
template <class Lane, class Formula>
constexpr SumChoice sumChoiceFor(bool addToSum) {
    if (!Formula::figures.sumCompiledApart[laneEntry(laneWidth<Lane>)]) return SumChoice::atRunTime;
    return addToSum ? SumChoice::added : SumChoice::slot;
}

// `slot` null: the sum goes on from `sum`; otherwise the distances go there
// (and no sum).
template <SumChoice choice, class Lane, class Formula>
double overPoints(const PointCoordinates& points, double* distances, double* slot, const Formula& formula,
                  double sum) {
    const auto wide = formula.template prepare<Lane>();
    const auto narrow = formula.template prepare<Lanes1>();
    keepInMemory(wide, narrow);
    if (points.stride == 3) return sumOverPointsIn<3, choice, Lane>(points, distances, slot, wide, narrow, sum);
    return sumOverPointsIn<1, choice, Lane>(points, distances, slot, wide, narrow, sum);
}

// `formula` is prepared once per call for the wide lane type and once for
// Lanes1 (the tail that does not fill a vector). Both run the same template,
// so a point's distance has the same bits whichever of them handles it.
// `distances` may be null when the caller wants only the mean. The points'
// stride must be 1 or 3.
template <class Lane, class Formula>
double sumOverPoints(const PointCoordinates& points, double* distances, const Formula& formula) {
    return pinnedDiv(overPoints<sumChoiceFor<Lane, Formula>(true), Lane>(points, distances, nullptr, formula, +0.0),
                     static_cast<double>(points.count));
}

// `sum` plus the distances of `points` in point order, by the same loop,
// with the distances stored as sumOverPoints does: a chunk of a threaded
// call that the calling thread computes itself.
template <class Lane, class Formula>
double continueSumOverPoints(const PointCoordinates& points, double* distances, const Formula& formula,
                             double sum) {
    return overPoints<sumChoiceFor<Lane, Formula>(true), Lane>(points, distances, nullptr, formula, sum);
}

// The distances of `points` into `slot` (and `distances` if not null), by
// the same loop without the sum: a chunk of a threaded call.
template <class Lane, class Formula>
void distancesOverPoints(const PointCoordinates& points, double* slot, double* distances,
                         const Formula& formula) {
    overPoints<sumChoiceFor<Lane, Formula>(false), Lane>(points, distances, slot, formula, +0.0);
}

}  // namespace
