#!/usr/bin/env bash
# fillmeter under file faults, signals and a storm of input: what the tests ctest runs
# leave out (hang_tests and the hung FUSE mount, tests/hang, are ctest's). Runs the native
# tree ctest built (check.sh comes here after building the presets):
#   1. tests/hang/faults.sh: logs and screenshots on /dev/full, in read-only and missing
#      directories, foreign headers, /proc/mounts and /proc/diskstats missing;
#   2. tests/hang/window_races.py: 50 windows ended at random moments by SIGINT, SIGTERM
#      or the window manager's close while logging every 10 ms, then an event storm;
#   3. the same storm on the Windows build under Wine (build/win64, when it is built).
# A step that cannot run here (no namespaces, no Xvfb) says why and is counted as
# skipped, never as passed. Exits non-zero when any step fails or the native tree is not
# built.
#   scripts/hardening.sh [--storm SECONDS]   storm length, default 15 (by hand: 60)
#   FILLMETER_NATIVE_BUILD                   the native tree (default build/native)
#   FILLMETER_STORM_SECONDS                  storm length; 0 leaves the storm out
#   FILLMETER_WIN64_EXE                      the Windows build (default build/win64/fillmeter.exe)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
root=$(pwd)
. "$root/scripts/lib.sh"
storm=${FILLMETER_STORM_SECONDS:-15}
while [ $# -gt 0 ]; do
  case $1 in
    --storm) storm=$2; shift 2 ;;
    *) echo "usage: scripts/hardening.sh [--storm SECONDS]" >&2; exit 2 ;;
  esac
done
build=${FILLMETER_NATIVE_BUILD:-$root/build/native}

# step NAME COMMAND...: runs it with its output indented; 77 means skipped.
step() {
  local name=$1
  shift
  echo "== $name"
  "$@" 2>&1 | sed 's/^/  /'
  local rc=${PIPESTATUS[0]}
  if [ "$rc" = 77 ]; then
    fm_skip "$name"
  else
    fm_check "$name" "$rc" "exit code $rc"
  fi
}

exe=$build/fillmeter
if [ ! -x "$exe" ]; then
  echo "$exe is missing: build the native preset first" \
    "(cmake --preset native && cmake --build --preset native)"
  fm_fail "the native build"
  fm_summary hardening
  exit 1
fi

step "file faults" bash tests/hang/faults.sh "$exe"
races=(python3 tests/hang/window_races.py --exe "$exe" --runs 50 --lanes 5 --storm "$storm")
step "signals, closes and the event storm (storm ${storm} s)" "${races[@]}"

# The same storm on the Windows build under Wine, once the win64 preset is built (check.sh
# builds it before it comes here). Under Wine the window handles some 130 clicks a second,
# fewer than xdotool sends, and what it has not read yet waits in its queue: at 100 actions
# a second (still ten times a fast hand) the resident size says whether memory is kept, not
# how far behind the window is. At that pace its resident size settles after some 12 s
# and then stays (measured to 60 s), so its storm lasts at least 30 s: the first quarter,
# where the memory is first taken, is then mostly past the settling.
win_exe=${FILLMETER_WIN64_EXE:-$root/build/win64/fillmeter.exe}
windows_storm() {
  if [ "$storm" = 0 ]; then
    echo "no storm asked for"
    return 77
  fi
  if [ ! -f "$win_exe" ] || [ ! -x "$FM_WINE" ]; then
    echo "the Windows build ($win_exe) or Wine is missing: build the win64 preset first"
    return 77
  fi
  local seconds=$((storm < 30 ? 30 : storm))
  python3 tests/hang/window_races.py --exe "$win_exe" --wine "$root/cmake/wine-run.sh" \
    --only storm --storm "$seconds" --pace 100
}
step "the event storm on the Windows build under Wine (storm $((storm < 30 ? 30 : storm)) s)" \
  windows_storm

fm_summary hardening
