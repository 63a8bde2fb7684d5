#!/usr/bin/env bash
# fuzz-longer.sh [corbisk|skelvane|threads] [seconds] [libFuzzer options...]
#
# Open-ended fuzzing of one gateway (default corbisk, 600 s), or of the
# threaded calls (threads, tests/fuzz/threads_fuzzer.cpp), outside the test
# command: a random seed each time, as long as you like. It uses the harness of
# the sanitizer build in ${BUILD_DIR:-build}/sanitized (./run-tests.sh makes
# it), keeps what it learns in a corpus in the build folder, and saves any
# finding straight into tests/fuzz/regressions/<function>/, which every test
# run replays. Commit a finding together with its fix.
set -euo pipefail
cd "$(dirname "$0")/../.."
function=${1:-corbisk}
seconds=${2:-600}
shift $(( $# < 2 ? $# : 2 ))
build=${BUILD_DIR:-build}
harness=$build/sanitized/tests/fuzz/fuzz_$function
if [ ! -x "$harness" ]; then
  echo "No $harness: build the sanitizer build first (./run-tests.sh, or cmake --build $build)" >&2
  exit 1
fi
corpus=$build/tests/fuzz/$function/long-corpus
mkdir -p "$corpus" "tests/fuzz/regressions/$function"
exec "$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="tests/fuzz/regressions/$function/" "$@" \
  "$corpus" "tests/fuzz/regressions/$function" "tests/fuzz/corpus/$function"
