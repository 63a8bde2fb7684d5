#!/usr/bin/env bash
# Installs the Debian packages one purpose needs, where missing:
#   tools/install-deps.sh example   what run-example.sh needs: the build, the
#                                   Octave host and the demo's picture
#   tools/install-deps.sh dist      what the packages for MATLAB (the zips)
#                                   and the Octave package need, and no more
#   tools/install-deps.sh [all]     everything the build and the tests need
#   tools/install-deps.sh chroot    what tools/release-check.sh needs to make
#                                   a fresh Debian system
# Runs apt-get as root, through sudo otherwise; without either it names the
# packages to install and fails. With --dry-run first it chooses the same way
# from the package lists as they are, prints what it would install, and
# changes nothing.
#
# Releases name some packages differently (Octave's development files) or
# carry the compiler's version in the name (clang's runtime). Those are
# chosen here by what this release's apt knows, so that no release's names
# or versions are written down: one script for Debian 12, 13, unstable and
# Ubuntu LTS.
set -Eeuo pipefail
# A step that fails says which, even one that printed nothing (apt-get
# update -qq, say, ended by a signal).
trap 'status=$?; echo "$0: \"$BASH_COMMAND\" failed (exit $status)" >&2' ERR

# One list per purpose; a purpose installs one or more of them. The names
# every release shares are written here; the others are added by
# choose_release_packages below.
build=(cmake make g++)                            # the build
octave=(octave)                                   # the Octave host (its mex.h: chosen below)
picture=(gnuplot-nox fonts-freefont-otf)          # headless plots for the demo (Octave's default font)
kernel_tests=(pkg-config libgtest-dev libbenchmark-dev libmpfr-dev)  # kernel tests, benchmarks, the oracle
mingw=(g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64)  # the Windows form
packing=(zip)                                     # the zips
windows=(wine wine64                              # the Windows test host
         unzip file)                              # the zips' checks
sanitizers=(clang)                                # sanitizers and libFuzzer (their runtime: chosen below)
# The Python module, its build by pip and its tests; for the packaging tests,
# pybind11's Python package (from which they pack a wheel for an offline
# isolated build), the sdist's builder, mypy, and git (they build from a
# copy of the files git has).
python=(python3-dev python3-numpy python3-pytest python3-hypothesis pybind11-dev python3-pip python3-venv python3-setuptools python3-wheel
        python3-pybind11 python3-build python3-mypy git)
# Packages of parts the tests leave out, each saying so, where the release
# offers no package for them: the wheels of setuptools and wheel from which
# the packaging tests' offline isolated builds take their build tools.
optional=(python3-setuptools-whl python3-wheel-whl)
# The ARM64 forms: the aarch64 cross toolchain (clang builds them too),
# qemu-user to run them, GoogleTest's sources to build it for aarch64.
aarch64=(qemu-user g++-aarch64-linux-gnu binutils-aarch64-linux-gnu googletest)
# A fresh Debian system in a folder, and its keys.
chroot=(debootstrap debian-archive-keyring)

dry_run=no
if [ "${1:-}" = --dry-run ]; then dry_run=yes; shift; fi
purpose=${1:-all}
case "$purpose" in
  example|dist|all|chroot) ;;
  *) echo "usage: $0 [--dry-run] [example|dist|all|chroot]" >&2; exit 2 ;;
esac

if [ "$dry_run" = yes ]; then
  as_root=(dry-run)
elif [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  as_root=(none)
fi
export DEBIAN_FRONTEND=noninteractive

# (Every look-up here reads the whole answer before matching: with
# pipefail, a reader that stops early, such as grep -q or sed's q, fails the
# pipeline when the writer's next line meets the closed pipe and the writer
# dies of SIGPIPE, as a slow apt-cache does.)
is_installed() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}
# A name apt can install here: a real package with a candidate version (a
# name apt has never heard of prints nothing, a purely virtual one "(none)").
apt_knows() {
  local policy
  policy=$(apt-cache policy "$1" 2>/dev/null)
  [[ $policy =~ Candidate:\ [^\(] ]]
}

# Whether the package lists have been read from the registry in this run.
lists_fresh=no
refresh_lists() {
  [ "$lists_fresh" = yes ] && return 0
  lists_fresh=yes
  case "${as_root[0]:-}" in none|dry-run) return 0 ;; esac
  "${as_root[@]}" apt-get update -qq
}

# Sets the variable named $1 to the first of the other names that is
# installed, or else to the first that apt knows; empty if none is.
choose() {
  local var=$1 name
  shift
  for name in "$@"; do
    if is_installed "$name"; then printf -v "$var" %s "$name"; return; fi
  done
  for name in "$@"; do
    if apt_knows "$name"; then printf -v "$var" %s "$name"; return; fi
  done
  printf -v "$var" %s ""
}

# The versioned clangs this release offers whose compiler-rt (the
# sanitizers' runtime) it offers too, as "N", newest first. The build looks
# for the highest clang++-N on PATH and builds the forms with it besides GCC.
clang_versions() {
  local n
  for n in $(offered_versions clang | sort -rn); do
    if apt_knows "libclang-rt-$n-dev"; then echo "$n"; fi
  done
}

# The versions N of the packages <name>-N that apt offers, lowest first.
offered_versions() {
  apt-cache search --names-only "^${1//+/\\+}-[0-9]+\$" 2>/dev/null |
    sed -n "s/^$1-\([0-9][0-9]*\) .*/\1/p" | sort -n
}

# The version N of the package <name>-N that the plain name (clang, g++)
# depends on: the release's default one.
default_version() {
  local depends
  depends=$(apt-cache depends "$1" 2>/dev/null) || return 0
  [[ $depends =~ (^|$'\n')\ *Depends:\ "$1"-([0-9]+)($'\n'|$) ]] && echo "${BASH_REMATCH[2]}"
  return 0
}

