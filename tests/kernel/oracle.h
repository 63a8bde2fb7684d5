// A reference for the kernels, in 256-bit MPFR arithmetic and by other
// formulas than the kernels use: the placement difference as (A - B) p, the
// projection in its normal-vector form and the line distance as a cross
// product. Results are exact to far below a double's rounding and come back
// rounded to double once, together with the exact intermediate values the
// kernel tests' error bounds are built from.
#pragma once

#include "common/poses.h"
#include "skelvane/projection.h"

namespace oracle {

struct Vector3 {
    double x, y, z;
};

struct PlacementReference {
    double distance;  // |(A - B) p|
};

PlacementReference placementReference(const double poseA[16], const double poseB[16], Point3 p);

struct LineReference {
    double distance;  // |w x d| / |d|
    Vector3 a, b;     // the two placements
    Vector3 e;        // a - S
    Vector3 normal;   // n = (Q2 - Q1) x (Q3 - Q1)
    double t;         // n.(Q1 - S) / n.e
    double numerator, denominator;  // n.(Q1 - S) and n.e
    Vector3 q;        // S + t e
    Vector3 w, d;     // b - a and q - b
};

LineReference lineReference(const double poseA[16], const double poseB[16], const PlaneRows& plane,
                            Point3 source, Point3 p);

}  // namespace oracle
