#!/usr/bin/env bash
# The console report among 300 mounts of which some never answer their free-space query:
# the whole process's wall time with 1, 3 and 10 hung FUSE mounts (tests/hang/hangfs) at
# the default watch, for a run that finds their queries fresh and for runs while they still
# hang; then one hung mount against df -h. Then 300 hung among 2,000 (the first three runs,
# their false notices, against a run without them), 120 FUSE mounts that answer in 30 ms
# each, and a run while one mount of 200 hangs against the same run without it. As root, in
# a private mount namespace:
#   bench/stuck_mounts.sh [FILLMETER [HANGFS]]
# The 300 mounts are the hung ones, read-only overlay mounts (asked under the watch, as the
# hung ones are) and tmpfs mounts (asked directly), in turns; fillmeter runs with --all, so
# every one of them is asked.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/lib.sh"
exe=$(realpath "${1:-$here/build/native/fillmeter}")
hangfs=$(realpath "${2:-$here/build/native/hangfs}")
unset DISPLAY FILLMETER_WATCH_MS

if [ -z "${FILLMETER_IN_NAMESPACE:-}" ]; then
  [ -x "$hangfs" ] || { echo "no hangfs at $hangfs (built with libfuse3-dev)" >&2; exit 1; }
  unshare -m --propagation private true 2>/dev/null ||
    { echo "needs a private mount namespace (root)" >&2; exit 1; }
  exec env FILLMETER_IN_NAMESPACE=1 unshare -m --propagation private bash "$0" "$exe" "$hangfs"
fi

scratch=$(mktemp -d /tmp/fillmeter-stuck.XXXXXX)
namespace=$(readlink /proc/self/ns/mnt)
daemons=()

# The helpers of fillmeter in this namespace that are still stuck in a query.
stuck_helpers() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/exe" 2>/dev/null)" = "$exe" ] || continue
    [ "$(readlink "$p/ns/mnt" 2>/dev/null)" = "$namespace" ] && echo "${p#/proc/}"
  done
  return 0
}

# waiting_queries: the queries those helpers hold, one per stuck mount at most.
waiting_queries() { fm_waiting_queries $(stuck_helpers); }

# Lets the daemons answer what they hold, and waits for the stuck helpers to end.
let_go() {
  local d
  for d in "${daemons[@]}"; do kill -USR1 "$d" 2>/dev/null || true; done
  for _ in $(seq 200); do
    [ -z "$(stuck_helpers)" ] && return 0
    sleep 0.02
  done
  echo "helpers still stuck: $(stuck_helpers | xargs)" >&2
}

# Ends every daemon (which ends the requests they hold) and unmounts the scratch mounts.
teardown() {
  let_go
  local d p
  for d in "${daemons[@]}"; do kill -9 "$d" 2>/dev/null || true; done
  for d in "${daemons[@]}"; do wait "$d" 2>/dev/null || true; done
  daemons=()
  for p in $(grep -o " $scratch/[^ ]*" /proc/self/mounts | sort); do umount -l "$p" 2>/dev/null || true; done
}
trap 'teardown; rm -rf "$scratch"' EXIT

# setup HUNG [TOTAL]: TOTAL mounts (300) below $scratch/m, HUNG of them hangfs, spread
# over the list.
setup() {
  local hung=$1 total=${2:-300} i d every=$((${2:-300} / $1)) n=0
  mkdir -p "$scratch/m"
  mount -t tmpfs -o size=4m tmpfs "$scratch/m"
  mkdir -p "$scratch/m/lower1" "$scratch/m/lower2"
  for i in $(seq 1 "$total"); do
    d=$scratch/m/$i
    mkdir -p "$d"
    if [ $((i % every)) = 1 ] && [ $n -lt "$hung" ]; then
      "$hangfs" "$scratch/hangfs.log" "$d" 2>/dev/null &
      daemons+=($!)
      n=$((n + 1))
    elif [ $((i % 2)) = 0 ]; then
      mount -t overlay overlay -o "lowerdir=$scratch/m/lower1:$scratch/m/lower2" "$d"
    else
      mount -t tmpfs -o size=1m tmpfs "$d"
    fi
  done
  wait_mounted "$hung"
}

# wait_mounted COUNT: until COUNT hangfs mounts are up.
wait_mounted() {
  for _ in $(seq 400); do
    [ "$(grep -c " $scratch/m/[0-9]* fuse" /proc/self/mounts)" -ge "$1" ] && return 0
    sleep 0.05
  done
  echo "hangfs mounts missing" >&2
  exit 1
}

