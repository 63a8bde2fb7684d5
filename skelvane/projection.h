// Central projection from a source point onto a plane given by a plane pose.
//
// The intersection parameter is the ratio of two 4-by-4 determinants,
// expanded along their first row into 3-by-3 determinants [a b c] (columns a,
// b, c). Each 3-by-3 determinant is written out as its six Leibniz terms with
// the factors in column order,
//   [a b c] = ax*by*cz + ay*bz*cx + az*bx*cy - az*by*cx - ay*bx*cz - ax*bz*cy,
// multiplied and added left to right. With this order the products of the
// first two columns depend on the plane alone, so they are formed once per
// call and only the multiplications by the third column run per point, with
// the same bits as writing every term out in full.
#pragma once

#include "common/lanes.h"
#include "common/poses.h"

// Three points Q1, Q2, Q3 of the plane as coordinate rows: xs = (Q1.x, Q2.x,
// Q3.x), and likewise ys and zs.
struct PlaneRows {
    double xs[3];
    double ys[3];
    double zs[3];
};

// The six products of the first two columns of [a b c], in the order of the
// terms above.
template <class Lane>
struct ColumnPairProducts {
    Lane xy, yz, zx, zy, yx, xz;
};

// Everything about one call's projection that does not depend on the point:
// the pair products of [Q2 Q3 .], [Q1 Q3 .] and [Q1 Q2 .], the numerator
// (which depends on the plane and the source only) and the source.
template <class Lane>
struct ProjectionSetup {
    ColumnPairProducts<Lane> q23, q13, q12;
    Lane numerator;
    Triple<Lane> source;
};

namespace {

// Q1 = O, Q2 = O + u, Q3 = O + v, where O is column 4, u column 1 and v
// column 2 of rows 1 to 3. Column 3 and row 4 are never read.
inline PlaneRows planeFromPose(PoseMatrix planePose) {
    PlaneRows plane;
    double* rows[3] = {plane.xs, plane.ys, plane.zs};
    for (int r = 1; r <= 3; ++r) {
        const double origin = poseElement(planePose, r, 4);
        rows[r - 1][0] = origin;
        // In the kernels' scalar lane, for the same NaNs in every build.
        rows[r - 1][1] = (Lanes1{origin} + Lanes1{poseElement(planePose, r, 1)}).v;
        rows[r - 1][2] = (Lanes1{origin} + Lanes1{poseElement(planePose, r, 2)}).v;
    }
    return plane;
}

inline Triple<Lanes1> planePoint(const double xs[3], const double ys[3], const double zs[3], int k) {
    return {{xs[k]}, {ys[k]}, {zs[k]}};
}

template <class Lane>
inline ColumnPairProducts<Lane> columnPairProducts(const Triple<Lane>& a, const Triple<Lane>& b) {
    return {a.x * b.y, a.y * b.z, a.z * b.x, a.z * b.y, a.y * b.x, a.x * b.z};
}

// [a b c] from the pair products of a and b.
template <class Lane>
POINT_ARITHMETIC Lane determinant(const ColumnPairProducts<Lane>& ab, const Triple<Lane>& c) {
    return ((((ab.xy * c.z + ab.yz * c.x) + ab.zx * c.y) - ab.zy * c.x) - ab.yx * c.z) - ab.xz * c.y;
}

template <class Lane>
ProjectionSetup<Lane> broadcastSetup(const ProjectionSetup<double>& s) {
    auto pairs = [](const ColumnPairProducts<double>& p) {
        return ColumnPairProducts<Lane>{broadcast<Lane>(p.xy), broadcast<Lane>(p.yz),
                                        broadcast<Lane>(p.zx), broadcast<Lane>(p.zy),
                                        broadcast<Lane>(p.yx), broadcast<Lane>(p.xz)};
    };
    return {pairs(s.q23), pairs(s.q13), pairs(s.q12), broadcast<Lane>(s.numerator),
            {broadcast<Lane>(s.source.x), broadcast<Lane>(s.source.y), broadcast<Lane>(s.source.z)}};
}

// Computed with the kernels' own scalar lane, so that the once-per-call part
// follows the same operand order (and gives the same NaNs) in every build.
inline ProjectionSetup<double> prepareProjection(const double xs[3], const double ys[3],
                                                 const double zs[3], const Point3& source) {
    const Triple<Lanes1> q1 = planePoint(xs, ys, zs, 0);
    const Triple<Lanes1> q2 = planePoint(xs, ys, zs, 1);
    const Triple<Lanes1> q3 = planePoint(xs, ys, zs, 2);
    const Triple<Lanes1> s{{source.x}, {source.y}, {source.z}};
    const ColumnPairProducts<Lanes1> q23 = columnPairProducts(q2, q3);
    const ColumnPairProducts<Lanes1> q13 = columnPairProducts(q1, q3);
    const ColumnPairProducts<Lanes1> q12 = columnPairProducts(q1, q2);
    // det of the rows (1 1 1 1), (x1 x2 x3 Sx), (y1 y2 y3 Sy), (z1 z2 z3 Sz).
    const Lanes1 numerator =
        ((determinant(q23, s) - determinant(q13, s)) + determinant(q12, s)) - determinant(q12, q3);
    auto unwrap = [](const ColumnPairProducts<Lanes1>& p) {
        return ColumnPairProducts<double>{p.xy.v, p.yz.v, p.zx.v, p.zy.v, p.yx.v, p.xz.v};
    };
    return {unwrap(q23), unwrap(q13), unwrap(q12), numerator.v, source};
}

inline ProjectionSetup<double> prepareProjection(const PlaneRows& plane, const Point3& source) {
    return prepareProjection(plane.xs, plane.ys, plane.zs, source);
}

// Where the line through the source and p meets the plane. The line is
// unbounded; nothing guards a zero denominator.
template <class Lane>
POINT_ARITHMETIC Triple<Lane> project(const ProjectionSetup<Lane>& setup, const Triple<Lane>& p) {
    const Triple<Lane> e = p - setup.source;
    // det of the rows (1 1 1 0), (x1 x2 x3 ex), (y1 y2 y3 ey), (z1 z2 z3 ez).
    const Lane denominator =
        (determinant(setup.q23, e) - determinant(setup.q13, e)) + determinant(setup.q12, e);
    const Lane t = -(setup.numerator / denominator);
    return {e.x * t + setup.source.x, e.y * t + setup.source.y, e.z * t + setup.source.z};
}

inline void projectOntoPlane(Point3& result, const Point3& p, const double xs[3], const double ys[3],
                             const double zs[3], const Point3& source) {
    const Triple<Lanes1> q = project(broadcastSetup<Lanes1>(prepareProjection(xs, ys, zs, source)),
                                     Triple<Lanes1>{{p.x}, {p.y}, {p.z}});
    result = {q.x.v, q.y.v, q.z.v};
}

}  // namespace
