#!/bin/sh
# Stands in for the C++ compiler under mkoctfile: notes each command line in
# $COMPILE_LOG, then runs the real compiler, so a test can see which flags
# reached which compilation. $CXX_DEFAULT_FLAGS (words) go first, as a
# compiler's own defaults would: the tests start it from C++14, where GCC 10
# starts, so that a build that leaves the standard to the compiler fails.
printf '%s\n' "$*" >> "$COMPILE_LOG"
# shellcheck disable=SC2086
exec "$REAL_CXX" $CXX_DEFAULT_FLAGS "$@"
