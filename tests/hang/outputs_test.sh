#!/usr/bin/env bash
# fillmeter's outputs below a mount that does not answer, and signals while the watch waits.
#   outputs_test.sh FILLMETER HANGFS
# In a private mount namespace, hangfs --lookup serves "lookup" (every walk below it hangs
# once armed) and plain hangfs serves "statfs" (its free-space query hangs). With the watch
# shortened to 0.5 s it checks that:
#   - --write, the console log, the window's log and the screenshot below "lookup" end with
#     their messages instead of waiting with the mount, and the steps left stuck in the
#     mount hold nothing but a socket, in "/";
#   - SIGINT and SIGTERM while a report waits on "statfs" end the console log with its
#     shutdown row, and the process by the signal.
# Exits 77 (skipped, with the reason) where FUSE or mount namespaces are unavailable.
set -u
exe=$(realpath "$1")
hangfs=${2:+$(realpath "$2")}
. "$(cd "$(dirname "$0")/../.." && pwd)/scripts/lib.sh"

if [ -z "${FILLMETER_IN_NAMESPACE:-}" ]; then
  why=
  if [ -z "$hangfs" ]; then
    why="hangfs was not built (needs libfuse3-dev)"
  elif ! unshare -m --propagation private true 2>/dev/null; then
    why="no private mount namespace here (needs root or CAP_SYS_ADMIN)"
  fi
  [ -z "$why" ] || { echo "hang_outputs: skipped: $why" && exit 77; }
  FILLMETER_IN_NAMESPACE=1 exec unshare -m --propagation private bash "$0" "$@"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/fillmeter-outputs.XXXXXX")
namespace=$(readlink /proc/self/ns/mnt)
daemons=()

# ours: the processes of this fillmeter and its window program in this mount namespace.
ours() {
  local e p
  for e in $(find /proc -mindepth 2 -maxdepth 2 -name exe \( -lname "$exe" -o -lname "$exe-window" \) \
    2>/dev/null); do
    p=${e%/exe}
    [ "$(readlink "$p/ns/mnt" 2>/dev/null)" = "$namespace" ] && echo "${p#/proc/}"
  done | sort -n
}

finish() {
  cd /
  fm_xvfb_stop
  # A daemon's end fails every request it holds, which ends whatever waits in one.
  for d in "${daemons[@]}"; do kill -9 "$d" 2>/dev/null; done
  wait 2>/dev/null
  for m in lookup statfs; do umount -l "$scratch/$m" 2>/dev/null; done
  rm -rf "$scratch"
}
trap finish EXIT

# serve NAME [--lookup]: a hangfs at $scratch/NAME, its requests logged in NAME.log.
serve() {
  mkdir "$scratch/$1"
  "$hangfs" ${2:-} "$scratch/$1.log" "$scratch/$1" 2>>"$scratch/hangfs.err" &
  daemons+=($!)
  for _ in $(seq 100); do
    grep -q " $scratch/$1 fuse" /proc/self/mounts && return 0
    sleep 0.05
  done
  echo "hang_outputs: skipped: the FUSE mount failed: $(cat "$scratch/hangfs.err")"
  exit 77
}

# start ARGS...: fillmeter in the background with the shortened watch; sets pid.
start() {
  env FILLMETER_WATCH_MS="${watch_ms:-500}" "$exe" "$@" >"$scratch/out" 2>"$scratch/err" &
  pid=$!
}

# finished NAME: waits up to 20 s for the run of start to end; sets rc, took, err.
finished() {
  local t0
  t0=$(date +%s.%N)
  fm_wait_gone "$pid"
  took=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
  if kill -0 "$pid" 2>/dev/null; then
    fm_fail "$1: ends while the mount hangs" "state $(awk '{print $3}' "/proc/$pid/stat")"
    # It ends only once the mount answers.
    for d in "${daemons[@]}"; do kill -9 "$d"; done
  else
    fm_pass "$1: ends while the mount hangs (in $took s)"
  fi
  wait "$pid"
  rc=$?
  err=$(cat "$scratch/err")
}

serve lookup --lookup
kill -USR2 "${daemons[0]}"
for _ in $(seq 100); do grep -q '^armed ' "$scratch/lookup.log" && break; sleep 0.02; done
below=$scratch/lookup/sub

echo "== outputs below a mount whose lookups hang"
fm_xvfb_start || true
# name, display (empty for the console), code, standard error, arguments ("@": below)
while IFS='|' read -r name display code want args; do
  if [ -n "$display" ] && [ -z "${fm_xvfb_display:-}" ]; then
    fm_skip "$name" "no Xvfb"
    continue
  fi
  if [ -n "$display" ]; then export DISPLAY=$fm_xvfb_display; else unset DISPLAY; fi
  # shellcheck disable=SC2086 # the arguments are words
  start ${args//@/$below}
  finished "$name"
  [ "$rc" = "$code" ] && [ "$err" = "${want//@/$below}" ]
  fm_check "$name: code $code and its message" $? "code $rc, took $took s: $err"
done <<'EOF'
--write||1|fillmeter: @/f.prom: no answer in 0.5 s|--metrics --type tmpfs --write @/f.prom
the console log||2|fillmeter: error: cannot open logging file @/x/log.csv|--logic run --type tmpfs --logging @/x/log.csv
the window's log|x|2|error: cannot open logging file @/w.csv: no answer in 0.5 s|--logging @/w.csv
the screenshot|x|1|error: cannot write screenshot @/s/w.png: no answer in 0.5 s|--screenshot @/s/w.png
EOF
stuck=$(ours)
[ -n "$stuck" ]
fm_check "steps are left waiting in the mount" $? "none"
for p in $stuck; do
  kinds=$(for f in /proc/"$p"/fd/*; do readlink "$f" | sed 's/:.*//'; done | xargs)
  [ "$kinds" = socket ] && [ "$(readlink /proc/"$p"/cwd)" = / ]
  fm_check "the stuck step $p holds only its socket, in /" $? "$kinds in $(readlink /proc/"$p"/cwd)"
done

unset DISPLAY

echo "== a signal while the watch waits"
serve statfs
log=$scratch/run.csv
for sig in INT TERM; do
  : >"$scratch/statfs.log"
  rm -f "$log"
  # Only the hung mount is asked: the other one is not to be let go.
  watch_ms=60000 start --logic run --logging "$log" "$scratch/statfs"
  for _ in $(seq 200); do grep -q '^statfs ' "$scratch/statfs.log" && break; sleep 0.05; done
  kill -"$sig" "$pid"
  finished "SIG$sig"
  [ "$rc" = $((128 + $(kill -l "$sig"))) ]
  fm_check "SIG$sig: the process ends by the signal" $? "code $rc: $err"
  rows=$(sed -E 's/^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z,/T,/; s/,[0-9]+/,N/g' "$log")
  [ "$rows" = "timestamp,app,event,root_total_bytes,root_used_bytes,root_free_bytes,root_used_pct
T,fillmeter,sample,N,N,N,N
T,fillmeter,shutdown,,,," ]
  fm_check "SIG$sig: the log ends with its shutdown row" $? "$(cat "$log")"
  # The held query answers, so that the next run asks the mount again: until its helper
  # has ended, since a query only just logged may not be held yet.
  for _ in $(seq 100); do
    kill -USR1 "${daemons[1]}"
    sleep 0.05
    [ "$(ours)" = "$stuck" ] && break
  done
done

fm_summary hang_outputs
