#!/bin/sh
# recorded_objdump.sh -p|-d <dump>: stands in for objdump on a recorded
# `objdump -p` listing: -p prints it, -d prints no code (the recorded files
# carry no instructions to look for fused multiply-adds in).
case "$1" in
  -p) exec cat "$2" ;;
  -d) exit 0 ;;
  *) echo "recorded_objdump.sh: unknown option $1" >&2; exit 2 ;;
esac
