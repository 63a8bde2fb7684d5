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

        Lane operator()(const Triple<Lane>& p) const {
            const Triple<Lane> delta = applyPose(a, p) - applyPose(b, p);
            return laneSqrt(dot(delta, delta));
        }
    };

    template <class Lane>
    Prepared<Lane> prepare() const {
        return {poseRows<Lane>(poseA), poseRows<Lane>(poseB)};
    }
};

}  // namespace
