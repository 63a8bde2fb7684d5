// Lane types for the per-point loops: one double (Lanes1), and vectors of 2,
// 4 or 8 doubles where the translation unit is compiled for SSE2, AVX2 or
// AVX-512 (x86-64), or of 2 doubles with NEON (ARM64). The kernels' formulas
// read the same for every lane type; each operation is the IEEE operation of
// the scalar code applied lane by lane, so the results agree bit for bit.
//
// Why the arithmetic operators are written in assembly: when both operands
// of an addition or multiplication are quiet NaNs, the result is the first
// operand's NaN, on x86-64 and on ARM64 alike (ARM64 with FPCR.DN clear, the
// operating system's default). Compilers treat a + b and b + a as the same and
// pick the operand order per compilation, so the same formula gave NaNs of
// different sign or payload on different paths (a negated NaN meeting the
// original is enough). Pinning the order (see LANES_BINARY) makes the NaN
// that comes out a property of the formula, the same on every path and in
// every build, and the same operand's NaN on both CPU families. It also keeps
// the compiler from rewriting any operation (no fused multiply-add either):
// what is written is what runs.
//
// Internal linkage throughout, for the same reason as in poses.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif
#if defined(__ARM_NEON)
#include <arm_neon.h>
#endif

// The CPU families whose operand order is pinned.
#if defined(__x86_64__) || defined(_M_X64)
#define LANES_PINNED_X86 1
#elif defined(__aarch64__)
#define LANES_PINNED_ARM64 1
#endif

// `vector` holds the lanes in a compiler vector (or a plain double).
template <class Vector>
struct LaneVector {
    Vector v;
};

typedef LaneVector<double> Lanes1;
#if defined(__SSE2__) || defined(__ARM_NEON)
typedef double VectorOf2 __attribute__((vector_size(16)));
typedef LaneVector<VectorOf2> Lanes2;
#endif
#if defined(__AVX__)
typedef double VectorOf4 __attribute__((vector_size(32)));
typedef LaneVector<VectorOf4> Lanes4;
#endif
#if defined(__AVX512F__)
typedef double VectorOf8 __attribute__((vector_size(64)));
typedef LaneVector<VectorOf8> Lanes8;
#endif

