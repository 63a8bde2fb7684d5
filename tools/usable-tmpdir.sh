# Sourced by the project's scripts. mkoctfile, Octave's pkg and tempname,
# and mktemp write under $TMPDIR and stop where it names no folder this user
# can write in (the compilers and Python pass over such a TMPDIR by
# themselves): /tmp then serves, and one line says so.
if [ -n "${TMPDIR:-}" ] && ! { [ -d "$TMPDIR" ] && [ -w "$TMPDIR" ] && [ -x "$TMPDIR" ]; }; then
  echo "TMPDIR=$TMPDIR is no folder this user can write in: /tmp serves instead" >&2
  export TMPDIR=/tmp
fi
