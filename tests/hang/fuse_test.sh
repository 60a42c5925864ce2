#!/usr/bin/env bash
# fillmeter against mounts that never answer.
#   fuse_test.sh FILLMETER HANG_TESTS HANGFS
# Mounts hangfs (a FUSE file system that holds its statfs requests, and with --lookup its
# lookups, until it is told to let them go) inside a private mount namespace, so that no
# other process on the machine ever sees it, then checks that:
#   - the console report ends one watch (2 s by default) later, with the other mounts and
#     without the hung one; the helper left stuck holds nothing but its sockets and works
#     in "/", so the directory fillmeter was started in can be unmounted;
#   - later runs while the mount hangs neither ask it again nor wait: three runs against
#     two hung mounts leave two stuck helpers;
#   - ten hung mounts among 300 cost one watch between them;
#   - 150 hung mounts before 100 that answer leave out the 150 and no other; 100 mounts that
#     answer in 30 ms each are all reported within one watch; mounts that answer in 0.5 and
#     1.9 s, named on the command line, are reported in every run, each asked once a run, so
#     that a run waits for the slower once; a new mount at the path of a hung one that was
#     lazily unmounted is asked; a mount whose statfs fails with EIO is named in the
#     report, the JSON and the metrics, asked once a run;
#   - where no process may be started, the watched mounts are not asked and say why;
#   - a report to a closed standard output fails with the write error;
#   - a mount below one whose lookups hang is left out after the watch; a tmpfs that a hung
#     mount stacked on it later hides does not hold up a long list's report;
#   - the real query in hang_tests (HungMount.*), each case in a process of its own.
# Every case but the first shortens the watch with FILLMETER_WATCH_MS. Between cases the
# held requests are let go, and the helpers stuck in them end.
# Exits 77 (skipped, with the reason) where FUSE or mount namespaces are unavailable.
set -u
exe=$(realpath "$1")
. "$(cd "$(dirname "$0")/../.." && pwd)/scripts/lib.sh"
tests=$(realpath "$2")
hangfs=${3:+$(realpath "$3")}

skip() {
  echo "hang_fuse: skipped: $*"
  exit 77
}

if [ -z "${FILLMETER_IN_NAMESPACE:-}" ]; then
  [ -n "$hangfs" ] && [ -x "$hangfs" ] || skip "hangfs was not built (needs libfuse3-dev)"
  [ -c /dev/fuse ] || skip "/dev/fuse is missing"
  command -v unshare >/dev/null || skip "unshare is missing"
  unshare -m --propagation private true 2>/dev/null ||
    skip "no private mount namespace here (needs root or CAP_SYS_ADMIN)"
  exec env FILLMETER_IN_NAMESPACE=1 unshare -m --propagation private bash "$0" "$@"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/fillmeter-hang.XXXXXX")
# Other users may pass through it, to the copy of fillmeter run as nobody.
chmod 711 "$scratch"
namespace=$(readlink /proc/self/ns/mnt)
mnt=$scratch/hung
mnt2=$scratch/hung2
log=$scratch/statfs.log
log2=$scratch/statfs2.log
daemons=()
runs=()

# waiting_queries: the queries those helpers hold, one per stuck mount at most.
waiting_queries() { fm_waiting_queries $(stuck_helpers); }

# stuck_helpers: the helpers of fillmeter and of hang_tests in this mount namespace that
# are still there, stuck in a query on behalf of a run that has ended.
stuck_helpers() {
  local p e
  for p in /proc/[0-9]*; do
    e=$(readlink "$p/exe" 2>/dev/null) || continue
    [ "$e" = "$exe" ] || [ "$e" = "$tests" ] || continue
    [ "$(readlink "$p/ns/mnt" 2>/dev/null)" = "$namespace" ] && echo "${p#/proc/}"
  done
}

# let_go: every daemon lets go of the requests it holds; waits until the helpers stuck in
# them have ended, so that the next case starts with nothing stuck.
let_go() {
  local d
  for d in "${daemons[@]}"; do kill -USR1 "$d" 2>/dev/null; done
  for _ in $(seq 200); do
    [ -z "$(stuck_helpers)" ] && return 0
    sleep 0.05
  done
  fm_check "the stuck helpers end once their requests are let go" 1 "$(stuck_helpers | tr '\n' ' ')"
}

