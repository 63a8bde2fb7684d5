// Lane types for the per-point loops: plain double, and vectors of 2, 4 or 8
// doubles where the translation unit is compiled for SSE2, AVX2 or AVX-512.
// Vector lanes use the compiler's vector extensions, so the kernels' formulas
// read the same for every lane type; each vector operation is the IEEE
// operation of the scalar code applied lane by lane, so the results agree bit
// for bit.
//
// Internal linkage throughout, for the same reason as in poses.h.
#pragma once

#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

#if defined(__SSE2__)
typedef double Lanes2 __attribute__((vector_size(16)));
inline Lanes2 laneSqrt(Lanes2 v) { return _mm_sqrt_pd(v); }
#endif
#if defined(__AVX__)
typedef double Lanes4 __attribute__((vector_size(32)));
inline Lanes4 laneSqrt(Lanes4 v) { return _mm256_sqrt_pd(v); }
#endif
#if defined(__AVX512F__)
typedef double Lanes8 __attribute__((vector_size(64)));
// All eight lanes; the masked form avoids an uninitialised pass-through.
inline Lanes8 laneSqrt(Lanes8 v) { return _mm512_mask_sqrt_pd(v, 0xFF, v); }
#endif

// The hardware square root is correctly rounded, as the C library's is; the
// builtin only skips the errno bookkeeping for negative arguments.
inline double laneSqrt(double v) { return __builtin_sqrt(v); }

template <class Lane>
constexpr int laneWidth = static_cast<int>(sizeof(Lane) / sizeof(double));

// The same double in every lane. (Adding it to a zero vector would turn -0.0
// into +0.0.)
template <class Lane>
inline Lane broadcast(double value) {
    if constexpr (std::is_same_v<Lane, double>) {
        return value;
    } else {
        Lane v;
        for (int j = 0; j < laneWidth<Lane>; ++j) v[j] = value;
        return v;
    }
}

template <class Lane>
inline double laneAt(const Lane& v, int j) {
    if constexpr (std::is_same_v<Lane, double>) {
        (void)j;
        return v;
    } else {
        return v[j];
    }
}

// Unaligned load and store of laneWidth consecutive doubles.
template <class Lane>
inline Lane loadLanes(const double* from) {
    Lane v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

template <class Lane>
inline void storeLanes(double* to, const Lane& v) {
    std::memcpy(to, &v, sizeof v);
}

}  // namespace
