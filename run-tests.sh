#!/usr/bin/env bash
# Sets up a fresh Debian machine (packages, build) and runs every test. What
# the machine's packages cannot serve is left out, each part with a line
# that says why (the build checks each feature itself), repeated at the end.
set -euo pipefail
cd "$(dirname "$0")"
build=${BUILD_DIR:-build}
tools/build.sh all
status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" || status=$?
if [ -s "$build/left-out.txt" ]; then cat "$build/left-out.txt"; fi
exit "$status"
