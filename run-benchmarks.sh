#!/usr/bin/env bash
# Builds the project and prints the benchmark ratio tables: the kernels on
# every path against the plain -O2 loop and the floors, then the threaded
# calls against 1, 2, 4, 8 and all threads and the sum floor, the stacked
# calls against loops of one-pose calls and their bounds, the plug-ins in
# Octave (the .oct form against the MEX files build_mex.m makes and against
# vectorised Octave code), with the calls back to back and on fresh memory,
# the Python module against the NumPy formulas and an empty function, and
# the time per point of each against N. Every figure is a ratio of timings
# taken side by side in this run, or a time of this run.
#
# The whole run is also written to bench/results/<cpu>.txt, its first lines
# naming the CPU (model, vendor, family and model, as the figures differ
# between CPU kinds), the date, the commit and the load; bench/headline.py
# then makes from it the headline table of docs/performance.md and the plot
# bench/results/<cpu>.png. Commit the three to keep the run.
#
# BUILD_DIR picks the build folder, BENCH_CPU the core to pin the one-thread
# benchmarks to (one this process may run on; by default the second of
# those, or its only one), BENCH_CPUS the cores of the threaded ones (default: all),
# BENCH_THREADS_PATH the path of the threaded kernel benchmarks (default:
# the fastest; avx2, say, to see the thresholds and thread counts a slower
# path gets), BENCH_BASELINE the folder of another build (of an older
# commit, say), whose one-point calls the Octave and Python tables then time
# this build's against, in the same processes, BENCH_NOTE a line for the raw
# file (a shared machine, say).
set -euo pipefail
cd "$(dirname "$0")"
. tools/usable-tmpdir.sh
build=${BUILD_DIR:-build}

# The cores this process may run on, which a container's, a batch job's or a
# small machine's CPU set narrows.
allowed_list=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
allowed=()
for part in ${allowed_list//,/ }; do
  case "$part" in
    *-*) allowed+=($(seq "${part%-*}" "${part#*-}")) ;;
    *) allowed+=("$part") ;;
  esac
done
if [ -n "${BENCH_CPU:-}" ]; then
  cpu=$BENCH_CPU
  if [[ ! $cpu =~ ^[0-9]+$ || " ${allowed[*]} " != *" $cpu "* ]]; then
    echo "$0: BENCH_CPU=$cpu is not a core this process may run on (it may use $allowed_list)" >&2
    exit 2
  fi
else
  # The second where there are several: on a whole machine core 1, as core 0
  # takes the most interrupts.
  cpu=${allowed[1]:-${allowed[0]}}
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target kernel_bench stack_table corbisk_octave skelvane_octave \
  bench_empty_mex bench_empty_oct corbisk_skelvane_python bench_empty_python >&2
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
# The raw run's file, named after the CPU kind.
results="bench/results/$(echo "$(cpu_field 'model name') $cpu_kind" | sed 's/ stepping.*//; s/AuthenticAMD\|GenuineIntel//' |
  tr 'A-Z' 'a-z' | sed 's/[^a-z0-9]\+/-/g; s/^-//; s/-$//').txt"
# Whether the tree is the commit's, read before the raw file (tracked, and
# about to be written anew) differs from it.
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
git diff --quiet HEAD -- . ":(exclude)$results" 2>/dev/null || commit="$commit with changes"
mkdir -p bench/results
exec 3>&1 > >(tee "$results")
tee_pid=$!
# First lines are taken by sed -n 1p, which reads to the end: under
# pipefail, head would fail the pipeline when the writer met the pipe it
# closed.
echo "Machine: $(cpu_field 'model name') ($cpu_kind), $(nproc) cores; compiler: $(${CXX:-c++} --version | sed -n 1p)"
echo "Run: $(date -u +%Y-%m-%d), commit $commit, threaded parts on ${BENCH_CPUS:-every core}, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
[ -n "${BENCH_NOTE:-}" ] && echo "Note: $BENCH_NOTE"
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
echo
echo "Time per point against N, both outputs, the calls back to back (medians of 5; ns per point):"
"${pin_threads[@]}" "${octave[@]}" --eval "addpath('bench'); sweep('$build/octave', 5)"
env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE PYTHONPATH="$build/python:$build/bench" \
  "${pin_threads[@]}" "$python" bench/python_bench.py --sweep 5
# The raw file whole (tee ended) before the headline is made from it.
exec >&3 3>&-
wait "$tee_pid"
"$python" bench/headline.py "$results"
