#!/usr/bin/env bash
# Installs what is missing, then configures and builds everything in
# ${BUILD_DIR:-build}. Shared by run-example.sh and run-tests.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)"
