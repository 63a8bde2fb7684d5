#!/usr/bin/env bash
# Sets up a fresh Debian machine (packages, build) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
tools/build.sh all
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$(nproc)"
