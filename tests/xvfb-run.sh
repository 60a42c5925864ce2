#!/usr/bin/env bash
# Runs one test program against an X server of its own: starts Xvfb on a free display at
# depth 24 (the only depth whose colours are exact), runs the program with DISPLAY set,
# and stops the server whatever the outcome. Windows programs (*.exe) run under Wine.
#   tests/xvfb-run.sh [--depth N] program [args...]
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
depth=24
if [ "${1:-}" = "--depth" ]; then depth=$2; shift 2; fi

# Xvfb chooses a free display itself and reports its number, so parallel tests never race
# for the same one.
fifo=$(mktemp -u /tmp/xvfb-run.XXXXXX)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "1280x1024x$depth" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xpid=$!
n=$(timeout 10 head -n 1 "$fifo")
rm -f "$fifo"
if [ -z "$n" ] || ! kill -0 "$xpid" 2>/dev/null; then
  echo "xvfb-run.sh: could not start Xvfb" >&2
  kill "$xpid" 2>/dev/null
  exit 1
fi
display=":$n"
trap 'kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null' EXIT
export DISPLAY=$display

case "$1" in
  *.exe) "$here/cmake/wine-run.sh" "$@" ;;
  *) "$@" ;;
esac
