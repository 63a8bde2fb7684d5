// The one loop over the points that both kernels share: one pass over memory,
// each distance written and added to the sum in point order in the same pass.
#pragma once

#include <cstddef>

#include "common/lanes.h"
#include "common/poses.h"

namespace {

// The loop for one choice of whether distances are stored, so that the
// mean-only call carries no per-point test.
template <bool storeDistances, class Lane, class WideMeasure, class NarrowMeasure>
double sumOverPointsWith(PointSet points, double* distances, const WideMeasure& wide,
                         const NarrowMeasure& narrow) {
    constexpr int width = laneWidth<Lane>;
    const std::ptrdiff_t n = points.count;
    const double* xs = points.data;
    const double* ys = xs + n;
    const double* zs = ys + n;

    // The only serial part: one addition per point, in point order.
    double sum = +0.0;
    std::ptrdiff_t i = 0;
    if constexpr (width > 1) {
        auto measureAt = [&](std::ptrdiff_t at) {
            const Triple<Lane> p{loadLanes<Lane>(xs + at), loadLanes<Lane>(ys + at),
                                 loadLanes<Lane>(zs + at)};
            const Lane distance = wide(p);
            if constexpr (storeDistances) storeLanes(distances + at, distance);
            return distance;
        };
        auto addLanes = [&](const Lane& distance) {
            for (int j = 0; j < width; ++j) accumulate(sum, laneAt(distance, j));
        };
        // Each vector's distances are added to the sum while the next
        // vector is measured: the additions are one serial chain, and
        // written after the next measurement they no longer wait in the
        // CPU's window in front of it.
        if (n >= width) {
            Lane pending = measureAt(0);
            for (i = width; i + width <= n; i += width) {
                const Lane next = measureAt(i);
                addLanes(pending);
                pending = next;
            }
            addLanes(pending);
        }
    }
    for (; i < n; ++i) {
        const Triple<Lanes1> p{loadLanes<Lanes1>(xs + i), loadLanes<Lanes1>(ys + i),
                               loadLanes<Lanes1>(zs + i)};
        const Lanes1 distance = narrow(p);
        if constexpr (storeDistances) storeLanes(distances + i, distance);
        accumulate(sum, distance.v);
    }
    return pinnedDiv(sum, static_cast<double>(points.count));
}

// `measure` is prepared once per call for the wide lane type and once for
// Lanes1 (the tail that does not fill a vector). Both run the same template,
// so a point's distance has the same bits whichever of them handles it.
// `distances` may be null when the caller wants only the mean.
template <class Lane, class Measure>
double sumOverPoints(PointSet points, double* distances, const Measure& measure) {
    const auto wide = measure.template prepare<Lane>();
    const auto narrow = measure.template prepare<Lanes1>();
    if (distances) return sumOverPointsWith<true, Lane>(points, distances, wide, narrow);
    return sumOverPointsWith<false, Lane>(points, nullptr, wide, narrow);
}

}  // namespace
