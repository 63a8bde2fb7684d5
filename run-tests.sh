#!/usr/bin/env bash
# Sets up a fresh Debian machine (packages, build) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
. tools/usable-tmpdir.sh
tools/build.sh all
# (From the build folder: ctest's --test-dir needs CMake 3.20.)
cd "${BUILD_DIR:-build}"
ctest --output-on-failure -j "$(nproc)"
