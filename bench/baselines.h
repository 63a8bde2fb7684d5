// What the kernels are measured against: the straightforward scalar loops
// (scalar_baseline.cpp) and the two floors no kernel can beat (floors.cpp).
#pragma once

double baselinePlacementDistances(int n, const double* points, const double* a, const double* b,
                                  double* distances);
double baselineLineDistances(int n, const double* points, const double* a, const double* b,
                             const double* xs, const double* ys, const double* zs, double sx,
                             double sy, double sz, double* distances);

// Reads the three point columns and writes one double per point: the memory
// traffic of a kernel call with nothing computed.
void memoryFloor(int n, const double* points, double* out);

// The in-order sum of n doubles: the serial chain of additions behind every
// mean.
double sumFloor(int n, const double* values);

// n dependent additions in registers, nothing read: one addition's latency
// per step, which gives the clock (3 cycles per addition on AMD Zen 2 to 4).
double addChain(int n, double step);
