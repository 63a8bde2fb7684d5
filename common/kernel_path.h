// Which instruction set the per-point loops run on. Every path computes the
// same bits; they differ only in speed. The choice is made at run time from
// the CPU's features, so one binary (the Windows one too) uses the best path
// of whichever machine loads it.
#pragma once

enum class KernelPath { scalar, sse2, avx2, avx512, neon };

// Every path there is, for code that tries each one (the unavailable ones
// are skipped with kernelPathAvailable).
constexpr KernelPath allKernelPaths[] = {KernelPath::scalar, KernelPath::sse2, KernelPath::avx2,
                                         KernelPath::avx512, KernelPath::neon};

// Whether this build contains the path and this CPU (and its OS) can run it.
bool kernelPathAvailable(KernelPath path);

// The fastest available path.
KernelPath bestKernelPath();

const char* kernelPathName(KernelPath path);

// The doubles a vector of `path` holds (1 for the scalar path), whether or
// not this build has the path: a kernel's figures follow from it.
constexpr int kernelPathLanes(KernelPath path) {
    return path == KernelPath::avx512 ? 8 : path == KernelPath::avx2 ? 4 : path == KernelPath::scalar ? 1 : 2;
}

// The per-path kernels are one source compiled once per path, with LANE_TYPE
// naming the lane type and KERNEL_SUFFIX the path (Scalar, Sse2, Avx2,
// Avx512 on x86-64; Scalar, Neon on ARM64; see KERNEL_PATHS_<family> in
// cmake/plugin_sources.mk); KERNEL_ENTRY(name) gives that compilation's entry
// point.
#define KERNEL_PASTE_(a, b) a##b
#define KERNEL_PASTE(a, b) KERNEL_PASTE_(a, b)
#define KERNEL_ENTRY(name) KERNEL_PASTE(name, KERNEL_SUFFIX)

// What one kernel has on each path (its table of entries, see
// common/kernel_call.h); null for a path this CPU family does not compile.
template <class Entry>
struct KernelEntries {
    Entry* scalar;
    Entry* sse2;
    Entry* avx2;
    Entry* avx512;
    Entry* neon;
};

// KERNEL_ENTRIES(name): the KernelEntries of the paths this CPU family
// compiles (the addresses of nameScalar, nameSse2, ...), which must be
// those that cmake/plugin_sources.mk lists for it (a path missing there
// fails to link).
#if defined(__x86_64__) || defined(_M_X64)
#define KERNEL_ENTRIES(name) {&name##Scalar, &name##Sse2, &name##Avx2, &name##Avx512, nullptr}
#elif defined(__aarch64__)
#define KERNEL_ENTRIES(name) {&name##Scalar, nullptr, nullptr, nullptr, &name##Neon}
#else
#define KERNEL_ENTRIES(name) {&name##Scalar, nullptr, nullptr, nullptr, nullptr}
#endif

// The entry of `path`, or null if this build does not contain it.
template <class Entry>
Entry* kernelEntryFor(KernelPath path, const KernelEntries<Entry>& entries) {
    switch (path) {
        case KernelPath::scalar: return entries.scalar;
        case KernelPath::sse2: return entries.sse2;
        case KernelPath::avx2: return entries.avx2;
        case KernelPath::avx512: return entries.avx512;
        case KernelPath::neon: return entries.neon;
    }
    return nullptr;
}
