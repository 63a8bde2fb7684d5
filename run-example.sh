#!/usr/bin/env bash
# Sets up a fresh Debian machine (packages, build), then runs the example in
# Octave: it calls both plug-ins and prints their results.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)"
octave-cli --no-init-file --no-history --quiet \
  --eval "addpath('$build/octave'); run('examples/example.m')"
