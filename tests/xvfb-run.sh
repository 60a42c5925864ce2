#!/usr/bin/env bash
# Runs one test program against an X server of its own: starts Xvfb on a free display at
# depth 24 (the only depth whose colours are exact), runs the program with DISPLAY set,
# and stops the server whatever the outcome. Windows programs (*.exe) run under Wine.
#   tests/xvfb-run.sh [--depth N] program [args...]
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
depth=24
if [ "${1:-}" = "--depth" ]; then depth=$2; shift 2; fi

display=""
for n in $(seq 100 400); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    Xvfb ":$n" -screen 0 "1280x1024x$depth" -nolisten tcp >/dev/null 2>&1 &
    xpid=$!
    for _ in $(seq 1 100); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$xpid" 2>/dev/null || break
      sleep 0.05
    done
    if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xpid" 2>/dev/null; then
      display=":$n"
      break
    fi
  fi
done
if [ -z "$display" ]; then
  echo "xvfb-run.sh: could not start Xvfb" >&2
  exit 1
fi
trap 'kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null' EXIT
export DISPLAY=$display

case "$1" in
  *.exe) "$here/cmake/wine-run.sh" "$@" ;;
  *) "$@" ;;
esac
