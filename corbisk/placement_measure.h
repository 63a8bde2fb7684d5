// The per-point arithmetic of the placement distance, written once for every
// lane type.
#pragma once

#include "common/lanes.h"
#include "common/poses.h"
#include "corbisk/placement_paths.h"

namespace {

struct PlacementMeasure {
    PoseMatrix poseA;
    PoseMatrix poseB;

    using CallData = PlacementCallData;
    static PlacementMeasure of(PoseMatrix poseA, PoseMatrix poseB, const CallData&) { return {poseA, poseB}; }

    // From how many poses a stack's sweep (PoseSweep) beats the one-pose
    // loop run pose after pose on `Lane`'s path, by which side serves every
    // pose. With one shared, a block is placed once and the sums go on in
    // vectors; with both stacked only the sums gain. As measured:
    // docs/performance.md#choices-measured-while-tuning.
    template <class Lane>
    static constexpr std::ptrdiff_t sweepFromPoses(bool firstShared, bool secondShared) {
        if constexpr (laneWidth<Lane> < 4) return 2;
        return firstShared || secondShared ? 4 : 8;
    }

    template <class Lane>
    struct Prepared {
        PoseRows<Lane> a;
        PoseRows<Lane> b;

        // The square root, the one long step of a point's chain, is the
        // last step on its own, taken a block behind the rest (see
        // point_loop.h). Blocks of two vectors, as measured on AVX2 and SSE2
        // (docs/performance.md#choices-measured-while-tuning); AVX-512 takes the same.
        static constexpr int blockVectors = 2;
        // A stack's blocks (see PoseSweep in point_loop.h): each pose's rows
        // are made once a block, so a block is longer.
        static constexpr int stackBlockVectors = 256 / laneWidth<Lane>;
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
