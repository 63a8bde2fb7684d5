#include "bench/baselines.h"

// Each floor as fast as this CPU runs it: the widest vectors it has.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define WIDEST_VECTORS __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define WIDEST_VECTORS
#endif

WIDEST_VECTORS void memoryFloor(int n, const double* points, double* out) {
    const double* xs = points;
    const double* ys = xs + n;
    const double* zs = ys + n;
    for (int i = 0; i < n; ++i) out[i] = (xs[i] + ys[i]) + zs[i];
}

double sumFloor(int n, const double* values) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum = sum + values[i];
    return sum / n;
}

double addChain(int n, double step) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum = sum + step;
    return sum;
}
