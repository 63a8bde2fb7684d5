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
        rows[r - 1][1] = origin + poseElement(planePose, r, 1);
        rows[r - 1][2] = origin + poseElement(planePose, r, 2);
    }
    return plane;
}

inline Point3 planePoint(const double xs[3], const double ys[3], const double zs[3], int k) {
    return {xs[k], ys[k], zs[k]};
}

inline ColumnPairProducts<double> columnPairProducts(const Point3& a, const Point3& b) {
    return {a.x * b.y, a.y * b.z, a.z * b.x, a.z * b.y, a.y * b.x, a.x * b.z};
}

// [a b c] from the pair products of a and b.
template <class Lane>
inline Lane determinant(const ColumnPairProducts<Lane>& ab, const Triple<Lane>& c) {
    return ((((ab.xy * c.z + ab.yz * c.x) + ab.zx * c.y) - ab.zy * c.x) - ab.yx * c.z) - ab.xz * c.y;
}

inline ProjectionSetup<double> prepareProjection(const double xs[3], const double ys[3],
                                                 const double zs[3], const Point3& source) {
    const Point3 q1 = planePoint(xs, ys, zs, 0);
    const Point3 q2 = planePoint(xs, ys, zs, 1);
    const Point3 q3 = planePoint(xs, ys, zs, 2);
    ProjectionSetup<double> setup;
    setup.q23 = columnPairProducts(q2, q3);
    setup.q13 = columnPairProducts(q1, q3);
    setup.q12 = columnPairProducts(q1, q2);
    // det of the rows (1 1 1 1), (x1 x2 x3 Sx), (y1 y2 y3 Sy), (z1 z2 z3 Sz).
    setup.numerator = ((determinant(setup.q23, source) - determinant(setup.q13, source)) +
                       determinant(setup.q12, source)) -
                      determinant(setup.q12, q3);
    setup.source = source;
    return setup;
}

inline ProjectionSetup<double> prepareProjection(const PlaneRows& plane, const Point3& source) {
    return prepareProjection(plane.xs, plane.ys, plane.zs, source);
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

// Where the line through the source and p meets the plane. The line is
// unbounded; nothing guards a zero denominator.
template <class Lane>
inline Triple<Lane> project(const ProjectionSetup<Lane>& setup, const Triple<Lane>& p) {
    const Triple<Lane> e = p - setup.source;
    // det of the rows (1 1 1 0), (x1 x2 x3 ex), (y1 y2 y3 ey), (z1 z2 z3 ez).
    const Lane denominator =
        (determinant(setup.q23, e) - determinant(setup.q13, e)) + determinant(setup.q12, e);
    const Lane t = -(setup.numerator / denominator);
    return {e.x * t + setup.source.x, e.y * t + setup.source.y, e.z * t + setup.source.z};
}

inline void projectOntoPlane(Point3& result, const Point3& p, const double xs[3], const double ys[3],
                             const double zs[3], const Point3& source) {
    result = project(prepareProjection(xs, ys, zs, source), p);
}

}  // namespace