cleanup() {
  local p
  cd /
  let_go 2>/dev/null
  # Killing a daemon ends its connection, which ends every request still held in it.
  for p in "${runs[@]}" "${daemons[@]}"; do kill -9 "$p" 2>/dev/null; done
  for p in "${runs[@]}" "${daemons[@]}"; do wait "$p" 2>/dev/null; done
  for p in $(stuck_helpers); do kill -9 "$p" 2>/dev/null; done
  # Parents first: a lazy unmount takes the mounts below along, and a walk through a FUSE
  # mount whose daemon is gone fails.
  for p in $(grep -o " $scratch/[^ ]*" /proc/self/mounts | sort); do umount -l "$p" 2>/dev/null; done
  rm -rf "$scratch"
}
trap cleanup EXIT

# mount_hangfs MOUNTPOINT LOG [OPTION...]: a hangfs daemon serving MOUNTPOINT, or the test
# is skipped.
mount_hangfs() {
  mkdir -p "$1"
  : >"$2"
  "$hangfs" "${@:3}" "$2" "$1" 2>"$scratch/hangfs.err" &
  daemons+=($!)
  for _ in $(seq 100); do
    grep -q " $1 fuse" /proc/self/mounts && break
    kill -0 "${daemons[-1]}" 2>/dev/null || break
    sleep 0.05
  done
  grep -q " $1 fuse" /proc/self/mounts ||
    skip "the FUSE mount failed: $(tr '\n' ' ' <"$scratch/hangfs.err")"
}

requests() { grep -c '^statfs ' "$1"; }

# run_report NAME [VAR=VALUE...] -- ARGS...: fillmeter on the console with the environment
# given; it must be gone within 20 s. Sets rc, took (seconds), out and err.
run_report() {
  local name=$1 pid t0
  shift
  local vars=()
  while [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  t0=$(date +%s.%N)
  env -u DISPLAY "${vars[@]}" "$exe" "$@" >"$scratch/out" 2>"$scratch/err" &
  pid=$!
  runs+=($pid)
  fm_wait_gone "$pid"
  took=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }')
  if kill -0 "$pid" 2>/dev/null; then
    fm_check "$name: ends" 1 "still there after 20 s (state $(awk '{print $3}' /proc/"$pid"/stat))"
    # A process stuck in a held request ends only once the request is let go.
    kill -9 "$pid"
    let_go
  fi
  wait "$pid"
  rc=$?
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
}

# within NAME LOW HIGH: the last run took at least LOW and less than HIGH seconds.
within() {
  awk -v t="$took" -v lo="$2" -v hi="$3" 'BEGIN { exit !(t >= lo && t < hi) }'
  fm_check "$1: took $took s (from $2 to $3 s)" $?
}

# has_lines NAME EXPECTED: standard error of the last run is exactly these lines.
has_lines() {
  [ "$err" = "$2" ]
  fm_check "$1" $? "$err"
}

mount_hangfs "$mnt" "$log"

