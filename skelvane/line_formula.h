// The per-point arithmetic of the line distance, written once for every lane
// type.
#pragma once

#include "common/formula_figures.h"
#include "common/lanes.h"
#include "common/poses.h"
#include "skelvane/projection.h"

namespace {

struct LineFormula {
    PoseMatrix poseA;
    PoseMatrix poseB;
    ProjectionSetup<double> projection;

    using CallData = ProjectionSetup<double>;
    static LineFormula of(PoseMatrix poseA, PoseMatrix poseB, const CallData& projection) {
        return {poseA, poseB, projection};
    }

    // One point's chain is long: placements, the projection's determinants
    // and division, then the second division and the square root, some 120
    // cycles in a row. Staged over the one-pose loop's blocks of 64 points,
    // cut where only d and w are left to carry (six values), the two halves
    // of the chain overlap across the block. A test a step of whether the
    // distances are summed costs next to nothing on AVX2, which compiles one
    // loop for both; elsewhere two pay. A stack's sweep pays from 2
    // poses on the narrow paths; on the wide ones a shared pose A pays most
    // (its placement and projection, with the division, are made once a
    // block), a shared pose B saves one placement a pose and point, which
    // pays with eight lanes only, and both stacked never pay.
    static constexpr FormulaFigures figures = {
        {26, 12.6, 5.4, 3.6},
        {64, 32, 16, 8},
        {true, true, false, true},
        128,
        {{2, 2, 2}, {2, 2, 2}, {4, kNeverSweep, kNeverSweep}, {4, 8, kNeverSweep}},
    };

    template <class Lane>
    struct Prepared {
        PoseRows<Lane> a;
        PoseRows<Lane> b;
        ProjectionSetup<Lane> projection;

        static constexpr int blockVectors = figures.blockVectors[laneEntry(laneWidth<Lane>)];
        static constexpr int stackBlockVectors = figures.stackBlockPoints / laneWidth<Lane>;
        struct Partial {
            Triple<Lane> d, w;
        };
        // What pose A makes of a point (its placement and the projection of
        // that), and what pose B makes (its placement). A stack's pose that
        // serves every k does its part for a block once: for pose A that
        // includes the projection, with its division.
        struct FirstSide {
            Triple<Lane> placed, projected;
        };
        using SecondSide = Triple<Lane>;

        POINT_ARITHMETIC FirstSide firstSide(const PoseRows<Lane>& rows, const Triple<Lane>& p) const {
            const Triple<Lane> placed = applyPose(rows, p);
            return {placed, project(projection, placed)};
        }
        POINT_ARITHMETIC static SecondSide secondSide(const PoseRows<Lane>& rows, const Triple<Lane>& p) {
            return applyPose(rows, p);
        }
        // The direction of the line, and w.
        POINT_ARITHMETIC static Partial partialOf(const Triple<Lane>& placed, const Triple<Lane>& projected,
                                                  const Triple<Lane>& second) {
            return {projected - second, second - placed};
        }
        POINT_ARITHMETIC static Partial partialOf(const FirstSide& first, const SecondSide& second) {
            return partialOf(first.placed, first.projected, second);
        }

        // Both placements before the projection, and no FirstSide made:
        // GCC moved that struct through general registers.
        POINT_ARITHMETIC Partial firstSteps(const Triple<Lane>& p) const {
            const Triple<Lane> placed = applyPose(a, p);
            const SecondSide second = secondSide(b, p);
            return partialOf(placed, project(projection, placed), second);
        }

        POINT_ARITHMETIC static Lane lastSteps(const Partial& partial) {
            const Triple<Lane>& d = partial.d;
            const Triple<Lane>& w = partial.w;
            const Lane k = -(dot(w, d) / dot(d, d));
            // w minus its component along d: the perpendicular from the line.
            const Triple<Lane> v{k * d.x + w.x, k * d.y + w.y, k * d.z + w.z};
            return laneSqrt(dot(v, v));
        }
    };

    template <class Lane>
    Prepared<Lane> prepare() const {
        return {poseRows<Lane>(poseA), poseRows<Lane>(poseB), broadcastSetup<Lane>(projection)};
    }
};

}  // namespace
