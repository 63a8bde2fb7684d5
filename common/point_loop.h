// The one loop over the points that both kernels share: one pass over memory,
// each distance written and added to the sum in point order in the same pass.
#pragma once

#include <cstddef>

#include "common/lanes.h"
#include "common/poses.h"

namespace {

// `measure` is prepared once per call for the wide lane type and once for
// double (the tail that does not fill a vector). Both run the same template,
// so a point's distance has the same bits whichever of them handles it.
// `distances` may be null when the caller wants only the mean.
template <class Lane, class Measure>
double sumOverPoints(PointSet points, double* distances, const Measure& measure) {
    const auto wide = measure.template prepare<Lane>();
    const auto narrow = measure.template prepare<double>();
    constexpr int width = laneWidth<Lane>;

    const std::ptrdiff_t n = points.count;
    const double* xs = points.data;
    const double* ys = xs + n;
    const double* zs = ys + n;

    double sum = +0.0;
    std::ptrdiff_t i = 0;
    if constexpr (width > 1) {
        for (; i + width <= n; i += width) {
            const Triple<Lane> p{loadLanes<Lane>(xs + i), loadLanes<Lane>(ys + i),
                                 loadLanes<Lane>(zs + i)};
            const Lane distance = wide(p);
            if (distances) storeLanes(distances + i, distance);
            for (int j = 0; j < width; ++j) sum = sum + laneAt(distance, j);
        }
    }
    for (; i < n; ++i) {
        const double distance = narrow(pointAt(points, static_cast<int32_t>(i)));
        if (distances) distances[i] = distance;
        sum = sum + distance;
    }
    return sum / static_cast<double>(points.count);
}

}  // namespace
