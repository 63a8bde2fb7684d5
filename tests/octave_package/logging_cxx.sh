#!/bin/sh
# Stands in for the C++ compiler under mkoctfile: notes each command line in
# $COMPILE_LOG, then runs the real compiler, so a test can see which flags
# reached which compilation.
printf '%s\n' "$*" >> "$COMPILE_LOG"
exec "$REAL_CXX" "$@"
