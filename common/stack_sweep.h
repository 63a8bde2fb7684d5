// A stack of poses over the same points: the points of a block are loaded
// once and computed for every pose, each pose's sum going on in point order,
// through the staged loop of point_loop.h; too few poses for a sweep to pay
// go through the one-pose loop, one after another.
#pragma once

#include <cstddef>

#include "common/formula_figures.h"
#include "common/kernel_call.h"
#include "common/lane_sums.h"
#include "common/lanes.h"
#include "common/point_loop.h"
#include "common/poses.h"

namespace {

// A stack: pose k of `first` against pose k of `second` (stride 0: one
// matrix for every k). For each block the points are loaded once, into
// `block`, and every pose is computed on them in turn; a stack of stride 0
// does its part (FirstSide, SecondSide of the formula) for the block once,
// into `block` too, and every pose then reads it. The same
// operations as the one-pose loop, on the same values, so the same bits.
// Each pose's rows are made once per block (12 broadcasts a stacked side),
// and a step's loops must fill and drain: both cost as much as several
// vectors of corbisk's arithmetic, so a stack's blocks are longer
// (stackBlockVectors) than the one-pose loop's.
template <class Lane, class Formula, bool firstShared, bool secondShared>
struct PoseSweep {
    using Wide = typename Formula::template Prepared<Lane>;
    using Narrow = typename Formula::template Prepared<Lanes1>;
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
    // and what the formula prepares once a call (skelvane's projection).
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
    // (Read where it is kept: a copy made a step was a wide load of what
    // the step had just stored piece by piece, which waits for those
    // stores to retire.)
    const Steps& stepsOf(std::ptrdiff_t j) {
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
    // The few points past the last vector, from scratch for each pose: its
    // rows made where the loop keeps them, and read there. (A copy of them,
    // as a lambda's capture, was a wide load of what had just been stored
    // piece by piece, which waits for those stores: for a stack of one
    // point, every pose paid it.)
    struct TailRows {
        PoseRows<Lanes1> a, b;
    };
    __attribute__((always_inline)) TailRows tailRowsOf(std::ptrdiff_t pose) const {
        return {poseRows<Lanes1>(poseAt(firstPoses, pose)), poseRows<Lanes1>(poseAt(secondPoses, pose))};
    }
    __attribute__((always_inline)) Lanes1 tailStep(const TailRows& rows, const Triple<Lanes1>& p) const {
        return Narrow::lastSteps(Narrow::partialOf(narrow.firstSide(rows.a, p), Narrow::secondSide(rows.b, p)));
    }
};

// The most poses one pass over the points computes: each has its running
// sum here, on the stack. More poses take more passes.
constexpr std::ptrdiff_t posesPerPass = 256;


// Pose k's distances go to distances + k * distanceStride (when stored).
// Out of line, so that every output and pass shares one compilation for
// each layout and way of sharing.
template <class Lane, class Formula, bool firstShared, bool secondShared, int stride>
__attribute__((noinline)) void posesOverPointsWith(const PointCoordinates& points, const Formula& formula,
                                                   PoseStack first, PoseStack second, std::ptrdiff_t poses,
                                                   double* poseSums, double* slot, double* distances,
                                                   std::ptrdiff_t distanceStride, StackChoices<stride> choices) {
    const auto wide = formula.template prepare<Lane>();
    const auto narrow = formula.template prepare<Lanes1>();
    keepInMemory(wide, narrow);
    using Sweep = PoseSweep<Lane, Formula, firstShared, secondShared>;
    static_assert(posesPerPass % Sweep::groupPoses == 0, "a pass's groups end within its sums");
    typename Sweep::Block block;
    const std::ptrdiff_t vectors = points.count / laneWidth<Lane>;
    Sweep sweep{wide,  narrow, first, second, poses, block, (vectors + Sweep::blockVectors - 1) / Sweep::blockVectors,
                distanceStride};
    // Every lane of a last group that is not full has a sum here too; the
    // lanes past the last group are never read.
    double sums[posesPerPass];
    const std::ptrdiff_t lanes = (poses + Sweep::groupPoses - 1) / Sweep::groupPoses * Sweep::groupPoses;
    for (std::ptrdiff_t k = 0; k < lanes; ++k) sums[k] = choices.adds() && k < poses ? poseSums[k] : +0.0;
    sweepOverPointsWith<Lane>(points, distances, slot, sweep, sums, choices);
    if (choices.adds())
        for (std::ptrdiff_t k = 0; k < poses; ++k) poseSums[k] = sums[k];
}

// Only the ways of sharing whose sweep can pay (FormulaFigures)
// are compiled.
template <class Lane, class Formula, int stride>
void posesOverPointsIn(const PointCoordinates& points, const Formula& formula, PoseStack first, PoseStack second,
                       std::ptrdiff_t poses, double* sums, double* slot, double* distances,
                       std::ptrdiff_t distanceStride, StackChoices<stride> choices) {
    if (first.stride == 0) {
        if constexpr (sweepFromPosesOf(Formula::figures, laneWidth<Lane>, true, false) != kNeverSweep)
            posesOverPointsWith<Lane, Formula, true, false>(points, formula, first, second, poses, sums, slot,
                                                            distances, distanceStride, choices);
    } else if (second.stride == 0) {
        if constexpr (sweepFromPosesOf(Formula::figures, laneWidth<Lane>, false, true) != kNeverSweep)
            posesOverPointsWith<Lane, Formula, false, true>(points, formula, first, second, poses, sums, slot,
                                                            distances, distanceStride, choices);
    } else if constexpr (sweepFromPosesOf(Formula::figures, laneWidth<Lane>, false, false) != kNeverSweep) {
        posesOverPointsWith<Lane, Formula, false, false>(points, formula, first, second, poses, sums, slot,
                                                         distances, distanceStride, choices);
    }
}

// The same for poses too few for a sweep: the one-pose loop, pose after
// pose. Out of line, so that the stack's sweeps are compiled as they are
// alone: with the one-pose loop inlined beside them, GCC allocated the
// sweep's registers worse.
template <StackOutput output, class Lane, class Formula>
__attribute__((noinline)) void posesOneByOne(const PointCoordinates& points, Formula formula, PoseStack first,
                                             PoseStack second, std::ptrdiff_t poses, double* values,
                                             double* distances, std::ptrdiff_t distanceStride) {
    for (std::ptrdiff_t k = 0; k < poses; ++k) {
        formula.poseA = poseAt(first, k);
        formula.poseB = poseAt(second, k);
        double* poseDistances = distancesOfPose(distances, distanceStride, k);
        if constexpr (output == StackOutput::means) {
            values[k] = sumOverPoints<Lane>(points, poseDistances, formula);
        } else if constexpr (output == StackOutput::sums) {
            values[k] = continueSumOverPoints<Lane>(points, poseDistances, formula, values[k]);
        } else {
            distancesOverPoints<Lane>(points, values + k * points.count, poseDistances, formula);
        }
    }
}

// For each k < poses, with pose k of `first` and `second` as the poseA and
// poseB of `formula` (stride 0: one matrix for every k; the rest of
// `formula`, skelvane's projection, is the same for every k): pose k's
// distances exactly as sumOverPoints gives them, at distances + k *
// distanceStride if `distances` is not null, and `values` as `output` says.
// Poses in a pass too few for a sweep to pay go through the one-pose loop,
// one after another.
template <StackOutput output, class Lane, class Formula>
void overPoses(const PointCoordinates& points, Formula formula, PoseStack first, PoseStack second,
               std::ptrdiff_t poses, double* values, double* distances, std::ptrdiff_t distanceStride) {
    constexpr bool addToSum = output != StackOutput::slot;
    const std::ptrdiff_t sweepFrom = sweepFromPosesOf(Formula::figures, laneWidth<Lane>, first.stride == 0, second.stride == 0);
    for (std::ptrdiff_t done = 0; done < poses; done += posesPerPass) {
        const std::ptrdiff_t count = poses - done < posesPerPass ? poses - done : posesPerPass;
        const PoseStack a = posesFrom(first, done);
        const PoseStack b = posesFrom(second, done);
        double* passDistances = distancesOfPose(distances, distanceStride, done);
        double* passValues = values + (addToSum ? done : done * points.count);
        if (count < sweepFrom) {
            posesOneByOne<output, Lane>(points, formula, a, b, count, passValues, passDistances, distanceStride);
            continue;
        }
        double* sums = addToSum ? passValues : nullptr;
        double* slot = addToSum ? nullptr : passValues;
        double fresh[posesPerPass];
        if constexpr (output == StackOutput::means) {
            for (std::ptrdiff_t k = 0; k < count; ++k) fresh[k] = +0.0;
            sums = fresh;
        }
        formula.poseA = poseAt(a, 0);
        formula.poseB = poseAt(b, 0);
        // One lane loads a point alike in either layout: one compilation
        // serves both.
        if constexpr (laneWidth<Lane> == 1) {
            posesOverPointsIn<Lane>(points, formula, a, b, count, sums, slot, passDistances, distanceStride,
                                    StackChoices<0>{passDistances != nullptr, addToSum});
        } else if (points.stride == 3) {
            posesOverPointsIn<Lane>(points, formula, a, b, count, sums, slot, passDistances, distanceStride,
                                    StackChoices<3>{passDistances != nullptr, addToSum});
        } else {
            posesOverPointsIn<Lane>(points, formula, a, b, count, sums, slot, passDistances, distanceStride,
                                    StackChoices<1>{passDistances != nullptr, addToSum});
        }
        if constexpr (output == StackOutput::means)
            for (std::ptrdiff_t k = 0; k < count; ++k)
                passValues[k] = pinnedDiv(fresh[k], static_cast<double>(points.count));
    }
}


}  // namespace
