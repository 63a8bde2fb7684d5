#include "tests/kernel/oracle.h"

#include <mpfr.h>

namespace oracle {
namespace {

// Products of doubles are exact in 256 bits, and sums stay exact unless the
// operands lie more than about 150 binary orders apart, which the tests'
// inputs never do; any rounding left is 2^-200 below the values.
const mpfr_prec_t kBits = 256;

struct Real {
    mpfr_t v;
    Real() { mpfr_init2(v, kBits), mpfr_set_zero(v, 1); }
    Real(double d) { mpfr_init2(v, kBits), mpfr_set_d(v, d, MPFR_RNDN); }
    Real(const Real& o) { mpfr_init2(v, kBits), mpfr_set(v, o.v, MPFR_RNDN); }
    Real& operator=(const Real& o) {
        mpfr_set(v, o.v, MPFR_RNDN);
        return *this;
    }
    ~Real() { mpfr_clear(v); }
    double toDouble() const { return mpfr_get_d(v, MPFR_RNDN); }
};

template <int (*op)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t)>
Real apply(const Real& a, const Real& b) {
    Real r;
    op(r.v, a.v, b.v, MPFR_RNDN);
    return r;
}

Real operator+(const Real& a, const Real& b) { return apply<mpfr_add>(a, b); }
Real operator-(const Real& a, const Real& b) { return apply<mpfr_sub>(a, b); }
Real operator*(const Real& a, const Real& b) { return apply<mpfr_mul>(a, b); }
Real operator/(const Real& a, const Real& b) { return apply<mpfr_div>(a, b); }

Real squareRoot(const Real& a) {
    Real r;
    mpfr_sqrt(r.v, a.v, MPFR_RNDN);
    return r;
}

struct Vec {
    Real x, y, z;
};

Vec operator+(const Vec& a, const Vec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(const Real& s, const Vec& a) { return {s * a.x, s * a.y, s * a.z}; }
Real dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(const Vec& a, const Vec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Real norm(const Vec& a) { return squareRoot(dot(a, a)); }

Vec vec(Point3 p) { return {Real(p.x), Real(p.y), Real(p.z)}; }
Vector3 rounded(const Vec& a) { return {a.x.toDouble(), a.y.toDouble(), a.z.toDouble()}; }

// Row r (0-based) of the linear part times p, plus the translation.
Vec place(const double m[16], const Vec& p) {
    Vec r;
    Real* out[3] = {&r.x, &r.y, &r.z};
    for (int row = 0; row < 3; ++row)
        *out[row] = Real(m[row]) * p.x + Real(m[4 + row]) * p.y + Real(m[8 + row]) * p.z + Real(m[12 + row]);
    return r;
}

}  // namespace

PlacementReference placementReference(const double poseA[16], const double poseB[16], Point3 p) {
    // (A - B) p: the poses' difference applied once, instead of two
    // placements subtracted.
    Vec delta;
    Real* out[3] = {&delta.x, &delta.y, &delta.z};
    const Vec q = vec(p);
    for (int row = 0; row < 3; ++row) {
        Real sum;
        for (int c = 0; c < 4; ++c) {
            const Real element = Real(poseA[4 * c + row]) - Real(poseB[4 * c + row]);
            sum = sum + (c == 0 ? element * q.x : c == 1 ? element * q.y : c == 2 ? element * q.z : element);
        }
        *out[row] = sum;
    }
    return {norm(delta).toDouble()};
}

LineReference lineReference(const double poseA[16], const double poseB[16], const PlaneRows& plane,
                            Point3 source, Point3 p) {
    const Vec point = vec(p), s = vec(source);
    const Vec q1{Real(plane.xs[0]), Real(plane.ys[0]), Real(plane.zs[0])};
    const Vec q2{Real(plane.xs[1]), Real(plane.ys[1]), Real(plane.zs[1])};
    const Vec q3{Real(plane.xs[2]), Real(plane.ys[2]), Real(plane.zs[2])};
    const Vec a = place(poseA, point), b = place(poseB, point);
    const Vec e = a - s;
    const Vec n = cross(q2 - q1, q3 - q1);
    const Real numerator = dot(n, q1 - s), denominator = dot(n, e);
    const Real t = numerator / denominator;
    const Vec q = s + t * e;
    const Vec w = b - a, d = q - b;
    const Real distance = norm(cross(w, d)) / norm(d);
    return {distance.toDouble(), rounded(a),          rounded(b),
            rounded(e),          rounded(n),          t.toDouble(),
            numerator.toDouble(), denominator.toDouble(), rounded(q),
            rounded(w),          rounded(d)};
}

}  // namespace oracle