echo "== one hung FUSE mount at $mnt, the default watch"
mkdir -p "$scratch/cwd"
mount -t tmpfs -o size=1m tmpfs "$scratch/cwd"
cd "$scratch/cwd" || exit 1
run_report "report" -- --width 20
cd "$scratch" || exit 1
fm_check "report: ends with code 0" "$rc" "$err"
within "report: one watch" 1.9 3
fm_check "report: the hung mount was asked once" "$([ "$(requests "$log")" = 1 ] && echo 0 || echo 1)"
echo "$out" | grep -q '^MOUNT  *FS  *USED%'
fm_check "report: the report has its header" $?
! echo "$out" | grep -q "^$mnt "
fm_check "report: the hung mount has no row" $?
has_lines "report: one line names the hung mount" "fillmeter: $mnt: no answer in 2 s, left out"
helpers=$(stuck_helpers)
fm_check "one helper is left in the hung query" "$([ "$(echo "$helpers" | wc -w)" = 1 ] && echo 0 || echo 1)" "$helpers"
for h in $helpers; do
  kinds=$(for f in /proc/"$h"/fd/*; do readlink "$f" | sed 's/:.*//'; done | sort | uniq -c | xargs)
  [ "$kinds" = "2 socket" ]
  fm_check "the stuck helper holds only its two sockets" $? "$kinds"
  [ "$(readlink /proc/"$h"/cwd)" = / ]
  fm_check "the stuck helper works in /" $? "$(readlink /proc/"$h"/cwd)"
done
umount "$scratch/cwd"
fm_check "the directory fillmeter was started in can be unmounted" $?

echo "== again while the mount hangs: no wait, not asked again"
run_report "again" -- --width 20
fm_check "again: ends with code 0" "$rc" "$err"
within "again: no wait" 0 1
has_lines "again: the same line" "fillmeter: $mnt: no answer in 2 s, left out"
run_report "again --all --sort name" -- --all --sort name
# With the pseudo file systems in, there are always others to report beside the hung one.
rows=$(echo "$out" | grep -vc "^MOUNT \|^$mnt ")
[ "$rc" = 0 ] && [ "$rows" -gt 0 ]
fm_check "again --all: the other mounts are reported" $? "rc $rc: $out"
run_report "again --logic run" -- --logic run --width 12
fm_check "again --logic run: ends with code 0" "$rc" "$err"
has_lines "again --logic run: the same line" "fillmeter: $mnt: no answer in 2 s, left out"
run_report "a path on the hung mount" -- / "$mnt"
fm_check "a path on the hung mount: ends with code 0" "$rc" "$err"
[ "$(echo "$out" | cut -d' ' -f1 | tail -n +2)" = "/" ]
fm_check "a path on the hung mount: the other path's file system is reported" $? "$out"
has_lines "a path on the hung mount: one line names it" \
  "fillmeter: $mnt: no answer in 2 s, left out"
fm_check "none of them asked the hung mount again" "$([ "$(requests "$log")" = 1 ] && echo 0 || echo 1)"
let_go

echo "== three runs against two hung mounts"
mount_hangfs "$mnt2" "$log2"
watch=FILLMETER_WATCH_MS=500
both="fillmeter: $mnt: no answer in 0.5 s, left out
fillmeter: $mnt2: no answer in 0.5 s, left out"
asked_before=$(requests "$log")
for run in 1 2 3; do
  run_report "run $run" "$watch" --
  fm_check "run $run: ends with code 0" "$rc" "$err"
  if [ "$run" = 1 ]; then within "run 1: one watch" 0.45 1.2; else within "run $run: no wait" 0 0.4; fi
  has_lines "run $run: both hung mounts named" "$both"
done
helpers=$(stuck_helpers)
queries=$(waiting_queries)
fm_check "two queries are left waiting, one in each hung mount" \
  "$([ "$(echo "$queries" | wc -w)" = 2 ] && echo 0 || echo 1)" "$(echo $queries)"
for h in $helpers; do
  state=$(awk '{print $3}' /proc/"$h"/stat)
  case $state in S | D) fm_pass "helper $h waits (state $state)" ;; *) fm_fail "helper $h waits" "state $state" ;; esac
done
asked=$(($(requests "$log") - asked_before))$(requests "$log2")
fm_check "each hung mount was asked once" "$([ "$asked" = 11 ] && echo 0 || echo 1)" "$asked"

echo "== a closed standard output"
t0=$(date +%s.%N)
env -u DISPLAY "$watch" timeout 20 "$exe" >&- 2>"$scratch/err"
rc=$?
err=$(cat "$scratch/err")
fm_check "closed standard output: code 1" "$([ "$rc" = 1 ] && echo 0 || echo 1)" "rc $rc"
echo "$err" | grep -qx "fillmeter: write error: Bad file descriptor"
fm_check "closed standard output: the write error" $? "$err"
let_go

echo "== no process may be started"
mkdir -p "$scratch/bin"
cp "$exe" "$scratch/bin/fillmeter"
chmod 755 "$scratch/bin" "$scratch/bin/fillmeter"
t0=$(date +%s.%N)
# Root may start processes past the limit: the run is nobody's. Under AddressSanitizer the
# leak check, which needs a task of its own at exit, is off for it.
timeout 20 setpriv --reuid=nobody --regid=nogroup --clear-groups prlimit --nproc=1 -- \
  env -u DISPLAY "$watch" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$scratch/bin/fillmeter" >"$scratch/out" 2>"$scratch/err"
