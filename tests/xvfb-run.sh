#!/usr/bin/env bash
# Runs one test program against an X server of its own: starts Xvfb on a free display at
# depth 24 (the only depth whose colours are exact), runs the program with DISPLAY set,
# and stops the server whatever the outcome. Windows programs (*.exe) run under Wine.
#   tests/xvfb-run.sh [--depth N] program [args...]
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/lib.sh"
depth=24
if [ "${1:-}" = "--depth" ]; then depth=$2; shift 2; fi

if ! fm_xvfb_start "$depth"; then
  echo "xvfb-run.sh: could not start Xvfb" >&2
  exit 1
fi
trap fm_xvfb_stop EXIT
export DISPLAY=$fm_xvfb_display

case "$1" in
  *.exe) "$here/cmake/wine-run.sh" "$@" ;;
  *) "$@" ;;
esac