namespace {

#if LANES_PINNED_X86
// result = a op b with `first` as the instruction's first source (its NaN
// wins) and `second` as the one that may come from memory. Sums and
// differences keep the written order. Products take the second factor
// first: the formulas write the per-call constants (pose elements, plane
// products) as the first factor, and only a second source can be read
// straight from memory, so the constants need no registers of their own.
// Either order is a fixed rule, the same for every path and build, and the
// ARM64 forms below follow the same one.
//
// The VEX and EVEX forms read memory without any alignment demand; the
// legacy SSE packed forms would demand 16 bytes, so they get registers only
// (`legacySecond`).
#if defined(__AVX__)
#define LANES_BINARY(name, insn, Vector, scalarOrPacked, legacySecond, first, second)          \
    inline Vector name(Vector a, Vector b) {                                                  \
        Vector r;                                                                             \
        __asm__("v" insn scalarOrPacked " %2, %1, %0" : "=v"(r) : "v"(first), "vm"(second));  \
        return r;                                                                             \
    }
#else
#define LANES_BINARY(name, insn, Vector, scalarOrPacked, legacySecond, first, second)          \
    inline Vector name(Vector a, Vector b) {                                                  \
        Vector r = first;                                                                     \
        __asm__(insn scalarOrPacked " %1, %0" : "+x"(r) : legacySecond(second));              \
        return r;                                                                             \
    }
#endif
#define LANES_ARITHMETIC(Vector, scalarOrPacked, legacySecond)                      \
    LANES_BINARY(pinnedAdd, "add", Vector, scalarOrPacked, legacySecond, a, b)      \
    LANES_BINARY(pinnedSub, "sub", Vector, scalarOrPacked, legacySecond, a, b)      \
    LANES_BINARY(pinnedMul, "mul", Vector, scalarOrPacked, legacySecond, b, a)      \
    LANES_BINARY(pinnedDiv, "div", Vector, scalarOrPacked, legacySecond, a, b)
#elif LANES_PINNED_ARM64
// The same rule as on x86-64: `first` is the instruction's first source (Vn,
// whose NaN wins when both are quiet NaNs), products take the second factor
// first. `operands` names the registers as scalars (d0) or as two lanes
// (v0.2d). ARM64 arithmetic reads registers only.
#define LANES_BINARY(name, insn, Vector, operands, first, second)                      \
    inline Vector name(Vector a, Vector b) {                                          \
        Vector r;                                                                     \
        __asm__(insn " " operands : "=w"(r) : "w"(first), "w"(second));               \
        return r;                                                                     \
    }
#define LANES_ARITHMETIC(Vector, operands)                             \
    LANES_BINARY(pinnedAdd, "fadd", Vector, operands, a, b)            \
    LANES_BINARY(pinnedSub, "fsub", Vector, operands, a, b)            \
    LANES_BINARY(pinnedMul, "fmul", Vector, operands, b, a)            \
    LANES_BINARY(pinnedDiv, "fdiv", Vector, operands, a, b)
#else
// Elsewhere only the scalar path exists, so there is nothing to agree with.
#define LANES_ARITHMETIC(Vector, scalarOrPacked, legacySecond)          \
    inline Vector pinnedAdd(Vector a, Vector b) { return a + b; }       \
    inline Vector pinnedSub(Vector a, Vector b) { return a - b; }       \
    inline Vector pinnedMul(Vector a, Vector b) { return a * b; }       \
    inline Vector pinnedDiv(Vector a, Vector b) { return a / b; }
#endif

#if LANES_PINNED_ARM64
LANES_ARITHMETIC(double, "%d0, %d1, %d2")
#if defined(__ARM_NEON)
LANES_ARITHMETIC(VectorOf2, "%0.2d, %1.2d, %2.2d")
#endif
#else
LANES_ARITHMETIC(double, "sd", "xm")
#if defined(__SSE2__)
LANES_ARITHMETIC(VectorOf2, "pd", "x")
#endif
#if defined(__AVX__)
LANES_ARITHMETIC(VectorOf4, "pd", "x")
#endif
#if defined(__AVX512F__)
LANES_ARITHMETIC(VectorOf8, "pd", "x")
#endif
#endif
#undef LANES_ARITHMETIC
#undef LANES_BINARY

// The sign flip and the square root, pinned like the arithmetic above. A
// negation written as -x is exact for numbers wherever it goes, so a compiler
// may move it onto a neighbouring operation's operand: clang 19 and later
// turn -(a / b) into (-a) / b, and when that division makes a NaN the sign
// that comes out is the default NaN's, not its negation. As an instruction
// of its own the flip stays where the formula puts it: an exclusive or with
// the sign bit, which changes no other bit of any value, NaNs included. The
// hardware square root is correctly rounded, as the C library's is, and
// sets no errno.
template <class Vector>
inline Vector signBits() {
    Vector mask;
    if constexpr (std::is_same_v<Vector, double>) {
        mask = -0.0;
    } else {
        for (int j = 0; j < static_cast<int>(sizeof(Vector) / sizeof(double)); ++j) mask[j] = -0.0;
    }
    return mask;
}

#if LANES_PINNED_X86 || LANES_PINNED_ARM64
#define LANES_NEGATE(Vector, insn, operands, out, in, mask)                                   \
    inline Vector pinnedNegate(Vector a) {                                                   \
        Vector r;                                                                            \
        __asm__(insn " " operands : "=" out(r) : in(a), mask(signBits<Vector>()));           \
        return r;                                                                            \
    }
#define LANES_SQRT(Vector, insn, operands, out, in)                                           \
    inline Vector pinnedSqrt(Vector a) {                                                     \
        Vector r;                                                                            \
        __asm__(insn " " operands : "=" out(r) : in(a));                                     \
        return r;                                                                            \
    }
#endif

#if LANES_PINNED_ARM64
// eor rather than fneg: a bitwise operation whatever FPCR says about NaNs.
LANES_NEGATE(double, "eor", "%0.8b, %1.8b, %2.8b", "w", "w", "w")
LANES_SQRT(double, "fsqrt", "%d0, %d1", "w", "w")
#if defined(__ARM_NEON)
LANES_NEGATE(VectorOf2, "eor", "%0.16b, %1.16b, %2.16b", "w", "w", "w")
LANES_SQRT(VectorOf2, "fsqrt", "%0.2d, %1.2d", "w", "w")
#endif
#elif LANES_PINNED_X86 && defined(__AVX__)
// xmm0-15 ("x") for the VEX forms: vxorpd of xmm16-31 would need AVX512DQ.
// The 512-bit flip is vpxorq, the AVX512F form of the same bitwise xor.
LANES_NEGATE(double, "vxorpd", "%2, %1, %0", "x", "x", "xm")
LANES_SQRT(double, "vsqrtsd", "%1, %1, %0", "x", "x")
LANES_NEGATE(VectorOf2, "vxorpd", "%2, %1, %0", "x", "x", "xm")
LANES_SQRT(VectorOf2, "vsqrtpd", "%1, %0", "x", "xm")
LANES_NEGATE(VectorOf4, "vxorpd", "%2, %1, %0", "x", "x", "xm")
LANES_SQRT(VectorOf4, "vsqrtpd", "%1, %0", "x", "xm")
#if defined(__AVX512F__)
LANES_NEGATE(VectorOf8, "vpxorq", "%2, %1, %0", "v", "v", "vm")
LANES_SQRT(VectorOf8, "vsqrtpd", "%1, %0", "v", "vm")
#endif
#elif LANES_PINNED_X86
// The legacy SSE forms overwrite their first operand and demand 16-byte
// alignment of a memory operand, so registers only.
#define LANES_SSE_UNARY(Vector, xorInsn, sqrtInsn)                                  \
    inline Vector pinnedNegate(Vector a) {                                         \
        Vector r = a;                                                              \
        __asm__(xorInsn " %1, %0" : "+x"(r) : "x"(signBits<Vector>()));            \
        return r;                                                                  \
    }                                                                              \
    inline Vector pinnedSqrt(Vector a) {                                           \
        Vector r;                                                                  \
        __asm__(sqrtInsn " %1, %0" : "=x"(r) : "x"(a));                            \
        return r;                                                                  \
    }
LANES_SSE_UNARY(double, "xorpd", "sqrtsd")
LANES_SSE_UNARY(VectorOf2, "xorpd", "sqrtpd")
#undef LANES_SSE_UNARY
#else
inline double pinnedNegate(double a) { return -a; }
inline double pinnedSqrt(double a) { return __builtin_sqrt(a); }
#endif
#undef LANES_NEGATE
#undef LANES_SQRT

// sum = sum + value, sum first. The sum is the one value carried from point
// to point; tying it to a vector register in place keeps the compiler from
// parking it in a general register between iterations, which would add two
// transfers to the one serial chain. The value may be read straight from
// memory (the point loop adds distances read back from its block buffer), one
// instruction instead of a load and an addition.
//
// Under ThreadSanitizer the value comes in a register: a read inside the
// assembly is invisible to it, and the sum reads distances that worker
// threads wrote.
#if defined(__SANITIZE_THREAD__)
#define LANES_SUM_VALUE_AVX "v"
#define LANES_SUM_VALUE_SSE "x"
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LANES_SUM_VALUE_AVX "v"
#define LANES_SUM_VALUE_SSE "x"
#endif
#endif
#ifndef LANES_SUM_VALUE_AVX
#define LANES_SUM_VALUE_AVX "vm"
#define LANES_SUM_VALUE_SSE "xm"
#endif
inline void accumulate(double& sum, double value) {
#if LANES_PINNED_X86 && defined(__AVX__)
    __asm__("vaddsd %1, %0, %0" : "+v"(sum) : LANES_SUM_VALUE_AVX(value));
#elif LANES_PINNED_X86
    __asm__("addsd %1, %0" : "+x"(sum) : LANES_SUM_VALUE_SSE(value));
#elif LANES_PINNED_ARM64
    __asm__("fadd %d0, %d0, %d1" : "+w"(sum) : "w"(value));
#else
    sum = sum + value;
#endif
}

template <class V>
inline LaneVector<V> operator+(LaneVector<V> a, LaneVector<V> b) { return {pinnedAdd(a.v, b.v)}; }
template <class V>
inline LaneVector<V> operator-(LaneVector<V> a, LaneVector<V> b) { return {pinnedSub(a.v, b.v)}; }
template <class V>
inline LaneVector<V> operator*(LaneVector<V> a, LaneVector<V> b) { return {pinnedMul(a.v, b.v)}; }
template <class V>
inline LaneVector<V> operator/(LaneVector<V> a, LaneVector<V> b) { return {pinnedDiv(a.v, b.v)}; }
template <class V>
inline LaneVector<V> operator-(LaneVector<V> a) { return {pinnedNegate(a.v)}; }

template <class V>
inline LaneVector<V> laneSqrt(LaneVector<V> a) { return {pinnedSqrt(a.v)}; }

template <class Lane>
constexpr int laneWidth = static_cast<int>(sizeof(Lane) / sizeof(double));

// LANES_SHUFFLE(a, b, indices...): the lanes of a and b that the constant
// indices pick, lane k of the result being lane indices[k] of a (0 to width
// - 1) or of b (width on). It moves bits only. GCC has the builtin for a
// constant pick, __builtin_shufflevector, from version 12 on; its older
// __builtin_shuffle with the indices as a constant vector is the same
// operation, and GCC 12 makes the same instructions of either. Clang has
// only the former. A macro rather than a function: the same shuffles
// behind one inline function more changed GCC 12's choice of registers and
// stack slots in the loops around them.
#if defined(__clang__)
#define LANES_SHUFFLE(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#else
template <class Vector>
struct ShuffleIndices {
    typedef std::int64_t type __attribute__((vector_size(sizeof(Vector))));
};
#define LANES_SHUFFLE(a, b, ...) \
    __builtin_shuffle(a, b, typename ShuffleIndices<std::remove_reference_t<decltype(a)>>::type{__VA_ARGS__})
#endif

// `value` in every lane of a vector: one broadcast instruction where the
// instruction set has it (it moves bits, as the lane-by-lane form does).
// Written lane by lane, GCC 12 built an AVX-512 vector from eight masked
// inserts, which a stack of poses pays for each pose of each block.
template <class Vector>
inline Vector splat(double value) {
#if defined(__AVX512F__)
    if constexpr (sizeof(Vector) == 64) return _mm512_set1_pd(value);
#endif
#if defined(__AVX__)
    if constexpr (sizeof(Vector) == 32) return _mm256_set1_pd(value);
#endif
#if defined(__SSE2__)
    if constexpr (sizeof(Vector) == 16) return _mm_set1_pd(value);
#elif defined(__ARM_NEON)
    if constexpr (sizeof(Vector) == 16) return vdupq_n_f64(value);
#endif
    Vector lanes;
    for (int j = 0; j < static_cast<int>(sizeof(Vector) / sizeof(double)); ++j) lanes[j] = value;
    return lanes;
}

// The same double in every lane. (Adding it to a zero vector would turn -0.0
// into +0.0.) Plain double serves the host-side helpers of poses.h.
template <class Lane>
inline Lane broadcast(double value) {
    Lane lanes;
    if constexpr (std::is_same_v<Lane, double>) {
        lanes = value;
    } else if constexpr (laneWidth<Lane> == 1) {
        lanes.v = value;
    } else {
        lanes.v = splat<decltype(lanes.v)>(value);
    }
    return lanes;
}

template <class Lane>
inline double laneAt(const Lane& lanes, int j) {
    if constexpr (laneWidth<Lane> == 1) {
        (void)j;
        return lanes.v;
    } else {
        return lanes.v[j];
    }
}

// Unaligned load and store of laneWidth consecutive doubles.
template <class Lane>
inline Lane loadLanes(const double* from) {
    Lane lanes;
    std::memcpy(&lanes, from, sizeof lanes);
    return lanes;
}

// laneWidth doubles `stride` apart, into consecutive lanes; stride 1 is one
// unaligned load.
template <class Lane, int stride>
inline Lane loadLanesEvery(const double* from) {
    if constexpr (stride == 1 || laneWidth<Lane> == 1) {
        return loadLanes<Lane>(from);
    } else {
        Lane lanes;
        for (int j = 0; j < laneWidth<Lane>; ++j) lanes.v[j] = from[j * stride];
        return lanes;
    }
}

// laneWidth points stored as interleaved rows (x0 y0 z0 x1 y1 z1 ...) from
// `from`, their x, y and z each into the lanes of one vector. Lane by lane
// in general; the vector forms below load whole vectors and sort the values
// with shuffles, which move them without changing a bit, so a point's
// coordinates are the same doubles either way.
template <class Lane>
inline void loadInterleavedTriples(const double* from, Lane& x, Lane& y, Lane& z) {
    x = loadLanesEvery<Lane, 3>(from);
    y = loadLanesEvery<Lane, 3>(from + 1);
    z = loadLanesEvery<Lane, 3>(from + 2);
}

#if defined(__SSE2__)
// [x0 y0] [z0 x1] [y1 z1].
inline void loadInterleavedTriples(const double* from, Lanes2& x, Lanes2& y, Lanes2& z) {
    const __m128d a = _mm_loadu_pd(from);
    const __m128d b = _mm_loadu_pd(from + 2);
    const __m128d c = _mm_loadu_pd(from + 4);
    x.v = _mm_shuffle_pd(a, b, 0b10);  // a[0] b[1]
    y.v = _mm_shuffle_pd(a, c, 0b01);  // a[1] c[0]
    z.v = _mm_shuffle_pd(b, c, 0b10);  // b[0] c[1]
}
#elif defined(__ARM_NEON)
inline void loadInterleavedTriples(const double* from, Lanes2& x, Lanes2& y, Lanes2& z) {
    const float64x2x3_t sorted = vld3q_f64(from);
    x.v = sorted.val[0];
    y.v = sorted.val[1];
    z.v = sorted.val[2];
}
#endif

#if defined(__AVX__)
// Points 0, 1 into the low 128-bit halves and points 2, 3 into the high ones,
// two doubles a load: [x0 y0 | x2 y2], [z0 x1 | z2 x3], [y1 z1 | y3 z3]; then
// in each half as for two lanes.
inline void loadInterleavedTriples(const double* from, Lanes4& x, Lanes4& y, Lanes4& z) {
    auto halves = [from](int low) {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(from + low)),
                                    _mm_loadu_pd(from + low + 6), 1);
    };
    const __m256d xy = halves(0);
    const __m256d zx = halves(2);
    const __m256d yz = halves(4);
    x.v = _mm256_shuffle_pd(xy, zx, 0b1010);  // xy[0] zx[1] in each half
    y.v = _mm256_shuffle_pd(xy, yz, 0b0101);  // xy[1] yz[0]
    z.v = _mm256_shuffle_pd(zx, yz, 0b1010);  // zx[0] yz[1]
}
#endif

