// The per-point arithmetic of the line distance, written once for every lane
// type.
#pragma once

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

    // The formula's figures, together. What a point costs on a path of
    // `lanes` lanes, in additions of the in-order sum (see PointCost), from
    // which the threshold and the default thread count follow: the
    // one-thread loop's time per point beside an addition chain's, both
    // from bench/kernel_bench (docs/performance.md). NEON has two lanes, as
    // SSE2 has, and is taken to cost what SSE2 does.
    static constexpr double pointCost(int lanes) {
        return lanes == 1 ? 26 : lanes == 2 ? 12.6 : lanes == 4 ? 5.4 : 3.6;
    }
    // The one-pose loop's block, in points (see point_loop.h). One point's
    // chain is long: placements, the projection's determinants and
    // division, then the second division and the square root, some 120
    // cycles in a row. Staged over blocks of 64 points, cut where only d
    // and w are left to carry (six values), the two halves of the chain
    // overlap across the block.
    static constexpr int blockPoints = 64;
    // A stack's block, in points (see PoseSweep in stack_sweep.h): each
    // pose's rows are made once a block, so a block is longer.
    static constexpr int stackBlockPoints = 128;
    // From how many poses a stack's sweep beats the one-pose loop run pose
    // after pose, on a path of `lanes` lanes. A shared pose A pays most: its
    // placement and projection, with the division, are made once a block; a
    // shared pose B saves one placement a pose and point, which pays with
    // eight lanes from 8 poses and never with four; with both stacked the
    // sweep pays only on the two-lane and scalar paths.
    static constexpr std::ptrdiff_t sweepFromPoses(int lanes, bool firstShared, bool secondShared) {
        if (lanes < 4) return 2;
        if (firstShared) return 4;
        if (secondShared && lanes == 8) return 8;
        return kNeverSweep;
    }

    template <class Lane>
    struct Prepared {
        PoseRows<Lane> a;
        PoseRows<Lane> b;
        ProjectionSetup<Lane> projection;

        static constexpr int blockVectors = blockPoints / laneWidth<Lane>;
        static constexpr int stackBlockVectors = stackBlockPoints / laneWidth<Lane>;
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
