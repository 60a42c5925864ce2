#!/usr/bin/env bash
# Checks that XFlush and XSync put every frame on the X screen: runs xwin32_flush_frames
# under Wine with the native build's xwin32_screen_probe reading the screen after each.
#   tests/xwin32/flush.sh NATIVE_PROBE_PROGRAM FLUSH_FRAMES_EXE
# Exits 77 (skipped) when the native program has not been built.
set -u
here=$(cd "$(dirname "$0")/../.." && pwd)
probe=$1
frames_exe=$2
if [ ! -x "$probe" ]; then
  echo "flush: skipped: no native screen probe at $probe" >&2
  echo "flush: build the native preset first, or set FILLMETER_NATIVE_BUILD" >&2
  exit 77
fi
coproc FRAMES { "$here/cmake/wine-run.sh" "$frames_exe" 12; }
# shellcheck disable=SC2153 # coproc sets FRAMES_PID
frames_pid=$FRAMES_PID
"$probe" <&"${FRAMES[0]}" >&"${FRAMES[1]}"
probe_rc=$?
wait "$frames_pid"
frames_rc=$?
[ "$probe_rc" -eq 0 ] && [ "$frames_rc" -eq 0 ]
