#!/usr/bin/env bash
# The table's capacity against a real mount list: 300 tmpfs mounts in a private mount
# namespace (no other process on the machine sees them), reported with --all. The report
# has 256 rows, and standard error says how many file systems with storage were not shown,
# counted here independently from the mount list and statvfs.
#   capacity_test.sh FILLMETER
# Exits 77 (skipped, with the reason) where mount namespaces are unavailable.
set -u
exe=$(realpath "$1")
. "$(cd "$(dirname "$0")/../.." && pwd)/scripts/lib.sh"

if [ -z "${FILLMETER_IN_NAMESPACE:-}" ]; then
  command -v unshare >/dev/null || { echo "capacity: skipped: unshare is missing"; exit 77; }
  unshare -m --propagation private true 2>/dev/null ||
    { echo "capacity: skipped: no private mount namespace here (needs root)"; exit 77; }
  exec env FILLMETER_IN_NAMESPACE=1 unshare -m --propagation private bash "$0" "$@"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/fillmeter-capacity.XXXXXX")
trap 'umount -R "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
mount -t tmpfs -o size=64m tmpfs "$scratch"
for i in $(seq 1 300); do
  mkdir "$scratch/t$i"
  mount -t tmpfs -o size=$((i * 4))k tmpfs "$scratch/t$i"
done

env -u DISPLAY "$exe" --all --width 10 >"$scratch/out" 2>"$scratch/err"
rc=$?

# The file systems with storage that the mount list holds, as the report counts them: a
# mount that a later one at the same mount point hides is not counted.
storage=$(python3 - <<'PY'
import os, re
n = 0
records = [w for w in (line.split() for line in open("/proc/self/mounts")) if len(w) >= 4]
last = {w[1]: i for i, w in enumerate(records)}
for i, w in enumerate(records):
    if last[w[1]] != i:
        continue
    mp = re.sub(r"\\(040|011|012|134)", lambda m: chr(int(m.group(1), 8)), w[1])
    try:
        st = os.statvfs(mp)
    except OSError:
        continue
    n += st.f_blocks * st.f_frsize // 4096 > 0
print(n)
PY
)
rows=$(($(tr -d '\r' <"$scratch/out" | wc -l) - 1))
err=$(tr -d '\r' <"$scratch/err")
want="fillmeter: $((storage - 256)) more mounts not shown (the table holds 256)"
echo "capacity: $storage file systems with storage, $rows rows; stderr: $err"
[ "$rc" = 0 ]
fm_check "exit code 0" $? "exit code $rc"
[ "$rows" = 256 ]
fm_check "256 rows, the table's size" $? "$rows rows"
[ "$err" = "$want" ]
fm_check "standard error names the mounts not shown" $? "'$err', want '$want'"
fm_summary capacity
