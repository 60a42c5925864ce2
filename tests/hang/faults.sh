#!/usr/bin/env bash
# fillmeter end to end against files it cannot write or read: a log or screenshot on
# /dev/full, on a full disk, in a read-only or missing directory, a log path that is a directory, an
# existing log with another header, and /proc/mounts or /proc/diskstats missing or
# unreadable. Each case checks the exit code, the message, and that no existing file was
# changed. Runs in a private mount namespace of its own: the read-only directory is a
# tmpfs mounted read-only (root ignores permission bits), and /proc is hidden behind an
# empty tmpfs for single commands only.
#   faults.sh FILLMETER
# Exits 77 (skipped, with the reason) where mount namespaces are unavailable; the window
# cases are skipped, saying so, without Xvfb.
set -u
exe=$(realpath "$1")
. "$(cd "$(dirname "$0")/../.." && pwd)/scripts/lib.sh"

if [ -z "${FILLMETER_IN_NAMESPACE:-}" ]; then
  if ! unshare -m --propagation private true 2>/dev/null; then
    echo "faults: skipped: no private mount namespace here (needs root or CAP_SYS_ADMIN)"
    exit 77
  fi
  exec env FILLMETER_IN_NAMESPACE=1 unshare -m --propagation private bash "$0" "$@"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/fillmeter-faults.XXXXXX")
