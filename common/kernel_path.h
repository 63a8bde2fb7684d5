// Which instruction set the per-point loops run on. Every path computes the
// same bits; they differ only in speed. The choice is made at run time from
// the CPU's features, so one binary (the Windows one too) uses the best path
// of whichever machine loads it.
#pragma once

enum class KernelPath { scalar, sse2, avx2, avx512 };

// Whether this build contains the path and this CPU (and its OS) can run it.
bool kernelPathAvailable(KernelPath path);

// The fastest available path.
KernelPath bestKernelPath();

const char* kernelPathName(KernelPath path);

// The per-path kernels are one source compiled once per path, with LANE_TYPE
// naming the lane type and KERNEL_SUFFIX the path (Scalar, Sse2, Avx2,
// Avx512); KERNEL_ENTRY(name) gives that compilation's entry point.
#define KERNEL_PASTE_(a, b) a##b
#define KERNEL_PASTE(a, b) KERNEL_PASTE_(a, b)
#define KERNEL_ENTRY(name) KERNEL_PASTE(name, KERNEL_SUFFIX)

// The entry of `path` among the four a kernel was compiled into, or null if
// this build does not contain it (a non-x86 build has only the scalar one).
template <class Entry>
Entry* kernelEntryFor(KernelPath path, Entry* scalar, Entry* sse2, Entry* avx2, Entry* avx512) {
    switch (path) {
        case KernelPath::scalar: return scalar;
        case KernelPath::sse2: return sse2;
        case KernelPath::avx2: return avx2;
        case KernelPath::avx512: return avx512;
    }
    return nullptr;
}