#if defined(__AVX512F__)
// Three vectors of 8 interleaved points; each coordinate is picked from the
// first two vectors, then completed from the third.
inline void loadInterleavedTriples(const double* from, Lanes8& x, Lanes8& y, Lanes8& z) {
    const __m512d a = _mm512_loadu_pd(from);
    const __m512d b = _mm512_loadu_pd(from + 8);
    const __m512d c = _mm512_loadu_pd(from + 16);
    // Indices 0-7 name a's lanes (or the first step's), 8-15 b's (or c's).
    auto pick = [&](__m512i fromAB, __m512i fromC) {
        return _mm512_permutex2var_pd(_mm512_permutex2var_pd(a, fromAB, b), fromC, c);
    };
    x.v = pick(_mm512_setr_epi64(0, 3, 6, 9, 12, 15, 0, 0), _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 10, 13));
    y.v = pick(_mm512_setr_epi64(1, 4, 7, 10, 13, 0, 0, 0), _mm512_setr_epi64(0, 1, 2, 3, 4, 8, 11, 14));
    z.v = pick(_mm512_setr_epi64(2, 5, 8, 11, 14, 0, 0, 0), _mm512_setr_epi64(0, 1, 2, 3, 4, 9, 12, 15));
}
#endif

template <class Lane>
inline void storeLanes(double* to, const Lane& lanes) {
    std::memcpy(to, &lanes, sizeof lanes);
}

}  // namespace
