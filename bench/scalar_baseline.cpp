// The loops as a plain `mex` build would compile them: the formulas written
// out once for double, one point at a time, at -O2 (set in CMakeLists.txt).
// The yardstick the kernels' paths are measured against.
#include "bench/baselines.h"

#include <cmath>

namespace {

struct Vec {
    double x, y, z;
};

Vec place(const double* m, double x, double y, double z) {
    return {((m[0] * x + m[4] * y) + m[8] * z) + m[12], ((m[1] * x + m[5] * y) + m[9] * z) + m[13],
            ((m[2] * x + m[6] * y) + m[10] * z) + m[14]};
}

double det3(const Vec& a, const Vec& b, const Vec& c) {
    return a.x * b.y * c.z + a.y * b.z * c.x + a.z * b.x * c.y - a.z * b.y * c.x -
           a.y * b.x * c.z - a.x * b.z * c.y;
}

}  // namespace

double baselinePlacementDistances(int n, const double* points, const double* a, const double* b,
                                  double* distances) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double x = points[i], y = points[n + i], z = points[2 * n + i];
        const Vec p = place(a, x, y, z);
        const Vec q = place(b, x, y, z);
        const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
        distances[i] = std::sqrt(dx * dx + dy * dy + dz * dz);
        sum += distances[i];
    }
    return sum / n;
}

double baselineLineDistances(int n, const double* points, const double* a, const double* b,
                             const double* xs, const double* ys, const double* zs, double sx,
                             double sy, double sz, double* distances) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double x = points[i], y = points[n + i], z = points[2 * n + i];
        const Vec p = place(a, x, y, z);
        const Vec q = place(b, x, y, z);
        // The projection exactly as written: every determinant per point.
        const Vec q1{xs[0], ys[0], zs[0]}, q2{xs[1], ys[1], zs[1]}, q3{xs[2], ys[2], zs[2]};
        const Vec s{sx, sy, sz};
        const Vec e{p.x - sx, p.y - sy, p.z - sz};
        const double num = det3(q2, q3, s) - det3(q1, q3, s) + det3(q1, q2, s) - det3(q1, q2, q3);
        const double den = det3(q2, q3, e) - det3(q1, q3, e) + det3(q1, q2, e);
        const double t = -(num / den);
        const Vec pr{e.x * t + sx, e.y * t + sy, e.z * t + sz};
        const Vec d{pr.x - q.x, pr.y - q.y, pr.z - q.z};
        const Vec w{q.x - p.x, q.y - p.y, q.z - p.z};
        const double k = -((w.x * d.x + w.y * d.y + w.z * d.z) / (d.x * d.x + d.y * d.y + d.z * d.z));
        const double vx = k * d.x + w.x, vy = k * d.y + w.y, vz = k * d.z + w.z;
        distances[i] = std::sqrt(vx * vx + vy * vy + vz * vz);
        sum += distances[i];
    }
    return sum / n;
}
