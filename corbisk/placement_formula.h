// The per-point arithmetic of the placement distance, written once for every
// lane type.
#pragma once

#include "common/formula_figures.h"
#include "common/lanes.h"
#include "common/poses.h"
#include "corbisk/placement_paths.h"

namespace {

struct PlacementFormula {
    PoseMatrix poseA;
    PoseMatrix poseB;

    using CallData = PlacementCallData;
    static PlacementFormula of(PoseMatrix poseA, PoseMatrix poseB, const CallData&) { return {poseA, poseB}; }

    // The one-pose loop's blocks are of two vectors: the square root, the
    // one long step of a point's chain, is the last step on its own, taken
    // a block behind the rest, and two vectors of the rest hide it on every
    // path; so short a step pays for a compilation with the sum and one
    // without. A stack's sweep pays from 2 poses on the narrow paths; on the
    // wide ones, with one side shared, a block is placed once and the sums
    // go on in vectors, and with both stacked only the sums gain.
    static constexpr FormulaFigures figures = {
        {6.8, 3.8, 1.7, 1.5},
        {2, 2, 2, 2},
        {true, true, true, true},
        256,
        {{2, 2, 2}, {2, 2, 2}, {4, 4, 8}, {4, 4, 8}},
    };

    template <class Lane>
    struct Prepared {
        PoseRows<Lane> a;
        PoseRows<Lane> b;

        static constexpr int blockVectors = figures.blockVectors[laneEntry(laneWidth<Lane>)];
        static constexpr int stackBlockVectors = figures.stackBlockPoints / laneWidth<Lane>;
        using Partial = Lane;
        // What pose A and pose B each make of a point: its placements. A
        // stack's pose that serves every k places a block once.
        using FirstSide = Triple<Lane>;
        using SecondSide = Triple<Lane>;

        POINT_ARITHMETIC FirstSide firstSide(const PoseRows<Lane>& rows, const Triple<Lane>& p) const {
            return applyPose(rows, p);
        }
        POINT_ARITHMETIC static SecondSide secondSide(const PoseRows<Lane>& rows, const Triple<Lane>& p) {
            return applyPose(rows, p);
        }
        POINT_ARITHMETIC static Partial partialOf(const FirstSide& first, const SecondSide& second) {
            const Triple<Lane> delta = first - second;
            return dot(delta, delta);
        }

        POINT_ARITHMETIC Partial firstSteps(const Triple<Lane>& p) const { return partialOf(firstSide(a, p), secondSide(b, p)); }
        POINT_ARITHMETIC static Lane lastSteps(const Lane& squaredDistance) { return laneSqrt(squaredDistance); }
    };

    template <class Lane>
    Prepared<Lane> prepare() const {
        return {poseRows<Lane>(poseA), poseRows<Lane>(poseB)};
    }
};

}  // namespace
