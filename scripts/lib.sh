# Shell helpers shared by the scripts and the shell tests; sourced, never run:
#   . "$root/scripts/lib.sh"

# Wine's programs, named here for every shell script (tests/xserver.py reads these lines).
FM_WINE=/usr/lib/wine/wine64
FM_WINESERVER=/usr/lib/wine/wineserver

# Pass, fail and skip counts of a script's cases, and the summary line they end with.
fm_passed=0
fm_failed=0
fm_skipped=0

# fm_pass NAME: counts a case as passed and prints it.
fm_pass() {
  fm_passed=$((fm_passed + 1))
  echo "  ok   $1"
}

# fm_fail NAME [DETAIL]: counts a case as failed and prints it with what went wrong.
fm_fail() {
  fm_failed=$((fm_failed + 1))
  echo "  FAIL $1${2:+: $2}"
}

# fm_skip NAME [REASON]: counts a case that cannot run here; never counted as passed.
fm_skip() {
  fm_skipped=$((fm_skipped + 1))
  echo "  skip $1${2:+: $2}"
}

# fm_check NAME STATUS [DETAIL]: passed when STATUS is 0, failed otherwise.
fm_check() {
  if [ "$2" = 0 ]; then fm_pass "$1"; else fm_fail "$1" "${3:-}"; fi
}

# fm_run NAME COMMAND...: passed when the command succeeds.
fm_run() {
  local name=$1
  shift
  if "$@"; then fm_pass "$name"; else fm_fail "$name"; fi
}

# fm_summary LABEL: prints "LABEL: N passed, M failed" (and the skipped, when there are
# any); returns 0 when nothing failed.
fm_summary() {
  local line="$1: $fm_passed passed, $fm_failed failed"
  [ "$fm_skipped" = 0 ] || line+=", $fm_skipped skipped"
  echo "$line"
  [ "$fm_failed" = 0 ]
}

# fm_xvfb_start [DEPTH [SIZE]]: an Xvfb (default 1280x1024 at depth 24) on a display it
# chooses itself and reports, so that parallel runs never race for one. Sets
# fm_xvfb_pid and fm_xvfb_display (":N"); returns 1 when the server did not start.
fm_xvfb_start() {
  local depth=${1:-24} size=${2:-1280x1024} fifo n
  fm_xvfb_pid=
  fm_xvfb_display=
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/fillmeter-xvfb.XXXXXX")
  mkfifo "$fifo" || return 1
  Xvfb -displayfd 3 -screen 0 "${size}x$depth" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  fm_xvfb_pid=$!
  n=$(timeout 10 head -n 1 "$fifo")
  rm -f "$fifo"
  if [ -z "$n" ] || ! kill -0 "$fm_xvfb_pid" 2>/dev/null; then
    fm_xvfb_stop
    return 1
  fi
  fm_xvfb_display=:$n
}

# fm_xvfb_stop: stops the server fm_xvfb_start started, if it still runs.
fm_xvfb_stop() {
  if [ -n "${fm_xvfb_pid:-}" ]; then
    kill "$fm_xvfb_pid" 2>/dev/null
    wait "$fm_xvfb_pid" 2>/dev/null
    fm_xvfb_pid=
  fi
  return 0
}

# fm_waiting_queries PID...: the threads of these processes that wait inside a statfs
# system call (137 on x86-64), one line each: the queries a stuck watch helper holds.
fm_waiting_queries() {
  local p t nr
  for p in "$@"; do
    for t in /proc/"$p"/task/*; do
      read -r nr _ <"$t/syscall" 2>/dev/null || continue
      [ "$nr" = 137 ] && echo "${t#/proc/}"
    done
  done
  return 0
}

# fm_wait_gone PID: waits up to 20 s for the process to end, looking every 20 ms; false
# when it is still there.
fm_wait_gone() {
  local _
  for _ in $(seq 1000); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.02
  done
  ! kill -0 "$1" 2>/dev/null
}
