#!/usr/bin/env bash
# Builds the project and prints the benchmark ratio tables: the kernels on
# every path against the plain -O2 loop and the floors, then the plug-ins in
# Octave (the .oct form against the MEX files build_mex.m makes and against
# vectorised Octave code), with the calls back to back and on fresh memory.
# Then the threaded calls against 1, 2, 4, 8 and all threads and the sum
# floor, the stacked calls against loops of one-pose calls and their
# bounds, and the Python module against the NumPy formulas and an empty
# function. Every figure is a ratio of timings taken side by side in this
# run. BUILD_DIR picks the build folder, BENCH_CPU the core to pin the
# one-thread benchmarks to, BENCH_CPUS the cores of the threaded ones
# (default: all), BENCH_THREADS_PATH the path of the threaded kernel
# benchmarks (default: the fastest; avx2, say, to see the thresholds and
# thread counts a slower path gets), BENCH_BASELINE the folder of another
# build (of an older commit, say), whose one-point calls the Octave and
# Python tables then time this build's against, in the same processes. The first lines name the CPU (vendor,
# family and model, as the figures differ between CPU kinds) and the path
# the kernels chose on it.
set -euo pipefail
cd "$(dirname "$0")"
build=${BUILD_DIR:-build}
cpu=${BENCH_CPU:-1}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target kernel_bench stack_table corbisk_octave skelvane_octave \
  bench_empty_mex bench_empty_oct corbisk_skelvane_python bench_empty_python
octave=(octave-cli --no-init-file --no-history --quiet)

# A field of /proc/cpuinfo's first processor ("?" where this CPU has none).
cpu_field() {
  local value
  value=$(grep -m1 "^$1[[:space:]]*:" /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')
  echo "${value:-?}"
}
if grep -q '^cpu family' /proc/cpuinfo; then
  cpu_kind="$(cpu_field vendor_id) family $(cpu_field 'cpu family') model $(cpu_field model) stepping $(cpu_field stepping)"
else
  cpu_kind="implementer $(cpu_field 'CPU implementer') part $(cpu_field 'CPU part') variant $(cpu_field 'CPU variant')"
fi
# First lines are taken by sed -n 1p, which reads to the end: under
# pipefail, head would fail the pipeline when the writer met the pipe it
# closed.
echo "Machine: $(cpu_field 'model name') ($cpu_kind), $(nproc) cores; compiler: $(${CXX:-c++} --version | sed -n 1p)"
json="$build/bench/kernel_bench.json"
# Repetitions in random order, so that a busy machine slows every benchmark
# alike; the tables use medians.
taskset -c "$cpu" "$build/bench/kernel_bench" --benchmark_filter=-threads/ --benchmark_repetitions=7 \
  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.05 \
  --benchmark_out="$json" --benchmark_out_format=json >/dev/null
context() { sed -n "s/.*\"$2\": \"\([^\"]*\)\".*/\1/p" "$1" | sed -n 1p; }
echo "Kernel path chosen on this CPU: $(context "$json" fastest_path); one-thread tables pinned to core $cpu"
echo
"${octave[@]}" --eval "addpath('bench'); kernel_ratios('$json')"
echo
# The threaded calls, and the plug-ins and the module as hosts call them, on
# every core this process may use (BENCH_CPUS, a taskset list, narrows
# them: BENCH_CPUS=0,1 for two cores); pinned to one core, a call would find
# one CPU and use one thread.
threads_json="$build/bench/kernel_threads.json"
pin_threads=()
[ -n "${BENCH_CPUS:-}" ] && pin_threads=(taskset -c "$BENCH_CPUS")
# Many short repetitions: a thread the system takes away stalls the whole
# call, and on a shared machine that spoils fewer of them.
"${pin_threads[@]}" "$build/bench/kernel_bench" --benchmark_filter=^threads/ --benchmark_repetitions=21 \
  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.005 \
  --benchmark_out="$threads_json" --benchmark_out_format=json >/dev/null
echo "Threaded benchmarks on the $(context "$threads_json" threads_path) path, on ${BENCH_CPUS:-every core}"
echo
"${octave[@]}" --eval "addpath('bench'); thread_ratios('$threads_json'); thread_ratios('$threads_json', 'min')"
echo
"${octave[@]}" --eval "addpath('bench'); stack_ratios('$json', '$threads_json')"
echo
# The stacks on every core against one thread and their floor, with the
# capacity of the cores measured in the same run (BENCH_STACK_REPETITIONS,
# default 7).
"${pin_threads[@]}" "$build/bench/stack_table" "${BENCH_STACK_REPETITIONS:-7}"
echo
"${octave[@]}" --eval "addpath('$PWD'); build_mex('$build/bench/mex');" >/dev/null
bench="addpath('bench'); octave_bench('$build/octave', '$build/bench/mex', '$build/bench', 1e6, 15"
baseline=${BENCH_BASELINE:+$(cd "$BENCH_BASELINE" && pwd)}
echo "In Octave (median of 15 alternating repetitions), calls back to back:"
echo
"${pin_threads[@]}" "${octave[@]}" --eval "$bench, 'warm'${baseline:+, '$baseline/octave'})"
echo
echo "In Octave, each call on fresh memory (glibc's mmap threshold fixed, so"
echo "every large array gets new pages; see bench/octave_bench.m):"
echo
GLIBC_TUNABLES=glibc.malloc.mmap_threshold=131072 "${pin_threads[@]}" "${octave[@]}" --eval "$bench, 'fresh')"
echo
# Debian's interpreter, whose NumPy the build's module is made for. OpenBLAS's
# core type is pinned on some machines here for old builds' sake; the NumPy
# formulas run with the library's own choice.
python=$(sed -n 's/^Python_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")
echo "In Python ($("$python" -c 'import numpy, sys; print(f"Python {sys.version.split()[0]}, NumPy {numpy.__version__}")')):"
echo
env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE PYTHONPATH="$build/python:$build/bench" \
  "${pin_threads[@]}" "$python" bench/python_bench.py ${baseline:+--baseline "$baseline/python"}