# The oldest compilers the build tests the plug-ins with besides the
# default ones (platform/CMakeLists.txt): the lowest g++-N from 10 on and the
# lowest clang-N from 11 on that apt offers, each where it is older than the
# one the plain name (g++, clang) installs. Their package names, one a line.
oldest_compilers() {
  local name lowest default n
  for name in g++:10 clang:11; do
    lowest=${name#*:}
    name=${name%:*}
    default=$(default_version "$name")
    for n in $(offered_versions "$name"); do
      [ "$n" -ge "$lowest" ] || continue
      if [ -n "$default" ] && [ "$n" -lt "$default" ] && apt_knows "$name-$n"; then echo "$name-$n"; fi
      break
    done
  done
}

# The purpose's packages, release-dependent names included, into
# `packages`; what apt cannot name goes to `unknown` as "a or b", for the
# message, and what it cannot name of the optional parts to `absent`; what
# is not installed yet to `missing`.
choose_release_packages() {
  local dev runtime default p
  unknown=()
  absent=()
  clangs=()
  newest=
  if [ "$purpose" = chroot ]; then
    packages=("${chroot[@]}")
  elif [ "$purpose" = dist ]; then
    packages=("${build[@]}" "${mingw[@]}" "${packing[@]}")
  else
    choose dev octave-dev liboctave-dev         # the newer name first
    [ -n "$dev" ] || unknown+=("octave-dev or liboctave-dev")
    packages=("${build[@]}" "${octave[@]}" $dev "${picture[@]}")
  fi
  if [ "$purpose" = all ]; then
    # The default clang's runtime: a metapackage where the release has one,
    # else the versioned package that matches the default clang.
    # Where apt knows neither, the release packages the runtime with the
    # compiler itself or not at all: the build then checks whether clang
    # links the sanitizers, and leaves them out, saying so, where it cannot.
    default=$(default_version clang)
    choose runtime libclang-rt-dev ${default:+"libclang-rt-$default-dev"}
    [ -n "$runtime" ] || absent+=("libclang-rt-dev${default:+ or libclang-rt-$default-dev}")
    clangs=($(clang_versions))
    newest=${clangs[0]:-}
    [ -n "$newest" ] || unknown+=("a versioned clang with its libclang-rt-dev")
    for p in "${optional[@]}"; do
      if is_installed "$p" || apt_knows "$p"; then packages+=("$p"); else absent+=("$p"); fi
    done
    packages+=("${kernel_tests[@]}" "${mingw[@]}" "${packing[@]}" "${windows[@]}" "${sanitizers[@]}" $runtime
               ${newest:+"clang-$newest" "libclang-rt-$newest-dev"} "${aarch64[@]}" "${python[@]}"
               $(oldest_compilers))
  fi
  missing=()
  for p in "${packages[@]}"; do
    is_installed "$p" || missing+=("$p")
  done
}

choose_release_packages
# The lists on this machine may be old or absent: read them anew before
# installing anything, and choose again from what they say now.
if [ ${#missing[@]} -gt 0 ] || [ ${#unknown[@]} -gt 0 ] || [ ${#absent[@]} -gt 0 ]; then
  refresh_lists
  choose_release_packages
fi
if [ ${#absent[@]} -gt 0 ]; then
  list=$(printf '; %s' "${absent[@]}")
  echo "Not offered by apt here, so not installed: ${list#; } (the tests that need them say so)"
fi
if [ ${#unknown[@]} -gt 0 ] && [ "${as_root[0]:-}" != none ]; then
  printf 'apt knows none of the names for: %s\n' "${unknown[@]}" >&2
  exit 1
fi
if [ "$dry_run" = yes ]; then
  echo "Chosen: ${packages[*]}"
  echo "Would install: ${missing[*]:-nothing}"
  exit 0
fi
[ ${#missing[@]} -eq 0 ] && [ ${#unknown[@]} -eq 0 ] && exit 0

if [ "${as_root[0]:-}" = none ]; then
  echo "Please install these Debian packages as root: ${missing[*]}${unknown[*]:+ and ${unknown[*]}}" >&2
  exit 1
fi
install() { "${as_root[@]}" apt-get install -y -qq --no-install-recommends "$@" </dev/null; }
# The newest clang goes on its own: a registry can list a version whose files
# it does not serve (seen: 404 for every file of one), and then the next
# older one it offers is the newest a user gets.
others=()
newest_missing=no
for p in "${missing[@]}"; do
  case "$p" in
    "clang-$newest"|"libclang-rt-$newest-dev") newest_missing=yes ;;
    *) others+=("$p") ;;
  esac
done
if [ ${#others[@]} -gt 0 ]; then
  echo "Installing: ${others[*]}"
  install "${others[@]}"
fi
if [ "$newest_missing" = yes ]; then
  # Those the registry would not serve are written, one a line, to
  # NOT_SERVED_FILE where tools/build.sh names one: the check of the newest
  # clang's build (tests/builds) does not count them as offered.
  if [ -n "${NOT_SERVED_FILE:-}" ]; then : >"$NOT_SERVED_FILE"; fi
  for n in "${clangs[@]}"; do
    echo "Installing: clang-$n libclang-rt-$n-dev"
    if install "clang-$n" "libclang-rt-$n-dev"; then exit 0; fi
    echo "clang-$n could not be installed from the registry: trying the next older one" >&2
    if [ -n "${NOT_SERVED_FILE:-}" ]; then echo "clang-$n" >>"$NOT_SERVED_FILE"; fi
  done
  echo "None of the versioned clangs apt offers could be installed: ${clangs[*]/#/clang-}" >&2
  exit 1
fi