# seconds COMMAND...: the command's wall time in seconds.
seconds() {
  local t0
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  echo "$(( $(date +%s%N) - t0 ))" | awk '{ printf "%.3f", $1 / 1e9 }'
}

# seconds_err COMMAND...: as seconds, with standard output and error kept in $scratch/out
# and $scratch/err.
seconds_err() {
  local t0
  t0=$(date +%s%N)
  "$@" >"$scratch/out" 2>"$scratch/err" || true
  echo "$(( $(date +%s%N) - t0 ))" | awk '{ printf "%.3f", $1 / 1e9 }'
}

# median VALUES...
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for hung in 1 3 10; do
  setup "$hung"
  fresh=()
  for _ in $(seq 1 5); do
    let_go
    fresh+=("$(seconds "$exe" --all)")
  done
  again=()
  for _ in $(seq 1 20); do again+=("$(seconds "$exe" --all)"); done
  notices=$("$exe" --all 2>&1 >/dev/null | grep -c 'no answer in' || true)
  printf '%2d hung among %d mounts: first run median %s s (%s .. %s), while they hang %s s; %d notices, %d helpers stuck, %d queries waiting\n' \
    "$hung" "$(grep -c " $scratch/m/" /proc/self/mounts)" "$(median "${fresh[@]}")" \
    "$(printf '%s\n' "${fresh[@]}" | sort -g | head -1)" \
    "$(printf '%s\n' "${fresh[@]}" | sort -g | tail -1)" "$(median "${again[@]}")" "$notices" \
    "$(stuck_helpers | wc -l)" "$(waiting_queries | wc -l)"
  teardown
done

echo "== one hung mount: fillmeter against df -h"
setup 1
let_go
echo "fillmeter --all, first run: $(seconds "$exe" --all) s; again while it hangs: $(seconds "$exe" --all) s"
t0=$(date +%s%N)
df -h >/dev/null 2>&1 &
df_pid=$!
sleep 10
if kill -0 "$df_pid" 2>/dev/null; then
  echo "df -h: still waiting after 10 s (state $(awk '{print $3}' /proc/"$df_pid"/stat)); ends once the mount answers"
else
  echo "df -h: $(( ($(date +%s%N) - t0) / 1000000 )) ms"
fi
let_go
for d in "${daemons[@]}"; do kill -USR1 "$d" 2>/dev/null || true; done
wait "$df_pid" || true
teardown

# false_notices: the notices of the last run's standard error that leave out a mount that
# is not one of the hung ones.
false_notices() {
  grep " left out$" "$scratch/err" | sed 's/^fillmeter: \(.*\): [^:]*, left out$/\1/' |
    grep -cvxFf <(grep -o " $scratch/m/[0-9]* fuse" /proc/self/mounts | awk '{print $1}') || true
}

echo "== 300 hung among 2,000 watched mounts"
setup 300 2000
let_go
clean=()
for _ in $(seq 1 5); do clean+=("$(seconds "$exe" --all --exclude-type fuse.hangfs)"); done
for run in 1 2 3; do
  t=$(seconds_err "$exe" --all)
  printf 'run %d: %s s, %d notices, %d false\n' "$run" "$t" \
    "$(grep -c 'no answer in' "$scratch/err" || true)" "$(false_notices)"
done
echo "a clean run (the hung ones filtered out): median $(median "${clean[@]}") s"
teardown

echo "== 120 FUSE mounts that answer in 30 ms each"
mkdir -p "$scratch/m"
for i in $(seq 1 120); do
  mkdir -p "$scratch/m/$i"
  "$hangfs" --delay 30 "$scratch/hangfs.log" "$scratch/m/$i" 2>/dev/null &
  daemons+=($!)
done
wait_mounted 120
slow=()
for _ in $(seq 1 5); do slow+=("$(seconds_err "$exe" --type fuse.hangfs)"); done
echo "median $(median "${slow[@]}") s ($(printf '%s\n' "${slow[@]}" | sort -g | xargs)), last run: $(grep -c "^$scratch/m/" "$scratch/out") shown, $(grep -c . "$scratch/err" || true) notices"
teardown

echo "== a run while one mount of 200 hangs, and the same run without it"
setup 1 200
"$exe" --all >/dev/null 2>&1 || true
with=()
without=()
for _ in $(seq 1 20); do
  with+=("$(seconds "$exe" --all)")
  without+=("$(seconds "$exe" --all --exclude-type fuse.hangfs)")
done
printf 'while it hangs: median %s s; without it: median %s s\n' "$(median "${with[@]}")" \
  "$(median "${without[@]}")"
