#!/usr/bin/env bash
# Makes the release that users download from the repository:
#   tools/make-release.sh [--commit <commit>] [folder]
# builds the zips for MATLAB on Windows and Linux and the Octave package of
# HEAD (or of <commit>) from a clean copy of it, in a folder of its own, as
# `tools/build.sh dist` of that commit builds them, and puts them with their
# SHA256SUMS in `folder` (release/ of this clone by default), in place of
# any release there. Each zip's BUILD-RECORD.txt names the commit and the
# tools; the same commit and tools give the same bytes in any folder, at any
# time. Without --commit the clone must have nothing changed or new outside
# release/, so that the release is of the commit it records.
set -euo pipefail
repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
commit=
if [ "${1:-}" = --commit ]; then
  commit=${2:?"usage: $0 [--commit <commit>] [folder]"}
  shift 2
fi
out=${1:-$repo/release}
if [ -z "$commit" ]; then
  changes=$(git -C "$repo" status --porcelain -- . ':(exclude)release')
  if [ -n "$changes" ]; then
    echo "$0: the clone has changes outside release/; commit or stash them first:" >&2
    echo "$changes" >&2
    exit 1
  fi
  commit=HEAD
fi
commit=$(git -C "$repo" rev-parse --verify --quiet "$commit^{commit}") ||
  { echo "$0: $commit is not a commit of $repo" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone --quiet --no-checkout "$repo" "$work/source"
git -C "$work/source" checkout --quiet --detach "$commit"
# The archives' times come from the commit alone.
unset SOURCE_DATE_EPOCH
BUILD_DIR=$work/build "$work/source/tools/build.sh" dist

version=$(sed -n 's/^project([^ ]* VERSION \([^ ]*\) .*/\1/p' "$work/source/CMakeLists.txt")
files=("corbisk-skelvane-$version-win64.zip" "corbisk-skelvane-$version-linux-x86_64.zip"
       "corbisk-skelvane-$version.tar.gz")
for f in "${files[@]}"; do
  [ -f "$work/build/$f" ] || { echo "$0: the build made no $f" >&2; exit 1; }
done
mkdir -p "$out"
rm -f "$out"/corbisk-skelvane-*.zip "$out"/corbisk-skelvane-*.tar.gz "$out/SHA256SUMS"
for f in "${files[@]}"; do cp "$work/build/$f" "$out/"; done
(cd "$out" && sha256sum "${files[@]}" >SHA256SUMS)
echo "The release of $version at $(git -C "$repo" log -1 --format='%h (%ci)' "$commit") is in $out:"
(cd "$out" && cat SHA256SUMS)
