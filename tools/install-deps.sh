#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, where missing.
# Runs apt-get as root, through sudo otherwise; without either it names the
# packages to install and fails.
set -euo pipefail

packages=(
  cmake make g++ pkg-config               # the build
  octave liboctave-dev                     # the Octave host and its mex.h
  libgtest-dev libbenchmark-dev libmpfr-dev  # kernel tests, benchmarks, the oracle
  g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64  # the Windows form
  wine wine64                              # the Windows test host
  clang libclang-rt-14-dev                 # sanitizers and libFuzzer
  gnuplot-nox fonts-freefont-otf           # headless plots for the demo (Octave's default font)
  zip unzip file                           # the Windows package
  # The ARM64 forms: the aarch64 cross toolchain (clang above builds them
  # too), qemu-user to run them, GoogleTest's sources to build it for aarch64
  qemu-user g++-aarch64-linux-gnu binutils-aarch64-linux-gnu googletest
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "Please install these Debian packages as root: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
