// Sums of several poses side by side in one vector: each lane is one pose's
// running sum, which goes on point after point with the operation and
// operand order of accumulate, so it has the bits of that pose's scalar sum.
// A stack's loop (stack_sweep.h) and the tiles' relay (point_jobs.h) add a
// group of poses' distances this way.
#pragma once

#include <cstddef>

#include "common/lanes.h"

// How many poses a stack sums in one vector on a path of `lanes` lanes: its
// lanes, or four chains side by side on the scalar path.
constexpr int stackSumLanes(int lanes) { return lanes > 1 ? lanes : 4; }

namespace {

// sum + each of the `width` columns of a tile, in column order: pose g's
// distances of `width` consecutive points are at from + g * poseStride, and
// lane g of `sum` is pose g's running sum. Column l is point l's distances
// of every pose, so each lane adds its pose's distances point after point,
// with the operation and operand order of accumulate: the same bits as
// `width` scalar sums. The tile is turned by shuffles, which move values
// only. Where one vector add serves `width` poses, the scalar sums took one
// adder's slot for every pose and point, a third of corbisk's additions.
// A group of fewer `poses` than lanes (a stack's last) fills the other lanes
// with pose 0's distances, whose sums nobody reads: one vector add still
// costs less than a scalar sum a pose.
template <class Lane>
POINT_ARITHMETIC void addColumns(Lane& sum, const double* from, std::ptrdiff_t poseStride, int poses) {
    constexpr int width = laneWidth<Lane>;
    using Vector = decltype(sum.v);
    Vector row[width];
    for (int g = 0; g < width; ++g) row[g] = loadLanes<Lane>(from + (g < poses ? g : 0) * poseStride).v;
    Lane column[width];
    if constexpr (width == 8) {
        // Pairs of poses (points 0 2 4 6 and 1 3 5 7), then pairs of those
        // (points 0 4, 2 6, 1 5, 3 7), then the columns.
        Vector pairs[8], quads[8];
        for (int g = 0; g < 8; g += 2) {
            pairs[g] = LANES_SHUFFLE(row[g], row[g + 1], 0, 8, 2, 10, 4, 12, 6, 14);
            pairs[g + 1] = LANES_SHUFFLE(row[g], row[g + 1], 1, 9, 3, 11, 5, 13, 7, 15);
        }
        for (int h = 0; h < 8; h += 4)
            for (int o = 0; o < 2; ++o) {
                quads[h + o] = LANES_SHUFFLE(pairs[h + o], pairs[h + o + 2], 0, 1, 4, 5, 8, 9, 12, 13);
                quads[h + o + 2] =
                    LANES_SHUFFLE(pairs[h + o], pairs[h + o + 2], 2, 3, 6, 7, 10, 11, 14, 15);
            }
        for (int q = 0; q < 4; ++q) {
            column[q].v = LANES_SHUFFLE(quads[q], quads[q + 4], 0, 1, 4, 5, 8, 9, 12, 13);
            column[q + 4].v = LANES_SHUFFLE(quads[q], quads[q + 4], 2, 3, 6, 7, 10, 11, 14, 15);
        }
    } else if constexpr (width == 4) {
        const Vector low01 = LANES_SHUFFLE(row[0], row[1], 0, 4, 2, 6);  // points 0 2
        const Vector high01 = LANES_SHUFFLE(row[0], row[1], 1, 5, 3, 7);  // points 1 3
        const Vector low23 = LANES_SHUFFLE(row[2], row[3], 0, 4, 2, 6);
        const Vector high23 = LANES_SHUFFLE(row[2], row[3], 1, 5, 3, 7);
        column[0].v = LANES_SHUFFLE(low01, low23, 0, 1, 4, 5);
        column[1].v = LANES_SHUFFLE(high01, high23, 0, 1, 4, 5);
        column[2].v = LANES_SHUFFLE(low01, low23, 2, 3, 6, 7);
        column[3].v = LANES_SHUFFLE(high01, high23, 2, 3, 6, 7);
    } else {
        static_assert(width == 2, "lanes of 2, 4 or 8 doubles");
        column[0].v = LANES_SHUFFLE(row[0], row[1], 0, 2);
        column[1].v = LANES_SHUFFLE(row[0], row[1], 1, 3);
    }
    for (int l = 0; l < width; ++l) sum = sum + column[l];
}

// sums[k] + each of pose k's distances of `count` points at slot + k *
// count, in point order, for k < poses: the same chains of additions as the
// stack's loop makes, in vectors of as many poses as lanes (addColumns;
// four chains side by side on the scalar path) and one lane for the points
// past the last vector.
template <class Lane>
void addPoseDistances(double* sums, const double* slot, std::ptrdiff_t poses, std::ptrdiff_t count) {
    constexpr int width = laneWidth<Lane>;
    constexpr int group = width > 1 ? width : 4;
    for (std::ptrdiff_t g = 0; g < poses; g += group) {
        const int inGroup = static_cast<int>(poses - g < group ? poses - g : group);
        const double* from = slot + g * count;
        double sum[group];
        for (int l = 0; l < group; ++l) sum[l] = l < inGroup ? sums[g + l] : +0.0;
        std::ptrdiff_t i = 0;
        if constexpr (width > 1) {
            Lane lanes = loadLanes<Lane>(sum);
            for (; i + width <= count; i += width) addColumns(lanes, from + i, count, inGroup);
            storeLanes(sum, lanes);
        }
        for (; i < count; ++i)
            for (int l = 0; l < inGroup; ++l) accumulate(sum[l], from[l * count + i]);
        for (int l = 0; l < inGroup; ++l) sums[g + l] = sum[l];
    }
}

}  // namespace
