#!/usr/bin/env bash
# release_check_archives.sh <tools/release-check.sh> <work folder>
# release-check.sh --archives names the archives a release check would use:
# those apt's sources give the labels Debian and Debian-Security, in either
# form of the sources, whatever other archives come first, or the ones
# RELEASE_CHECK_MIRROR and RELEASE_CHECK_SECURITY_MIRROR name; and it fails,
# saying how to name one, where apt has no Debian archive. Each case is an
# apt of its own (APT_CONFIG) whose lists hold what `apt-get update` would
# have fetched: a Release file and an empty index per suite.
set -uo pipefail
script=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
# Should --archives ever be passed over, the check stops here rather than
# make a system.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "debootstrap was run" >&2\nexit 1\n' >"$work/bin/debootstrap"
chmod +x "$work/bin/debootstrap"

# apt_with <case> <label>=<URI>|<suite> ... (the sources themselves on stdin,
# written to <case>/<file>, file being sources.list or debian.sources)
apt_with() {
  local case=$work/$1 file=$2 entry label uri_suite uri suite name
  shift 2
  mkdir -p "$case/lists/partial" "$case/sources.list.d"
  : >"$case/sources.list"
  if [ "$file" = sources.list ]; then cat >"$case/sources.list"; else cat >"$case/sources.list.d/$file"; fi
  for entry in "$@"; do
    label=${entry%%=*} uri_suite=${entry#*=}
    uri=${uri_suite%|*} suite=${uri_suite#*|}
    name=$(printf '%s' "${uri%/}/dists/$suite" | sed 's,^[a-z]*://,,; s,/,_,g')
    printf 'Origin: %s\nLabel: %s\nCodename: %s\nArchitectures: amd64\nComponents: main\n' \
      "$label" "$label" "$suite" >"$case/lists/${name}_InRelease"
    : >"$case/lists/${name}_main_binary-amd64_Packages"
  done
  cat >"$case/apt.conf" <<EOF
Dir::Etc::sourcelist "$case/sources.list";
Dir::Etc::sourceparts "$case/sources.list.d";
Dir::State::Lists "$case/lists";
EOF
}

failures=0
# expect <case> <expected exit> <expected output> [VARIABLE=value...] -- <arguments>
expect() {
  local case=$1 status=$2 want=$3 got rc
  shift 3
  local settings=()
  while [ "$1" != -- ]; do settings+=("$1"); shift; done
  shift
  got=$(env -u RELEASE_CHECK_MIRROR -u RELEASE_CHECK_SECURITY_MIRROR APT_CONFIG="$work/$case/apt.conf" \
        PATH="$work/bin:$PATH" "${settings[@]}" "$script" --archives "$@" "$work/$case/system" 2>&1)
  rc=$?
  if [ "$rc" -ne "$status" ] || [ "$got" != "$want" ]; then
    printf 'FAILED %s %s: exit %d, said:\n%s\nwanted exit %d and:\n%s\n' "$case" "$*" "$rc" "$got" "$status" "$want"
    failures=$((failures + 1))
  else
    echo "passed $case $*"
  fi
}

# deb822 sources with another archive first; a local mirror named with a
# trailing slash.
apt_with deb822 debian.sources Other='http://other.example/repo|bookworm' \
  Debian='http://mirror.example/debian/|bookworm' Debian='http://mirror.example/debian/|bookworm-updates' \
  Debian-Security='http://mirror.example/debian-security|bookworm-security' <<'EOF'
Types: deb
URIs: http://other.example/repo
Suites: bookworm
Components: main

Types: deb
URIs: http://mirror.example/debian/
Suites: bookworm bookworm-updates
Components: main

Types: deb
URIs: http://mirror.example/debian-security
Suites: bookworm-security
Components: main
EOF
expect deb822 0 $'== archive: http://mirror.example/debian\n== security archive: http://mirror.example/debian-security' -- trixie
# unstable has no security archive.
expect deb822 0 '== archive: http://mirror.example/debian' -- sid
expect deb822 0 $'== archive: http://local/debian\n== security archive: http://local/security' \
  RELEASE_CHECK_MIRROR=http://local/debian RELEASE_CHECK_SECURITY_MIRROR=http://local/security -- bullseye

# One-line sources without a security archive: it is looked for where
# Debian's mirrors keep it, and one line says so.
apt_with one_line sources.list Debian='http://mirror.example/debian|bookworm' <<'EOF'
deb http://mirror.example/debian bookworm main
EOF
expect one_line 0 "== this machine's apt sources have no Debian security archive: using http://mirror.example/debian-security (RELEASE_CHECK_SECURITY_MIRROR names another)
== archive: http://mirror.example/debian
== security archive: http://mirror.example/debian-security" -- trixie

# No Debian archive at all.
apt_with none debian.sources Other='http://other.example/repo|bookworm' <<'EOF'
Types: deb
URIs: http://other.example/repo
Suites: bookworm
Components: main
EOF
expect none 1 "$script: this machine's apt sources have no Debian archive whose lists apt holds (apt-get update fetches them); name one with RELEASE_CHECK_MIRROR=<URI>" -- trixie

[ "$failures" -eq 0 ]
