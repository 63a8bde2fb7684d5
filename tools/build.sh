#!/usr/bin/env bash
# Installs what one purpose needs, then configures and builds for it in
# ${BUILD_DIR:-build}. Shared by run-example.sh and run-tests.sh.
#   tools/build.sh example   the Octave plug-ins alone (build/octave)
#   tools/build.sh dist      the zips for MATLAB on Windows and Linux and the
#                            Octave package alone (build/*.zip, build/*.tar.gz)
#   tools/build.sh [all]     every form, the tests and the benchmarks
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/usable-tmpdir.sh
purpose=${1:-all}
build=${BUILD_DIR:-build}
targets=()
mkdir -p "$build"
NOT_SERVED_FILE=$(cd "$build" && pwd)/not-served.txt tools/install-deps.sh "$purpose"

# What the example and dist leave out of a build, and so what `all` turns
# back on.
example_cuts=(MEX_FORMS BUILD_TESTING WIN64_FORM SANITIZER_TESTS PYTHON_MODULE)
example_build() { grep -qs '^BUILD_TESTING:BOOL=OFF$' "$build/CMakeCache.txt"; }
full_build() { grep -qs '^BUILD_TESTING:BOOL=ON$' "$build/CMakeCache.txt"; }

case "$purpose" in
  example)
    if full_build; then
      # A folder that already holds the full build stays whole.
      settings=()
    else
      # The Octave form only: no tests, no sanitizer or Windows build, no
      # Python module, so nothing that only the tests need.
      settings=(-DMEX_FORMS=octave -DBUILD_TESTING=OFF -DWIN64_FORM=OFF -DSANITIZER_TESTS=OFF -DPYTHON_MODULE=OFF)
    fi ;;
  dist)
    targets=(--target dist octave_package)
    if full_build; then
      settings=()
    else
      # The MATLAB forms only, without tests: nothing that Octave, Wine or
      # the tests need.
      settings=(-DMEX_FORMS=mexa64 -DBUILD_TESTING=OFF -DWIN64_FORM=ON -DSANITIZER_TESTS=OFF -DPYTHON_MODULE=OFF)
    fi ;;
  all)
    settings=()
    if example_build; then
      # Back to the project's defaults for what the example left out.
      for name in "${example_cuts[@]}"; do settings+=("-U$name"); done
    fi ;;
  *) echo "usage: $0 [example|dist|all]" >&2; exit 2 ;;
esac

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release "${settings[@]}"
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" ${targets[@]+"${targets[@]}"}
# The parts of the tests this machine's packages cannot serve, one line each
# (cmake/LeftOut.cmake), again after the build's output.
if [ -s "$build/left-out.txt" ]; then cat "$build/left-out.txt"; fi
