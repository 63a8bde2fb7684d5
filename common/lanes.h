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

#include <cstring>
#include <type_traits>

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
        for (int j = 0; j < laneWidth<Lane>; ++j) lanes.v[j] = value;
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

template <class Lane>
inline void storeLanes(double* to, const Lane& lanes) {
    std::memcpy(to, &lanes, sizeof lanes);
}

}  // namespace
