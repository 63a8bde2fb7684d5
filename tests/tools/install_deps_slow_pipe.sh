#!/usr/bin/env bash
# install_deps_slow_pipe.sh <tools/install-deps.sh> <slow_apt_cache.sh> <work folder>
# install-deps.sh --dry-run all must choose the same packages, and succeed,
# whether apt-cache answers at once or a line at a time: a look-up that stops
# reading early fails the script under pipefail when the answer is slow.
set -uo pipefail
script=$1 stub=$2 work=$3
if ! real=$(command -v apt-cache); then
  echo "no apt-cache on this machine: install-deps.sh's look-ups are not tested"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work/bin"
ln -s "$stub" "$work/bin/apt-cache"

"$script" --dry-run all >"$work/direct.out" 2>&1
direct=$?
REAL_APT_CACHE=$real PATH="$work/bin:$PATH" "$script" --dry-run all >"$work/slow.out" 2>&1
slow=$?
echo "answers at once (exit $direct):"; cat "$work/direct.out"
echo "answers a line at a time (exit $slow):"; cat "$work/slow.out"
[ "$direct" -eq 0 ] && [ "$slow" -eq 0 ] && cmp -s "$work/direct.out" "$work/slow.out"
