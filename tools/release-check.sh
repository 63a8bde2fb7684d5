#!/usr/bin/env bash
# Tries both README commands as a new user of a Debian release would:
#   tools/release-check.sh [--archives] [suite] [folder]
# makes a fresh Debian system of `suite` (trixie by default; bullseye,
# bookworm, sid or unstable on request) in `folder` with debootstrap, clones
# this repository's HEAD into it, and runs ./run-example.sh, then
# ./run-tests.sh there, as root, with CI=true and no standard input. Then it
# loads the .mexa64 files of the commit's release (release/, the Linux zip
# as its users download it) in the system's stand-in MEX host, built there
# by its own compiler, against the case table: a MATLAB on that release
# loads files built elsewhere. Prints each step's result and wall time, and
# the versions of the tools the system got.
# Needs root and the package registry (it installs debootstrap where
# missing); it downloads a whole system, which is why it is not part of the
# test command. The registry is the Debian archive, and but for unstable
# the Debian security archive, of this machine's apt sources, or what
# RELEASE_CHECK_MIRROR and
# RELEASE_CHECK_SECURITY_MIRROR name (a local mirror, say); --archives
# prints the two and stops. The folder must be empty or absent; with
# REUSE_SYSTEM=1 a system an earlier run left there is used again (its
# packages are then no longer a new user's).
# Logs: <folder>/root/release-check/*.log.
set -euo pipefail
. "$(dirname "$0")/usable-tmpdir.sh"

archives_only=no
if [ "${1:-}" = --archives ]; then archives_only=yes; shift; fi
suite=${1:-trixie}
root=${2:-/srv/chroots/release-check-$suite}

case "$suite" in
  sid|unstable) unstable=yes ;;
  *) unstable=no ;;
esac

# The suites asked for are other suites of the archives this machine's apt
# reads (from either form of its sources, one-line or deb822), which apt
# knows by their label once it has their lists.
apt_archive() {  # apt_archive <label>: the first archive of that label
  apt-get indextargets --format '$(REPO_URI)' "Label: $1" 2>/dev/null | sed -n '1s:/*$::p'
}
mirror=${RELEASE_CHECK_MIRROR:-$(apt_archive Debian)}
if [ -z "$mirror" ]; then
  echo "$0: this machine's apt sources have no Debian archive whose lists apt holds (apt-get update fetches them); name one with RELEASE_CHECK_MIRROR=<URI>" >&2
  exit 1
fi
security_mirror=
if [ "$unstable" = no ]; then
  security_mirror=${RELEASE_CHECK_SECURITY_MIRROR:-$(apt_archive Debian-Security)}
  if [ -z "$security_mirror" ]; then
    # Where Debian's own mirrors keep it.
    security_mirror=$mirror-security
    echo "== this machine's apt sources have no Debian security archive: using $security_mirror (RELEASE_CHECK_SECURITY_MIRROR names another)"
  fi
fi
echo "== archive: $mirror"
[ -n "$security_mirror" ] && echo "== security archive: $security_mirror"
[ "$archives_only" = yes ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "$0: debootstrap and chroot need root" >&2; exit 1
fi
command -v debootstrap >/dev/null || "$(dirname "$0")/install-deps.sh" chroot
repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse HEAD)

mounted=()
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" || umount -l "${mounted[i]}" || true
  done
  mounted=()
}
trap unmount_all EXIT
trap 'exit 130' INT TERM
mount_in() {  # mount_in <target inside the system> <mount arguments...>
  local target=$root$1
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounted+=("$target")
}

results=()
step() {  # step <name> <log> <command...>: runs it, records result and time
  local name=$1 log=$2 start end rc
  shift 2
  echo "== $name (log: $log)"
  start=$(date +%s)
  if "$@" >"$log" 2>&1 </dev/null; then rc=0; else rc=$?; fi
  end=$(date +%s)
  if [ "$rc" -eq 0 ]; then
    results+=("$(printf '%-16s passed  %5d s' "$name" $((end - start)))")
  else
    results+=("$(printf '%-16s FAILED  %5d s  (exit %d)' "$name" $((end - start)) "$rc")")
    tail -n 40 "$log" | sed 's/^/  | /'
  fi
  return 0
}

logs=$(mktemp -d)
if [ -n "$(ls -A "$root" 2>/dev/null)" ]; then
  if [ "${REUSE_SYSTEM:-0}" != 1 ] || [ ! -x "$root/usr/bin/apt-get" ]; then
    echo "$0: $root is not empty (REUSE_SYSTEM=1 uses the system in it again)" >&2; exit 1
  fi
  echo "== using the system already in $root"
else
  mkdir -p "$root"
  step "debootstrap" "$logs/debootstrap.log" debootstrap "$suite" "$root" "$mirror"
  if [ ! -x "$root/usr/bin/apt-get" ]; then
    printf '%s\n' "${results[@]}"; exit 1
  fi
