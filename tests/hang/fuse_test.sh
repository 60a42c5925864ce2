#!/usr/bin/env bash
# fillmeter against a mount that never answers its free-space query.
#   fuse_test.sh FILLMETER HANG_TESTS HANGFS
# Mounts hangfs (a FUSE file system whose statfs blocks for good) inside a private mount
# namespace, so that no other process on the machine ever sees it, then checks that:
#   - the console report ends normally about 2 s later, with the other mounts and
#     without the hung one, and the process is gone at once (nothing of it stays stuck);
#   - the helper left stuck in the query holds nothing but its socket;
#   - a hung mount that the filter leaves out is never asked, and hung mounts among 50
#     watched ones cost one wait each (hang_tests HungMount.*).
# Exits 77 (skipped, with the reason) where FUSE or mount namespaces are unavailable.
set -u
exe=$(realpath "$1")
. "$(cd "$(dirname "$0")/../.." && pwd)/scripts/lib.sh"
tests=$(realpath "$2")
hangfs=${3:-}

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
mnt=$scratch/hung
mnt2=$scratch/hung2
log=$scratch/statfs.log
log2=$scratch/statfs2.log
daemons=()
cleanup() {
  # Killing a daemon ends its connection, which releases every query stuck in it.
  for d in "${daemons[@]}"; do kill -9 "$d" 2>/dev/null; wait "$d" 2>/dev/null; done
  umount -l "$mnt" 2>/dev/null
  umount -l "$mnt2" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# mount_hangfs MOUNTPOINT LOG: a hangfs daemon serving MOUNTPOINT, or the test is skipped.
mount_hangfs() {
  mkdir -p "$1"
  : >"$2"
  "$hangfs" "$2" "$1" 2>"$scratch/hangfs.err" &
  daemons+=($!)
  for _ in $(seq 100); do
    grep -q " $1 fuse" /proc/self/mounts && break
    kill -0 "${daemons[-1]}" 2>/dev/null || break
    sleep 0.05
  done
  grep -q " $1 fuse" /proc/self/mounts ||
    skip "the FUSE mount failed: $(tr '\n' ' ' <"$scratch/hangfs.err")"
}
mount_hangfs "$mnt" "$log"


requests() { grep -c '^statfs ' "$log"; }

# run_report NAME ARGS...: fillmeter in the console with the hung mount listed; it must be
# gone within 20 s. Sets rc, took (seconds), out, err and helper (a pid left stuck, if any).
run_report() {
  local name=$1
  shift
  local before t0 t1 pid state
  before=$(requests)
  t0=$(date +%s.%N)
  env -u DISPLAY "$exe" "$@" >"$scratch/out" 2>"$scratch/err" &
  pid=$!
  helper=
  for _ in $(seq 400); do
    kill -0 "$pid" 2>/dev/null || break
    # The process's children while it waits: the helper that asks on its behalf.
    [ -z "$helper" ] && helper=$(cat /proc/"$pid"/task/*/children 2>/dev/null | awk '{print $1}')
    sleep 0.05
  done
  t1=$(date +%s.%N)
  if kill -0 "$pid" 2>/dev/null; then
    state=$(awk '{print $3}' /proc/"$pid"/stat 2>/dev/null)
    fm_check "$name: ends" 1 "still there after 20 s (state $state)"
    kill -9 "$pid" 2>/dev/null
    rc=124
    took=99
    out=
    return
  fi
  wait "$pid"
  rc=$?
  took=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
  fm_check "$name: ends with code 0 in $(printf '%.2f' "$took") s" "$([ "$rc" = 0 ] && echo 0 || echo 1)" "rc $rc, stderr: $err"
  fm_check "$name: the hung mount was asked once" "$([ "$(requests)" = $((before + 1)) ] && echo 0 || echo 1)"
  echo "$out" | grep -q '^MOUNT  *FS  *USED%'
  fm_check "$name: the report has its header" $?
  ! echo "$out" | grep -q "^$mnt "
  fm_check "$name: the hung mount has no row" $?
  [ "$err" = "fillmeter: $mnt: no answer in 2 s, left out" ]
  fm_check "$name: one line on standard error names the hung mount" $? "$err"
}

echo "== fillmeter with a hung FUSE mount at $mnt"
run_report "report" --width 20
first=$took
printf 'hung-mount report time: %.2f s\n' "$first"
# At least the query's 2 s, and nowhere near a hang.
awk -v t="$first" 'BEGIN { exit !(t >= 1.9 && t < 10) }'
fm_check "report: waited about 2 s for the hung mount" $? "$first s"
if [ -n "$helper" ] && [ -d /proc/"$helper" ]; then
  fds=$(find /proc/"$helper"/fd -mindepth 1 2>/dev/null | wc -l)
  [ "$fds" = 1 ]
  fm_check "the helper stuck in the query holds only its socket" $? "$fds descriptors"
else
  fm_check "the helper stuck in the query is found" 1 "no child seen while fillmeter waited"
fi

run_report "report --all --sort name" --all --sort name
# With the pseudo file systems in, there are always others to report beside the hung one.
rows=$(echo "$out" | grep -vc "^MOUNT \|^$mnt ")
[ "$rows" -gt 0 ]
fm_check "report --all: the other mounts are reported" $? "$out"
run_report "--logic run" --logic run --width 12

echo "== a path named on the command line that lies on the hung mount"
t0=$(date +%s.%N)
env -u DISPLAY timeout 20 "$exe" / "$mnt" >"$scratch/out" 2>"$scratch/err"
rc=$?
took=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
fm_check "path on the hung mount: ends with code 0 in $took s" "$([ "$rc" = 0 ] && echo 0 || echo 1)" "rc $rc"
[ "$(cut -d' ' -f1 "$scratch/out" | tail -n +2)" = "/" ]
fm_check "path on the hung mount: the other path's file system is reported" $? "$(cat "$scratch/out")"
[ "$(cat "$scratch/err")" = "fillmeter: $mnt: no answer in 2 s, left out" ]
fm_check "path on the hung mount: one line names it" $? "$(cat "$scratch/err")"

echo "== the real query in process"
# run_gtest NAME FILTER [VAR=VALUE...]: hang_tests against the hung mounts, in a process
# of its own, so that no query an earlier one left stuck is known to it.
run_gtest() {
  local name=$1 filter=$2
  shift 2
  env "$@" FILLMETER_HUNG_MOUNT="$mnt" FILLMETER_HUNG_MOUNT2="$mnt2" FILLMETER_HUNG_LOG="$log" \
    "$tests" --gtest_filter="$filter" >"$scratch/gtest.log" 2>&1
  local rc=$?
  grep -E '^scan |^\[  (PASSED|FAILED|SKIPPED) \]' "$scratch/gtest.log" | sed 's/^/  /'
  grep -q '\[  SKIPPED \]' "$scratch/gtest.log" && rc=1
  fm_check "$name" $rc "$(grep -A5 Failure "$scratch/gtest.log" | head -20)"
}
# The second hung mount is for these only: the console reports above see one.
mount_hangfs "$mnt2" "$log2"
run_gtest "hang_tests HungMount: asked once, pseudo never" \
  'HungMount.LeftOut*:HungMount.AskedOnce*'
run_gtest "hang_tests HungMount: one hung among 50 watched" 'HungMount.AmongFifty*' \
  FILLMETER_HUNG_CASE=1
run_gtest "hang_tests HungMount: two hung among 50 watched" 'HungMount.AmongFifty*' \
  FILLMETER_HUNG_CASE=2

fm_summary hang_fuse