cleanup() {
  fm_xvfb_stop
  umount "$scratch/ro" "$scratch/full" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
cd "$scratch" || exit 1

ok() { [ "$@" ] && echo 0 || echo 1; }  # ok TEST-EXPRESSION: 0 when it holds
CONSOLE_HEADER="timestamp,app,event,root_total_bytes,root_used_bytes,root_free_bytes,root_used_pct"
WINDOW_HEADER="timestamp,app,event,disk_read_sectors,disk_write_sectors"

# run ARGS...: fillmeter on the console (no DISPLAY); sets rc, out, err.
run() {
  env -u DISPLAY timeout 30 "$exe" "$@" >out.txt 2>err.txt
  rc=$?
  out=$(cat out.txt)
  err=$(cat err.txt)
}

# without_proc ARGS...: as run, with /proc hidden behind an empty tmpfs, or with
# PROC_MOUNTS_DIR set, with /proc/mounts a directory.
without_proc() {
  env -u DISPLAY timeout 30 unshare -m --propagation private sh -c '
    mount -t tmpfs none /proc || exit 99
    [ -n "${PROC_MOUNTS_DIR:-}" ] && mkdir /proc/mounts
    exec "$@"' sh "$exe" "$@" >out.txt 2>err.txt
  rc=$?
  out=$(cat out.txt)
  err=$(cat err.txt)
}

# A small tmpfs with one good log of each kind in it, then made read-only.
mkdir -p ro
mount -t tmpfs -o size=1m none ro || { echo "faults: cannot mount a tmpfs"; exit 1; }
echo "$CONSOLE_HEADER" >ro/console.csv
echo "$WINDOW_HEADER" >ro/window.csv
mount -o remount,ro ro
(: >ro/probe) 2>/dev/null && fm_check "the read-only directory refuses writes" 1
mkdir -p adir
printf 'a,b,c\n1,2,3\n' >other.csv
printf 'a,b,c\n1,2,3\n' >other-window.csv
sum() { sha256sum "$@" | awk '{print $1}'; }
ro_console=$(sum ro/console.csv)
ro_window=$(sum ro/window.csv)
other=$(sum other.csv)

echo "== the console runner's log (--logic run --logging)"
run --logic run --logging /dev/full
fm_check "/dev/full: refused with code 2" "$(ok "$rc" = 2)" "rc $rc"
fm_check "/dev/full: the message names it" "$(ok "$(echo "$err" | grep -c '^fillmeter: error: .*/dev/full')" -ge 1)" "$err"
fm_check "/dev/full: no report" "$(ok -z "$out")" "$out"

run --logic run --logging ro/new.csv
fm_check "read-only directory: code 2, cannot open" \
  "$(ok "$rc" = 2 -a "$err" = "fillmeter: error: cannot open logging file ro/new.csv")" "rc $rc: $err"
run --logic run --logging ro/console.csv
fm_check "read-only existing log: code 2, file unchanged" \
  "$(ok "$rc" = 2 -a "$(sum ro/console.csv)" = "$ro_console")" "rc $rc: $err"

run --logic run --logging missing/deeper/log.csv --width 10
rows=$(cut -d, -f3 missing/deeper/log.csv 2>/dev/null | tr '\n' ' ')
fm_check "missing directory: created, header, sample and shutdown" \
  "$(ok "$rc" = 0 -a "$(head -1 missing/deeper/log.csv 2>/dev/null)" = "$CONSOLE_HEADER" -a "$rows" = "event sample shutdown ")" "rc $rc, events: $rows"

run --logic run --logging adir
fm_check "a directory as the log: code 2" "$(ok "$rc" = 2 -a -n "$err")" "rc $rc: $err"
fm_check "a directory as the log: still a directory, empty" "$(ok -d adir -a -z "$(ls -A adir)")"

run --logic run --logging other.csv
fm_check "another header: code 2, different-header message, file unchanged" \
  "$(ok "$rc" = 2 -a "$(sum other.csv)" = "$other" -a "$(echo "$err" | grep -c 'exists with different header')" = 1)" "rc $rc: $err"

# A full disk: the log file can be created, but not one byte reaches it.
mkdir -p full
mount -t tmpfs -o size=8k none full && dd if=/dev/zero of=full/fill bs=1k count=64 2>/dev/null
run --logic run --logging full/log.csv --width 10
fm_check "full disk: the console log whose header cannot be written is refused with code 2" \
  "$(ok "$rc" = 2 -a "$err" = "fillmeter: error: cannot open logging file full/log.csv")" \
  "rc $rc, $(stat -c %s full/log.csv 2>/dev/null) bytes, stderr '$err'"
rm -f full/log.csv

echo "== the mount list"
without_proc --width 10
if [ "$rc" = 99 ]; then
  fm_check "/proc can be hidden for one command" 1
else
  fm_check "/proc/mounts missing: code 1 and the system's message" \
    "$(ok "$rc" = 1 -a "$err" = "/proc/mounts: No such file or directory")" "rc $rc: $err"
  without_proc --selftest
  fm_check "/proc/mounts missing: the self test fails" \
    "$(ok "$rc" = 1 -a "$out" = "FAIL: cannot read /proc/mounts")" "rc $rc: $out"
  PROC_MOUNTS_DIR=1 without_proc --width 10
  fm_check "/proc/mounts unreadable: code 1 and the system's message" \
    "$(ok "$rc" = 1 -a "$err" = "/proc/mounts: Is a directory")" "rc $rc: $err $out"
fi

echo "== the window's log and screenshot"
if ! command -v Xvfb >/dev/null; then
  echo "  skipped: Xvfb is missing"
elif ! fm_xvfb_start 24 1024x768; then
  fm_fail "Xvfb starts"
else
  export DISPLAY=$fm_xvfb_display

  # window ARGS...: the window front end; sets rc and err. It must end by itself.
  window() {
    timeout 30 "$exe" "$@" >out.txt 2>err.txt
    rc=$?
    err=$(cat err.txt)
  }
  window --logging /dev/full
  fm_check "log on /dev/full: code 2, the window never shown" \
    "$(ok "$rc" = 2 -a "$(echo "$err" | grep -c '^error: .*/dev/full')" -ge 1)" "rc $rc: $err"
  window --logging ro/new.csv
  fm_check "log in a read-only directory: code 2, the system's message" \
    "$(ok "$rc" = 2 -a "$err" = "error: cannot open logging file ro/new.csv: Read-only file system")" "rc $rc: $err"
  window --logging ro/window.csv
  fm_check "existing log in a read-only directory: code 2, unchanged" \
    "$(ok "$rc" = 2 -a "$(sum ro/window.csv)" = "$ro_window")" "rc $rc: $err"
  window --logging adir
  fm_check "a directory as the log: code 2" "$(ok "$rc" = 2 -a -n "$err")" "rc $rc: $err"
  window --logging other-window.csv
  fm_check "another header: code 2, unchanged" \
    "$(ok "$rc" = 2 -a "$(sum other-window.csv)" = "$other")" "rc $rc: $err"

  window --screenshot /dev/full
  fm_check "screenshot on /dev/full: code 1, the message" \
    "$(ok "$rc" = 1 -a "$err" = "error: cannot write screenshot /dev/full")" "rc $rc: $err"
  window --screenshot ro/shot.png --logging shot-log.csv
  last=$(tail -1 shot-log.csv 2>/dev/null | cut -d, -f3)
  fm_check "screenshot in a read-only directory: code 1, the log ends with shutdown" \
    "$(ok "$rc" = 1 -a ! -e ro/shot.png -a "$last" = shutdown)" "rc $rc, last row $last: $err"
  timeout 30 "$exe" --logging full/window.csv --interval 0.1 --screenshot shot-full.png \
    >out.txt 2>err.txt
  rc=$?
  err=$(cat err.txt)
  fm_check "full disk: the window's log whose header cannot be written is refused with code 2" \
    "$(ok "$rc" = 2 -a "$(echo "$err" | grep -c 'cannot open logging file full/window.csv')" = 1)" \
    "rc $rc, $(stat -c %s full/window.csv 2>/dev/null) bytes: $err"
  window --screenshot full/shot.png
  fm_check "screenshot on a full disk: code 1, the message, no file" \
    "$(ok "$rc" = 1 -a "$err" = "error: cannot write screenshot full/shot.png" -a ! -e full/shot.png)" "rc $rc: $err"
  window --screenshot missing/shots/shot.png
  fm_check "screenshot in a missing directory: created, code 0" \
    "$(ok "$rc" = 0 -a -s missing/shots/shot.png)" "rc $rc: $err"

  # /proc/diskstats missing: every sample carries 0 and 0. The window is ended by SIGTERM.
  timeout 30 unshare -m --propagation private sh -c '
    mount -t tmpfs none /proc || exit 99
    exec "$@"' sh "$exe" --logging nostats.csv --interval 0.2 >out.txt 2>err.txt &
  pid=$!
  sleep 1.5
  # The namespace's shell has become fillmeter itself (exec); timeout is its parent.
  kill -TERM "$(cat /proc/"$pid"/task/*/children 2>/dev/null | awk '{print $1}')" 2>/dev/null
  wait "$pid"
  rc=$?
  values=$(awk -F, 'NR > 1 && $3 == "sample" {print $4 "," $5}' nostats.csv | sort -u | tr '\n' ' ')
  fm_check "/proc/diskstats missing: samples are 0,0, code 0 after SIGTERM" \
    "$(ok "$rc" = 0 -a "$values" = "0,0 " -a "$(tail -1 nostats.csv | cut -d, -f3)" = shutdown)" \
    "rc $rc, values '$values'"
fi

fm_summary faults
