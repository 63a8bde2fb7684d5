// Point sets and pose matrices as read-only views of host arrays, and the
// placement of a point by a pose.
//
// The arithmetic here is written once, as templates over a "lane" type: plain
// double for the scalar path, a vector of doubles for the SIMD paths. Every
// path therefore performs the same IEEE operations in the same order and
// produces the same bits.
//
// The functions here have internal linkage on purpose: they are compiled into
// translation units built for different instruction sets, and the linker must
// never merge an AVX-512 copy of a helper into the scalar path. The types hold
// no code and are shared.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/lanes.h"

// The per-point arithmetic (here, in skelvane/projection.h and in the
// plug-ins' *_formula.h) goes into the body of the point loop, always: its
// values must stay in registers, and the inliner's budget for a translation
// unit that holds several instantiations of the loop can run out before it
// (applyPose and firstSteps stayed out of line, and the loop was much
// slower).
#define POINT_ARITHMETIC __attribute__((always_inline)) inline

// Three coordinates of one point (or difference vector) per lane.
template <class Lane>
struct Triple {
    Lane x, y, z;
};

using Point3 = Triple<double>;

// N points in an N-by-k column-major array, k >= 3; columns past the third
// are never read.
struct PointSet {
    int32_t count;
    const double* data;
};


// Where the point loop finds each coordinate: point i is (x[i * stride],
// y[i * stride], z[i * stride]). A PointSet's columns have stride 1,
// interleaved rows (NumPy's C order) stride 3; the loop is compiled for
// those two strides only. The points from index k on are the same view with
// each pointer advanced by k * stride (pointsFrom), so a part of a call
// reads exactly the memory the whole call reads.
struct PointCoordinates {
    std::ptrdiff_t count;
    const double* x;
    const double* y;
    const double* z;
    int stride;
};

// A column-major 4-by-4 matrix. Rows 1 to 3 form an affine map; row 4
// (linear indices 3, 7, 11, 15) is never read.
struct PoseMatrix {
    const double* data;
};

// K pose matrices of one call: pose k is the 16 doubles at data + k *
// stride, so a 4-by-4-by-K array has stride 16, and one matrix that serves
// every k has stride 0.
struct PoseStack {
    const double* data;
    std::ptrdiff_t stride;
};

// Rows 1 to 3 of a pose, each element held in every lane. Building it once
// per call keeps the loads and broadcasts out of the per-point loop.
template <class Lane>
struct PoseRows {
    Lane m[3][4];
};

namespace {

// Element (row, column), both counted from 1.
inline double poseElement(PoseMatrix pose, int row, int column) {
    return pose.data[4 * (column - 1) + (row - 1)];
}

inline PoseMatrix poseAt(PoseStack poses, std::ptrdiff_t k) { return {poses.data + k * poses.stride}; }

// The stack from pose `first` on.
inline PoseStack posesFrom(PoseStack poses, std::ptrdiff_t first) {
    return {poses.data + first * poses.stride, poses.stride};
}

// Pose k's distances in a stacked call's output of `count` points a pose,
// or null for none.
inline double* distancesOfPose(double* distances, std::ptrdiff_t count, std::ptrdiff_t k) {
    return distances ? distances + k * count : nullptr;
}

inline PointCoordinates coordinatesOf(PointSet points) {
    const std::ptrdiff_t n = points.count;
    return {n, points.data, points.data + n, points.data + 2 * n, 1};
}

// N points in an N-by-3 row-major array (NumPy's default C order): point i
// is (data[3i], data[3i + 1], data[3i + 2]).
inline PointCoordinates coordinatesOfRows(int32_t count, const double* data) {
    return {count, data, data + 1, data + 2, 3};
}

// Points first to first + count of `points`.
inline PointCoordinates pointsFrom(const PointCoordinates& points, std::ptrdiff_t first,
                                   std::ptrdiff_t count) {
    const std::ptrdiff_t offset = first * points.stride;
    return {count, points.x + offset, points.y + offset, points.z + offset, points.stride};
}

inline Point3 pointAt(PointSet points, int32_t i) {
    // Index arithmetic in ptrdiff_t: 2N + i overflows 32 bits past 2^30 points.
    const std::ptrdiff_t n = points.count;
    return {points.data[i], points.data[n + i], points.data[2 * n + i]};
}

template <class Lane>
PoseRows<Lane> poseRows(PoseMatrix pose) {
    PoseRows<Lane> rows;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) rows.m[r][c] = broadcast<Lane>(poseElement(pose, r + 1, c + 1));
    return rows;
}

template <class Lane>
POINT_ARITHMETIC Lane placeRow(const Lane (&m)[4], const Triple<Lane>& p) {
    return ((m[0] * p.x + m[1] * p.y) + m[2] * p.z) + m[3];
}

template <class Lane>
POINT_ARITHMETIC Triple<Lane> applyPose(const PoseRows<Lane>& pose, const Triple<Lane>& p) {
    return {placeRow(pose.m[0], p), placeRow(pose.m[1], p), placeRow(pose.m[2], p)};
}

// The placement of one point, with the kernels' own (pinned) arithmetic, so
// that even its NaNs are those of the plug-ins.
inline Point3 applyPose(PoseMatrix pose, Point3 p) {
    const Triple<Lanes1> placed =
        applyPose(poseRows<Lanes1>(pose), Triple<Lanes1>{{p.x}, {p.y}, {p.z}});
    return {placed.x.v, placed.y.v, placed.z.v};
}

template <class Lane>
POINT_ARITHMETIC Triple<Lane> operator-(const Triple<Lane>& a, const Triple<Lane>& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// Squares (or products) added x, y, z in this order.
template <class Lane>
POINT_ARITHMETIC Lane dot(const Triple<Lane>& a, const Triple<Lane>& b) {
    return (a.x * b.x + a.y * b.y) + a.z * b.z;
}

}  // namespace
