// The per-point arithmetic of the placement distance, written once for every
// lane type.
#pragma once

#include "common/lanes.h"
#include "common/poses.h"
#include "corbisk/placement_paths.h"

namespace {

struct PlacementFormula {
    PoseMatrix poseA;
    PoseMatrix poseB;

    using CallData = PlacementCallData;
    static PlacementFormula of(PoseMatrix poseA, PoseMatrix poseB, const CallData&) { return {poseA, poseB}; }

    // The formula's figures, together. What a point costs on a path of
    // `lanes` lanes, in additions of the in-order sum (see PointCost), from
    // which the threshold and the default thread count follow: the
    // one-thread loop's time per point beside an addition chain's, both
    // from bench/kernel_bench (docs/performance.md). NEON has two lanes, as
    // SSE2 has, and is taken to cost what SSE2 does.
    static constexpr double pointCost(int lanes) {
        return lanes == 1 ? 6.8 : lanes == 2 ? 3.8 : lanes == 4 ? 1.7 : 1.5;
    }
    // The one-pose loop's block, in vectors (see point_loop.h): the square
    // root, the one long step of a point's chain, is the last step on its
    // own, taken a block behind the rest, and two vectors of the rest hide it
    // on every path.
    static constexpr int blockVectors = 2;
    // A stack's block, in points (see PoseSweep in stack_sweep.h): each
    // pose's rows are made once a block, so a block is longer.
    static constexpr int stackBlockPoints = 256;
    // From how many poses a stack's sweep beats the one-pose loop run pose
    // after pose, on a path of `lanes` lanes, by which side serves every
    // pose. With one shared, a block is placed once and the sums go on in
    // vectors; with both stacked only the sums gain.
    static constexpr std::ptrdiff_t sweepFromPoses(int lanes, bool firstShared, bool secondShared) {
        if (lanes < 4) return 2;
        return firstShared || secondShared ? 4 : 8;
    }

    template <class Lane>
    struct Prepared {
        PoseRows<Lane> a;
        PoseRows<Lane> b;

        static constexpr int blockVectors = PlacementFormula::blockVectors;
        static constexpr int stackBlockVectors = stackBlockPoints / laneWidth<Lane>;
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