fi
mkdir -p "$root/root/release-check"
cp "$logs"/*.log "$root/root/release-check/" 2>/dev/null || true
rm -rf "$logs"
logs=$root/root/release-check

# What a new user's system would read: the release with its updates and
# security fixes (unstable has neither). The registry's copy of unstable can
# be older than its Release file allows, so apt must not refuse it for that.
codename=$suite
[ "$unstable" = yes ] && codename=sid
{
  echo "deb $mirror $codename main"
  if [ "$unstable" = no ]; then
    echo "deb $mirror $codename-updates main"
    echo "deb $security_mirror $codename-security main"
  fi
} >"$root/etc/apt/sources.list"
if [ "$unstable" = yes ]; then
  echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/99release-check-valid-until"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"

# Its root a mount point of its own, as a machine's is, and private: the
# tests make mount namespaces (unshare --mount), which a chroot's plain
# folder refuses, and nothing mounted inside reaches this system.
mount_in / --bind "$root"
mount --make-private "$root/"
mount_in /proc -t proc proc
mount_in /sys -t sysfs sysfs
mount_in /dev --bind /dev
mount_in /dev/pts --bind /dev/pts
mount_in /dev/shm -t tmpfs tmpfs

project=/root/project
rm -rf "$root$project"
git clone --quiet --no-checkout "$repo" "$root$project"
git -C "$root$project" fetch --quiet "$repo" "$commit"
git -C "$root$project" checkout --quiet --detach "$commit"
echo "== $(git -C "$root$project" log -1 --format='%h %s') in $suite"

# Inside: as CI runs it, a clean environment of root's, CI=true, no stdin.
inside() {
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb CI=true \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL} \
    /bin/bash -c "cd $project && $1"
}
step "run-example.sh" "$logs/run-example.log" inside ./run-example.sh
step "run-tests.sh" "$logs/run-tests.log" inside ./run-tests.sh

# The release's .mexa64 files, unpacked from the Linux zip that the commit
# holds in release/.
release_plugins=$root/root/release-mexa64
# (step runs it as a condition, where set -e does not act: each command
# that can fail returns.)
unpack_release_mexa64() {
  local zips
  rm -rf "$release_plugins"
  mkdir -p "$release_plugins" || return
  zips=("$root$project"/release/corbisk-skelvane-*-linux-x86_64.zip)
  if [ ${#zips[@]} -ne 1 ] || [ ! -f "${zips[0]}" ]; then
    echo "release/ holds no single Linux zip: ${zips[*]}"; return 1
  fi
  (cd "$release_plugins" && cmake -E tar xf "${zips[0]}" && mv ./*/*.mexa64 ./*/BUILD-RECORD.txt .) || return
  echo "${zips[0]#"$root"}:"
  sed -n '/^commit:/p; /program c++:/p' "$release_plugins/BUILD-RECORD.txt"
}
step "release .mexa64" "$logs/release-mexa64.log" unpack_release_mexa64
# The stand-in host, built by the system's compiler in the tests' build
# folder; it must not link libpthread itself, or it would hide a plug-in
# that needs it on an older C library.
step "release load" "$logs/release-mexa64-load.log" inside '
  set -e
  cmake --build build --target standin_runner
  runner=build/tests/standin/standin_runner
  needed=$(objdump -p "$runner" | sed -n "s/^ *NEEDED *//p")
  echo "$runner needs:" $needed
  case " $needed " in *libpthread*) echo "the stand-in host links libpthread itself"; exit 1 ;; esac
  files="/root/release-mexa64/corbisk.mexa64 /root/release-mexa64/skelvane.mexa64"
  for f in $files; do
    echo "$f asks for:" $(objdump -T "$f" | sed -n "s/.*[ (]\(GLIBC_[0-9.]*\)[) ].*/\1/p" | sort -uV | tr "\n" " ")
  done
  "$runner" tests/cases.txt $files
  "$runner" --stacks $files
'

# The versions the README lists (first lines by sed -n 1p, which reads to
# the end, so no writer dies of a closed pipe).
inside '
  first() { "$@" 2>/dev/null | sed -n 1p; }
  . /etc/os-release; echo "system:   $PRETTY_NAME (debian_version $(cat /etc/debian_version))"
  echo "Octave:   $(first octave-cli --version)"
  echo "GCC:      $(first g++ --version)"
  for c in clang++ $(compgen -c clang++- | sort -t- -k2 -n | tail -n 1); do
    echo "clang:    $c: $(first $c --version)"
  done
  echo "aarch64:  $(first aarch64-linux-gnu-g++ --version)"
  echo "mingw:    $(first x86_64-w64-mingw32-g++-win32 --version)"
  echo "Wine:     $(first wine --version)"
  echo "qemu:     $(first qemu-aarch64 --version)"
  echo "binutils: $(first objdump --version)"
  echo "gnuplot:  $(first gnuplot --version)"
  echo "cmake:    $(first cmake --version)"
  echo "Python:   $(first /usr/bin/python3 -c "import sys, numpy; print(sys.version.split()[0], \"with NumPy\", numpy.__version__)")"
  echo "glibc:    $(first ldd --version)"
' >"$logs/versions.log" 2>&1 </dev/null || true

echo "== $suite, $(git -C "$root$project" log -1 --format=%h), $(date -u '+%Y-%m-%d %H:%M UTC')"
printf '%s\n' "${results[@]}"
cat "$logs/versions.log"
echo "logs:     $logs"
for r in "${results[@]}"; do
  case "$r" in *FAILED*) exit 1 ;; esac
done
