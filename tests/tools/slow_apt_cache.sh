#!/bin/sh
# Stands in for apt-cache as a slow one behaves: the real answer, a line at a
# time with a pause after each, so a reader that stops early is gone when the
# next line comes, and this writer dies of SIGPIPE as apt-cache would (or
# fails, where SIGPIPE is ignored).
answer=$("$REAL_APT_CACHE" "$@")
status=$?
if [ -n "$answer" ]; then
  while IFS= read -r line; do
    printf '%s\n' "$line" || exit 1
    sleep 0.1
  done <<EOF_ANSWER
$answer
EOF_ANSWER
fi
exit "$status"
