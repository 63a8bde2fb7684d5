#!/bin/sh
# run-under-wine.sh <prefix> --init | <program.exe> [args...]
# Runs a Windows program headless in a Wine prefix of its own. Without Wine
# the Windows form is untested: that fails under CI and is a skip (77)
# elsewhere, never a pass.
set -eu
prefix=$1
shift
if ! command -v wine >/dev/null 2>&1; then
  echo "wine is not installed (tools/install-deps.sh installs it): the Windows form is not tested"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ "$1" = --init ]; then
  # A prefix made completely once is reused; a half-made one is made again.
  [ -f "$prefix/.initialised" ] && exit 0
  rm -rf "$prefix"
  wineboot --init </dev/null
  # Until the prefix is written out completely.
  wineserver --wait
  touch "$prefix/.initialised"
  exit 0
fi
exec wine "$@" </dev/null
