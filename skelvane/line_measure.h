// The per-point arithmetic of the line distance, written once for every lane
// type.
#pragma once

#include "common/lanes.h"
#include "common/poses.h"
#include "skelvane/projection.h"

namespace {

struct LineMeasure {
    PoseMatrix poseA;
    PoseMatrix poseB;
    ProjectionSetup<double> projection;

    template <class Lane>
    struct Prepared {
        PoseRows<Lane> a;
        PoseRows<Lane> b;
        ProjectionSetup<Lane> projection;

        Lane operator()(const Triple<Lane>& p) const {
            const Triple<Lane> first = applyPose(a, p);
            const Triple<Lane> second = applyPose(b, p);
            const Triple<Lane> projected = project(projection, first);
            const Triple<Lane> d = projected - second;  // direction of the line
            const Triple<Lane> w = second - first;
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
