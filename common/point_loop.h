// The one loop over the points that both kernels share: one pass over memory,
// each distance written and added to the sum in point order.
//
// A kernel's per-point arithmetic comes in two parts, `firstSteps` (point to
// `Partial`) and `lastSteps` (`Partial` to distance), and the loop runs them
// over a block of `blockVectors` vectors at a time: the first steps for every
// vector of the block, into a small local array, then the last steps. Each
// point still goes through exactly the same operations; only their timing
// changes. Why: one point's operations form a long dependency chain (two
// divisions and a square root in a row for the line distance), and the
// floating-point side of the CPU holds only about a hundred operations
// waiting for their inputs (measured on Zen 2), far fewer than its reorder
// buffer. Run point after point, the chain of the vector in flight fills
// that window, and the next vector's independent work cannot start. Run step by step over a block,
// the operations that enter the schedulers depend on results finished a
// whole block earlier. A kernel whose chain is short sets blockVectors to 1,
// which is the plain point-after-point loop.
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
    auto pointsAt = [&](auto lanes, std::ptrdiff_t at) {
        using L = decltype(lanes);
        return Triple<L>{loadLanes<L>(xs + at), loadLanes<L>(ys + at), loadLanes<L>(zs + at)};
    };

    // The only serial part: one addition per point, in point order.
    double sum = +0.0;
    std::ptrdiff_t i = 0;
    if constexpr (width > 1) {
        constexpr int blockVectors = WideMeasure::blockVectors;
        constexpr int blockPoints = blockVectors * width;
        typename WideMeasure::Partial partials[blockVectors];
        // Where a mean-only call puts a block's distances: two blocks, as
        // one block's are added while the next one's are written.
        double scratch[storeDistances ? 1 : 2][blockPoints];
        int scratchInUse = 0;
        // The previous block's distances. They are added to the sum one
        // vector at a time while this block's vectors are finished, so the
        // sum's chain of additions runs alongside the arithmetic instead of
        // waiting in front of it. They are read back from memory, which
        // measured a little faster than taking each vector apart in
        // registers.
        const double* pending = nullptr;
        int pendingVectors = 0;
        auto addPending = [&](int vector) {
            for (int j = 0; j < width; ++j) accumulate(sum, pending[vector * width + j]);
        };
        while (n - i >= width) {
            const std::ptrdiff_t vectorsLeft = (n - i) / width;
            const int vectors = vectorsLeft < blockVectors ? static_cast<int>(vectorsLeft) : blockVectors;
            double* out = storeDistances ? distances + i : scratch[storeDistances ? 0 : scratchInUse];
            for (int v = 0; v < vectors; ++v) partials[v] = wide.firstSteps(pointsAt(Lane{}, i + v * width));
            for (int v = 0; v < vectors; ++v) {
                storeLanes(out + v * width, wide.lastSteps(partials[v]));
                if (v < pendingVectors) addPending(v);
            }
            for (int v = vectors; v < pendingVectors; ++v) addPending(v);
            pending = out;
            pendingVectors = vectors;
            scratchInUse ^= 1;
            i += vectors * width;
        }
        for (int v = 0; v < pendingVectors; ++v) addPending(v);
    }
    for (; i < n; ++i) {
        const Lanes1 distance = narrow.lastSteps(narrow.firstSteps(pointsAt(Lanes1{}, i)));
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
