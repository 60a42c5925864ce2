#!/usr/bin/env bash
# The native console report against its peers on this machine, side by side in one run:
# median wall time over rounds of runs (hyperfine) and peak resident size (GNU time's %M, KiB).
#   bench/df_compare.sh [path-to-fillmeter] [scale]
# First this machine's own mounts against df -h; then, as root in a private mount
# namespace, 300 tmpfs mounts with --all against df -a and dfc -a (where dfc is installed),
# the same as JSON against findmnt --df -J and duf --all --json (where duf is installed) and
# as metrics against findmnt --df -J, the JSON and metrics again at 2,000 mounts, and 300
# ext4 bind mounts against df -a. With "scale", only the scale runs: --all at 2,000 and
# 10,000 tmpfs mounts against dfc -a and a minimal statfs reader (bench_statfs_reader,
# built beside fillmeter), with each one's peak resident size.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
exe=$(realpath "${1:-$here/build/native/fillmeter}")
mode=${2:-all}
reader=$(dirname "$exe")/bench_statfs_reader
command -v hyperfine >/dev/null || { echo "hyperfine is missing: apt-get install -y hyperfine" >&2; exit 1; }
unset DISPLAY

# compare TITLE COMMAND...: the commands in 10 rounds of 40 runs each, one round after the
# other, so that a slow spell of the machine falls on every command alike; prints each
# command's median over the rounds and the median of its per-round ratio to the first.
compare() {
  local title=$1
  shift
  echo "== $title"
  for round in $(seq 1 10); do
    hyperfine -N --warmup 10 --runs 40 --export-json "/tmp/fm-df.$round.json" "$@" >/dev/null
  done
  python3 - <<'PY'
import json, statistics
rounds = [json.load(open("/tmp/fm-df.%d.json" % i))["results"] for i in range(1, 11)]
for k, x in enumerate(rounds[0]):
    medians = [r[k]["median"] for r in rounds]
    ratios = [r[k]["median"] / r[0]["median"] for r in rounds]
    print("%-34s median %7.3f ms  (%.2f x fillmeter, rounds %.2f..%.2f)" % (
        x["command"][-34:], statistics.median(medians) * 1e3, statistics.median(ratios),
        min(ratios), max(ratios)))
PY
}

# peak COMMAND...: the largest peak resident size of 20 runs, in KiB.
peak() {
  local best=0 kb
  for _ in $(seq 1 20); do
    kb=$( { /usr/bin/time -f '%M' "$@" >/dev/null; } 2>&1 | tail -1)
    [ "$kb" -gt "$best" ] && best=$kb
  done
  echo "$best"
}

if [ -z "${FILLMETER_IN_NAMESPACE:-}" ] && [ "$mode" = scale ]; then
  exec env FILLMETER_IN_NAMESPACE=1 unshare -m --propagation private bash "$0" "$exe" scale
fi

if [ -z "${FILLMETER_IN_NAMESPACE:-}" ]; then
  compare "this machine's mounts" "$exe" "df -h" /bin/true
  compare "this machine's mounts, df's columns in powers of 1000" \
    "$exe --output=source,size,used,avail,pcent,target --si" \
    "df -H --output=source,size,used,avail,pcent,target"
  if [ -x /usr/bin/time ]; then
    echo "peak RSS fillmeter: $(peak "$exe") KiB"
    echo "peak RSS df -h:     $(peak df -h) KiB"
  else
    echo "(GNU time missing: apt-get install -y time, for the peak RSS figures)"
  fi
  if unshare -m --propagation private true 2>/dev/null; then
    exec env FILLMETER_IN_NAMESPACE=1 unshare -m --propagation private bash "$0" "$exe"
  fi
  echo "(no private mount namespace here: the 300-mount runs need root)"
  exit 0
fi

scratch=$(mktemp -d /tmp/fillmeter-bench.XXXXXX)
trap 'umount -R "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT

if [ "$mode" = scale ]; then
  [ -x "$reader" ] || { echo "build bench_statfs_reader first (preset native)" >&2; exit 1; }
  mount -t tmpfs -o size=16m tmpfs "$scratch"
  have=0
  for n in 2000 10000; do
    for i in $(seq $((have + 1)) "$n"); do
      mkdir "$scratch/t$i"
      mount -t tmpfs -o size=1m tmpfs "$scratch/t$i"
    done
    have=$n
    echo "($(wc -l </proc/self/mounts) entries in the mount list)"
    peers=("$reader")
    command -v dfc >/dev/null && peers+=("dfc -a")
    compare "$n tmpfs mounts, --all" "$exe --all" "${peers[@]}"
    for cmd in "$exe --all" "${peers[@]}"; do
      label=$cmd
      [ "${#label}" -gt 34 ] && label=${label: -34}
      # shellcheck disable=SC2086
      printf 'peak RSS %-34s %s KiB\n' "$label" "$(peak $cmd)"
    done
  done
  exit 0
fi
mount -t tmpfs -o size=16m tmpfs "$scratch"
for i in $(seq 1 300); do
  mkdir "$scratch/t$i"
  mount -t tmpfs -o size=1m tmpfs "$scratch/t$i"
done
echo "($(wc -l </proc/self/mounts) entries in the mount list)"
peers=("df -a")
command -v dfc >/dev/null && peers+=("dfc -a")
compare "300 tmpfs mounts, --all" "$exe --all" "${peers[@]}"
json_peers=("findmnt --df -J")
command -v duf >/dev/null && json_peers+=("duf --all --json")
compare "300 tmpfs mounts, JSON" "$exe --json --all" "${json_peers[@]}"
compare "300 tmpfs mounts, metrics" "$exe --metrics --all" "findmnt --df -J"
for i in $(seq 301 2000); do
  mkdir "$scratch/t$i"
  mount -t tmpfs -o size=1m tmpfs "$scratch/t$i"
done
echo "($(wc -l </proc/self/mounts) entries in the mount list)"
compare "2,000 tmpfs mounts, JSON" "$exe --json --all" "${json_peers[@]}"
compare "2,000 tmpfs mounts, metrics" "$exe --metrics --all" "findmnt --df -J"
umount -R "$scratch"

mount -t tmpfs -o size=16m tmpfs "$scratch"
for i in $(seq 1 300); do
  mkdir "$scratch/b$i"
  mount --bind / "$scratch/b$i"
done
echo "($(wc -l </proc/self/mounts) entries in the mount list)"
compare "300 ext4 bind mounts" "$exe" "df -a"
