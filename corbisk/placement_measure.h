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

        // The square root, the one long step of a point's chain, is the
        // last step on its own, taken a block behind the rest (see
        // point_loop.h). Blocks of two vectors measured about 4% faster than
        // one vector, and blocks of three or four slower, on AVX2 and SSE2
        // alike; AVX-512 takes the same (not measured here).
        static constexpr int blockVectors = 2;
        using Partial = Lane;

        Lane firstSteps(const Triple<Lane>& p) const {
            const Triple<Lane> delta = applyPose(a, p) - applyPose(b, p);
            return dot(delta, delta);
        }
        Lane lastSteps(const Lane& squaredDistance) const { return laneSqrt(squaredDistance); }
    };

    template <class Lane>
    Prepared<Lane> prepare() const {
        return {poseRows<Lane>(poseA), poseRows<Lane>(poseB)};
    }
};

}  // namespace
