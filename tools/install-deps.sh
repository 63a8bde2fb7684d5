#!/usr/bin/env bash
# Installs the Debian packages one purpose needs, where missing:
#   tools/install-deps.sh example   what run-example.sh needs: the build, the
#                                   Octave host and the demo's picture
#   tools/install-deps.sh [all]     everything the build and the tests need
# Runs apt-get as root, through sudo otherwise; without either it names the
# packages to install and fails.
set -euo pipefail

# One list per purpose; a purpose installs one or more of them.
build=(cmake make g++)                            # the build
octave=(octave liboctave-dev)                     # the Octave host and its mex.h
picture=(gnuplot-nox fonts-freefont-otf)          # headless plots for the demo (Octave's default font)
kernel_tests=(pkg-config libgtest-dev libbenchmark-dev libmpfr-dev)  # kernel tests, benchmarks, the oracle
windows=(g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64  # the Windows form
         wine wine64                              # the Windows test host
         zip unzip file)                          # the Windows package and its checks
sanitizers=(clang libclang-rt-14-dev)             # sanitizers and libFuzzer
# The Python module, its build by pip and its tests.
python=(python3-dev python3-numpy python3-pytest python3-hypothesis pybind11-dev python3-pip python3-venv python3-setuptools python3-wheel)
# The ARM64 forms: the aarch64 cross toolchain (clang above builds them too),
# qemu-user to run them, GoogleTest's sources to build it for aarch64.
aarch64=(qemu-user g++-aarch64-linux-gnu binutils-aarch64-linux-gnu googletest)

purpose=${1:-all}
case "$purpose" in
  example) packages=("${build[@]}" "${octave[@]}" "${picture[@]}") ;;
  all)     packages=("${build[@]}" "${octave[@]}" "${picture[@]}" "${kernel_tests[@]}"
                     "${windows[@]}" "${sanitizers[@]}" "${aarch64[@]}" "${python[@]}") ;;
  *) echo "usage: $0 [example|all]" >&2; exit 2 ;;
esac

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
