#include "common/kernel_path.h"

#include <initializer_list>

bool kernelPathAvailable(KernelPath path) {
#if defined(__x86_64__) || defined(_M_X64)
    // The feature bits include the OS's support for saving the wider
    // registers, so a CPU with AVX-512 under an OS without it reports false.
    __builtin_cpu_init();
    switch (path) {
        case KernelPath::scalar:
        case KernelPath::sse2:
            return true;
        case KernelPath::avx2:
            return __builtin_cpu_supports("avx2");
        case KernelPath::avx512:
            return __builtin_cpu_supports("avx512f");
        case KernelPath::neon:
            return false;
    }
    return false;
#elif defined(__aarch64__) && defined(__ARM_NEON)
    // Every ARMv8-A core has NEON (Advanced SIMD) with double lanes.
    return path == KernelPath::scalar || path == KernelPath::neon;
#else
    return path == KernelPath::scalar;
#endif
}

KernelPath bestKernelPath() {
    for (KernelPath path : {KernelPath::avx512, KernelPath::avx2, KernelPath::sse2, KernelPath::neon})
        if (kernelPathAvailable(path)) return path;
    return KernelPath::scalar;
}

const char* kernelPathName(KernelPath path) {
    switch (path) {
        case KernelPath::scalar: return "scalar";
        case KernelPath::sse2: return "sse2";
        case KernelPath::avx2: return "avx2";
        case KernelPath::avx512: return "avx512";
        case KernelPath::neon: return "neon";
    }
    return "unknown";
}
