# What each plug-in is built from, and how each kernel path is compiled.
#
# The one description read by every build: CMake (cmake/PluginSources.cmake),
# build_mex.m (MATLAB's and Octave's own mex) and the Octave package's
# Makefile (which includes this file). So it holds only `NAME = words` lines:
# no make functions, no continuation lines, no quotes. Paths are relative to
# the project root.

PLUGINS = corbisk skelvane

# Per plug-in: the MEX gateway (needs the host's mex.h), the native Octave
# gateway (needs Octave's headers and the help text generated from help/),
# the kernel's run-time dispatch, and the per-path source compiled once per
# kernel path.
corbisk_MEX_GATEWAY = corbisk/corbisk_mex_gateway.cpp
corbisk_OCT_GATEWAY = corbisk/corbisk_oct_gateway.cpp
corbisk_KERNEL = corbisk/placement_distances.cpp
corbisk_PATHS = corbisk/placement_lanes.cpp
skelvane_MEX_GATEWAY = skelvane/skelvane_mex_gateway.cpp
skelvane_OCT_GATEWAY = skelvane/skelvane_oct_gateway.cpp
skelvane_KERNEL = skelvane/line_distances.cpp
skelvane_PATHS = skelvane/line_lanes.cpp

# Compiled into every plug-in with its gateway: the argument rules (no host)
# and the gateway driver of its host family, the MEX interface's
# (MEX_GATEWAY_COMMON, with the host's mex.h) or Octave's own
# (OCT_GATEWAY_COMMON); and the run-time path choice and the worker threads.
MEX_GATEWAY_COMMON = hosts/argument_rules.cpp hosts/mex_gateway.cpp
OCT_GATEWAY_COMMON = hosts/argument_rules.cpp hosts/oct_gateway.cpp
KERNEL_COMMON = common/kernel_path.cpp common/worker_pool.cpp common/point_jobs.cpp common/thread_policy.cpp common/os_threads.cpp

# No fused multiply-add and no value-changing optimisation, in every
# compilation, so that every build gives the same bits. (CMake sets these for
# all its targets in the root CMakeLists.txt; the builds outside CMake take
# them from here.)
NUMBER_FLAGS = -ffp-contract=off -fno-fast-math

# The C++ standard of the sources, for the builds outside CMake (which asks
# for it with CMAKE_CXX_STANDARD). They pass it after whatever standard the
# compiler starts from or the host's build tool names: GCC 10 starts from
# C++14, and some mex and mkoctfile setups name an older one.
STANDARD_FLAGS = -std=c++17

# The kernel paths: each compilation of a per-path source defines
# LANE_TYPE=<lane> and KERNEL_SUFFIX=<path> and adds KERNEL_FLAGS and the
# path's instruction-set flags. Which paths are compiled depends on the CPU
# family the plug-in is built for (x86_64, aarch64; any other builds the
# scalar path alone), so nothing of one family is compiled for another. The
# list of each family must match KERNEL_ENTRIES in common/kernel_path.h.
# Every ARMv8-A core has NEON, so that path needs no flags.
KERNEL_PATHS_x86_64 = Scalar Sse2 Avx2 Avx512
KERNEL_PATHS_aarch64 = Scalar Neon
KERNEL_PATHS_other = Scalar
KERNEL_LANE_Scalar = Lanes1
KERNEL_LANE_Sse2 = Lanes2
KERNEL_LANE_Avx2 = Lanes4
KERNEL_LANE_Avx512 = Lanes8
KERNEL_LANE_Neon = Lanes2
KERNEL_ISA_FLAGS_Scalar =
KERNEL_ISA_FLAGS_Sse2 =
KERNEL_ISA_FLAGS_Avx2 = -mavx2
KERNEL_ISA_FLAGS_Avx512 = -mavx512f
KERNEL_ISA_FLAGS_Neon =
KERNEL_FLAGS = -O3 -fno-math-errno

# GCC on 64-bit Windows: the stack is aligned to 16 bytes only, and GCC's
# spills of 32- and 64-byte vectors assume more. Unaligned moves are as fast
# on aligned data. Added for these paths only.
KERNEL_WIDE_PATHS = Avx2 Avx512
KERNEL_WINDOWS_GCC_WIDE_FLAGS = -Wa,-muse-unaligned-vector-move

# The Python module (python/, built by CMake alone): the module's two
# functions and its gateway driver (with its reading and making of NumPy
# arrays), with the argument rules.
PYTHON_MODULE = python/module.cpp
PYTHON_GATEWAY_COMMON = hosts/argument_rules.cpp hosts/python_gateway.cpp hosts/numpy_arrays.cpp