rc=$?
took=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }')
err=$(cat "$scratch/err")
fm_check "no process: ends with code 0" "$rc" "$err"
within "no process: no wait" 0 0.4
# Any other watched mount of the machine is not asked either.
for m in "$mnt" "$mnt2"; do
  echo "$err" | grep -qx "fillmeter: $m: not asked (Resource temporarily unavailable), left out"
  fm_check "no process: $m is not asked, and says why" $? "$err"
done
! echo "$err" | grep -v ": not asked (Resource temporarily unavailable), left out$"
fm_check "no process: no other line" $? "$err"
asked=$(($(requests "$log") - asked_before))$(requests "$log2")
fm_check "no process: the hung mounts were not asked" "$([ "$asked" = 11 ] && echo 0 || echo 1)" "$asked"

echo "== ten hung mounts among 300"
mkdir -p "$scratch/many"
mount -t tmpfs -o size=4m tmpfs "$scratch/many"
mkdir -p "$scratch/many/lower1" "$scratch/many/lower2"
hung=("$mnt" "$mnt2")
overlays=0
for i in $(seq 1 298); do
  d=$scratch/many/m$i
  if [ $((i % 37)) = 5 ] && [ ${#hung[@]} -lt 10 ]; then
    mount_hangfs "$d" "$scratch/many.log"
    hung+=("$d")
  elif [ $((i % 2)) = 0 ]; then
    mkdir -p "$d"
    mount -t overlay overlay -o "lowerdir=$scratch/many/lower1:$scratch/many/lower2" "$d"
    overlays=$((overlays + 1))
  else
    mkdir -p "$d"
    mount -t tmpfs -o size=1m tmpfs "$d"
  fi
done
want=$(for m in "${hung[@]}"; do echo "fillmeter: $m: no answer in 0.5 s, left out"; done)
let_go
run_report "300 mounts" "$watch" -- --type overlay,fuse.hangfs
fm_check "300 mounts: ends with code 0" "$rc" "$err"
within "300 mounts: one watch for ${#hung[@]} hung mounts" 0.45 1.0
has_lines "300 mounts: one line for each hung mount" "$want"
rows=$(echo "$out" | grep -c "^$scratch/many/m[0-9]* *overlay ")
fm_check "300 mounts: the $overlays overlay mounts are reported" \
  "$([ "$rows" = "$overlays" ] && echo 0 || echo 1)" "$rows rows"
let_go

echo "== a mount below one whose lookups hang"
mnt3=$scratch/lookup
mount_hangfs "$mnt3" "$scratch/lookup.log" --lookup
mount -t tmpfs -o size=1m tmpfs "$mnt3/sub"
kill -USR2 "${daemons[-1]}"
for _ in $(seq 100); do grep -q '^armed ' "$scratch/lookup.log" && break; sleep 0.02; done
run_report "below a hung lookup" "$watch" -- --all --type tmpfs
fm_check "below a hung lookup: ends with code 0" "$rc" "$err"
within "below a hung lookup: one watch" 0.45 1.2
echo "$err" | grep -qx "fillmeter: $mnt3/sub: no answer in 0.5 s, left out"
fm_check "below a hung lookup: the mount below is named" $? "$err"
let_go

echo "== a tmpfs hidden by a hung mount stacked on it later, in a long list"
# A long list has its direct mounts asked while it is still being read: the tmpfs is asked
# then, as the list has told so far, and only the hung mount listed later says otherwise.
hidden=$scratch/many/m1
mount_hangfs "$hidden" "$scratch/hidden.log"
for i in $(seq 400); do
  mkdir -p "$scratch/many/x$i"
  mount -t tmpfs -o size=1m tmpfs "$scratch/many/x$i"
done
run_report "hidden by a hung mount" "$watch" -- --all --type tmpfs,fuse.hangfs
fm_check "hidden by a hung mount: ends with code 0" "$rc" "$err"
within "hidden by a hung mount: one watch" 0.45 1.2
echo "$err" | grep -qx "fillmeter: $hidden: no answer in 0.5 s, left out"
fm_check "hidden by a hung mount: the mount on top is named" $? "$err"
! echo "$out" | grep -q "^$hidden "
fm_check "hidden by a hung mount: the tmpfs it hides has no row" $? "$out"
echo "  (the hung mount was asked $(requests "$scratch/hidden.log") times)"
let_go

# mount_group DIR COUNT [OPTION...]: COUNT hangfs daemons serving DIR/1 .. DIR/COUNT, all
# logging to DIR.log, started together; waits until all are mounted, or skips.
mount_group() {
  local dir=$1 count=$2 i
  shift 2
  mkdir -p "$dir"
  for i in $(seq "$count"); do
    mkdir -p "$dir/$i"
    "$hangfs" "$@" "$dir.log" "$dir/$i" 2>>"$scratch/hangfs.err" &
    daemons+=($!)
  done
  for _ in $(seq 400); do
    [ "$(grep -c " $dir/[0-9]* fuse" /proc/self/mounts)" = "$count" ] && return 0
    sleep 0.05
  done
  skip "the FUSE mounts of $dir failed: $(tail -3 "$scratch/hangfs.err" | tr '\n' ' ')"
}

# The mounts so far are left behind, so that each case below sees its own.
let_go
umount -l "$scratch/many"

echo "== 150 hung mounts, then 100 that answer"
mount_group "$scratch/s" 150
mount_group "$scratch/d" 100 --delay 30
run_report "150 hung, 100 answer" FILLMETER_WATCH_MS=1000 -- --type fuse.hangfs
fm_check "150 hung, 100 answer: ends with code 0" "$rc" "$err"
within "150 hung, 100 answer: one watch" 0.95 1.6
notices=$(echo "$err" | grep -c "^fillmeter: $scratch/s/[0-9]*: no answer in 1 s, left out$")
fm_check "150 hung, 100 answer: a notice for each hung mount" \
  "$([ "$notices" = 150 ] && echo 0 || echo 1)" "$notices notices"
! echo "$err" | grep -q "$scratch/d/"
fm_check "150 hung, 100 answer: none for a mount that answers" $? "$err"
rows=$(echo "$out" | grep -c "^$scratch/d/[0-9]* ")
fm_check "150 hung, 100 answer: the 100 are reported" "$([ "$rows" = 100 ] && echo 0 || echo 1)" \
  "$rows rows"
let_go
# Ending their daemons fails the requests they hold; then they are unmounted.
for p in $(grep -o " $scratch/s/[0-9]*" /proc/self/mounts); do umount -l "$p"; done

echo "== 100 mounts that answer in 30 ms each"
run_report "100 slow" FILLMETER_WATCH_MS=1000 -- "$scratch/d"/*
fm_check "100 slow: ends with code 0" "$rc" "$err"
within "100 slow: within one watch" 0 1
rows=$(echo "$out" | grep -c "^$scratch/d/[0-9]* ")
fm_check "100 slow: all are reported" "$([ "$rows" = 100 ] && echo 0 || echo 1)" "$rows rows: $err"
for p in $(grep -o " $scratch/d/[0-9]*" /proc/self/mounts); do umount -l "$p"; done

echo "== mounts that answer in 0.5 s and 1.9 s, five runs at the default watch"
mount_hangfs "$scratch/half" "$scratch/half.log" --delay 500
mount_hangfs "$scratch/late" "$scratch/late.log" --delay 1900
for run in 1 2 3 4 5; do
  run_report "slow run $run" -- "$scratch/half" "$scratch/late"
  rows=$(echo "$out" | grep -c "^$scratch/\(half\|late\) ")
  [ "$rc" = 0 ] && [ "$rows" = 2 ] && [ -z "$err" ]
  fm_check "slow run $run: both are reported" $? "rc $rc, $rows rows, took $took s: $err"
  within "slow run $run: one delay, not one for the word and one for the mount" \
    1.9 3.5
done
# The word's answer is the mount's: the scan does not ask again.
asked=$(requests "$scratch/half.log")$(requests "$scratch/late.log")
fm_check "slow runs: each asked once a run" "$([ "$asked" = 55 ] && echo 0 || echo 1)" "$asked"
run_report "slow --json" -- --json "$scratch/late"
echo "$out" | grep -qF "{\"mount_point\": \"$scratch/late\", \"fs_type\": \"fuse.hangfs\", \"device\": \"hangfs\", \"total_bytes\": 4194304, \"used_bytes\": 2097152, \"free_bytes\": 2097152,"
fm_check "slow --json: the figures of its one answer" $? "$out"
fm_check "slow --json: asked once" "$([ "$(requests "$scratch/late.log")" = 6 ] && echo 0 || echo 1)"

echo "== a new mount at the path of a hung one that was lazily unmounted"
mount_hangfs "$scratch/lazy" "$scratch/lazy.log"
run_report "lazy: hung" FILLMETER_WATCH_MS=500 -- --type fuse.hangfs
echo "$err" | grep -qx "fillmeter: $scratch/lazy: no answer in 0.5 s, left out"
fm_check "lazy: hung: named" $? "$err"
umount -l "$scratch/lazy"
mount_hangfs "$scratch/lazy" "$scratch/lazy2.log" --delay 0
run_report "lazy: new mount" FILLMETER_WATCH_MS=500 -- --type fuse.hangfs
echo "$out" | grep -q "^$scratch/lazy  *fuse.hangfs "
fm_check "lazy: the new mount is reported" $? "$out"
! echo "$err" | grep -q "$scratch/lazy"
fm_check "lazy: and not named" $? "$err"

echo "== a mount whose statfs fails with EIO"
eio=$scratch/eio
mount_hangfs "$eio" "$scratch/eio.log" --eio
run_report "EIO chart" FILLMETER_WATCH_MS=500 -- "$eio" /
fm_check "EIO chart: ends with code 0" "$rc" "$err"
has_lines "EIO chart: one line names it" "fillmeter: $eio: Input/output error, left out"
! echo "$out" | grep -q "^$eio "
fm_check "EIO chart: no row" $? "$out"
run_report "EIO JSON" FILLMETER_WATCH_MS=500 -- --json "$eio"
echo "$out" | grep -qxF "  {\"mount_point\": \"$eio\", \"fs_type\": \"fuse.hangfs\", \"device\": \"hangfs\", \"total_bytes\": null, \"used_bytes\": null, \"free_bytes\": null, \"avail_bytes\": null, \"used_pct\": null, \"inodes_total\": null, \"inodes_free\": null, \"answered\": true, \"error\": \"Input/output error\"}"
fm_check "EIO JSON: null figures and the error" $? "$out"
run_report "EIO metrics" FILLMETER_WATCH_MS=500 -- --metrics "$eio"
labels="{device=\"hangfs\",fstype=\"fuse.hangfs\",mountpoint=\"$eio\"}"
[ "$(echo "$out" | grep -F "$labels")" = "fillmeter_filesystem_answered$labels 1
fillmeter_filesystem_device_error$labels 1" ]
fm_check "EIO metrics: answered 1, device_error 1, no figures" $? "$out"
fm_check "EIO: asked once a run" "$([ "$(requests "$scratch/eio.log")" = 3 ] && echo 0 || echo 1)" \
  "$(requests "$scratch/eio.log")"

echo "== the real query in process"
# run_gtest NAME FILTER: hang_tests against the hung mounts, in a process of its own.
run_gtest() {
  local name=$1 filter=$2
  let_go
  FILLMETER_HUNG_MOUNT="$mnt" FILLMETER_HUNG_MOUNT2="$mnt2" FILLMETER_HUNG_LOG="$log" \
    FILLMETER_HUNG_SUB="$mnt3/sub" "$tests" --gtest_filter="$filter" >"$scratch/gtest.log" 2>&1
  local rc=$?
  grep -E '^(scan|query) |^\[  (PASSED|FAILED|SKIPPED) \]' "$scratch/gtest.log" | sed 's/^/  /'
  grep -q '\[  SKIPPED \]' "$scratch/gtest.log" && rc=1
  fm_check "$name" $rc "$(grep -A5 Failure "$scratch/gtest.log" | head -20)"
}
run_gtest "hang_tests HungMount: asked once, pseudo never" \
  'HungMount.LeftOut*:HungMount.AskedOnce*'
run_gtest "hang_tests HungMount: two hung among 50 watched" 'HungMount.TwoHung*'
run_gtest "hang_tests HungMount: a hung lookup" 'HungMount.PathWhoseLookup*'

fm_summary hang_fuse
