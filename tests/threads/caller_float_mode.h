// The calling thread's floating-point mode, for as long as a CallerFloatMode
// lives: rounding upward, or subnormals flushed to zero (x86-64: FTZ and
// DAZ; ARM64: FZ, and DN, which makes every NaN the arithmetic returns the
// default NaN). Shared by the threaded kernel tests and the stand-in host,
// which set it around calls to see that the workers follow it.
#pragma once

#include <cfenv>
#include <cstdint>

enum class FloatMode { upward, flushSubnormals };

inline uint64_t floatControlRegister() {
#if defined(__x86_64__)
    return __builtin_ia32_stmxcsr();
#elif defined(__aarch64__)
    uint64_t fpcr;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    return fpcr;
#else
#error "no floating-point control register known for this CPU family"
#endif
}

inline void setFloatControlRegister(uint64_t value) {
#if defined(__x86_64__)
    __builtin_ia32_ldmxcsr(static_cast<unsigned>(value));
#elif defined(__aarch64__)
    __asm__ __volatile__("msr fpcr, %0" : : "r"(value) : "memory");
#endif
}

struct CallerFloatMode {
    int rounding;
    uint64_t control;
    explicit CallerFloatMode(FloatMode mode) : rounding(std::fegetround()), control(floatControlRegister()) {
        if (mode == FloatMode::upward) {
            std::fesetround(FE_UPWARD);
        } else {
#if defined(__x86_64__)
            setFloatControlRegister(control | 0x8040);
#else
            setFloatControlRegister(control | (uint64_t{1} << 24) | (uint64_t{1} << 25));
#endif
        }
    }
    ~CallerFloatMode() {
        std::fesetround(rounding);
        setFloatControlRegister(control);
    }
    CallerFloatMode(const CallerFloatMode&) = delete;
    CallerFloatMode& operator=(const CallerFloatMode&) = delete;
};
