#!/usr/bin/env bash
# Sets up a fresh Debian machine with only what the demos need (the build,
# Octave, gnuplot), builds the Octave plug-ins, then runs the demos in
# Octave: a simulated X-ray registration measured with both plug-ins, then
# 400 estimates of its pose measured in one call of each. Each prints its
# mean distances and saves a picture into the build folder.
set -euo pipefail
cd "$(dirname "$0")"
. tools/usable-tmpdir.sh
tools/build.sh example
build=${BUILD_DIR:-build}
mkdir -p "$build/example"
octave-cli --no-init-file --no-history --quiet \
  --eval "addpath('$build/octave'); addpath('examples'); registration_demo('$build/example'); disp(''); many_poses_demo('$build/example');"
