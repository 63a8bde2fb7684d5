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

# wineserver is on PATH in Debian 12 and 13; Debian unstable keeps it beside
# Wine's libraries (/usr/lib/<triplet>/wine), as other packagings keep it in
# their lib or libexec folder, or beside the wine binary itself.
find_wineserver() {
  if [ -n "${WINESERVER:-}" ] && [ -x "$WINESERVER" ]; then echo "$WINESERVER"; return 0; fi
  command -v wineserver && return 0
  wine_dir=$(dirname "$(readlink -f "$(command -v wine)")")
  for candidate in "$wine_dir/wineserver" "$wine_dir/../lib/wine/wineserver" \
                   /usr/lib/wine/wineserver /usr/lib/*/wine/wineserver \
                   /usr/libexec/wine/wineserver /usr/lib/wine/wineserver64; do
    [ -x "$candidate" ] && { echo "$candidate"; return 0; }
  done
  return 1
}
unset DISPLAY WAYLAND_DISPLAY
if [ "$1" = --init ]; then
  # A prefix made completely once is reused; a half-made one is made again.
  [ -f "$prefix/.initialised" ] && exit 0
  rm -rf "$prefix"
  if ! wineserver=$(find_wineserver); then
    echo "wine is installed but its wineserver is not found (set WINESERVER to it)" >&2
    exit 1
  fi
  wineboot --init </dev/null
  # Until the prefix is written out completely.
  "$wineserver" --wait
  touch "$prefix/.initialised"
  exit 0
fi
exec wine "$@" </dev/null
