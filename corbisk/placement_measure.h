// The per-point arithmetic of the placement distance, written once for every
// lane type.
#pragma once

#include "common/lanes.h"
#include "common/poses.h"

namespace {

struct PlacementMeasure {
    PoseMatrix poseA;
    PoseMatrix poseB;

    template <class Lane>
    struct Prepared {
        PoseRows<Lane> a;
        PoseRows<Lane> b;

        // One point's chain is short (the square root is its only long
        // step), so the point loop gets enough independent work without
        // staging: all the steps come first, one vector at a time. (Staged
        // over a block, with the square root as the last step, measured a
        // few per cent slower on AVX2.)
        static constexpr int blockVectors = 1;
        using Partial = Lane;

        Lane firstSteps(const Triple<Lane>& p) const {
            const Triple<Lane> delta = applyPose(a, p) - applyPose(b, p);
            return laneSqrt(dot(delta, delta));
        }
        Lane lastSteps(const Lane& distance) const { return distance; }
    };

    template <class Lane>
    Prepared<Lane> prepare() const {
        return {poseRows<Lane>(poseA), poseRows<Lane>(poseB)};
    }
};

}  // namespace
