#!/usr/bin/env bash
# The native console report against df -h on this machine, side by side in one run:
# median wall time (hyperfine) and peak resident size (GNU time's %M, in KiB).
#   bench/df_compare.sh [path-to-fillmeter]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:-$here/build/native/fillmeter}
command -v hyperfine >/dev/null || { echo "hyperfine is missing: apt-get install -y hyperfine" >&2; exit 1; }

env -u DISPLAY hyperfine -N --warmup 20 --runs 300 --export-json /tmp/fm-df.json \
  "$exe" "df -h" >/dev/null
python3 - <<'PY'
import json
r = json.load(open("/tmp/fm-df.json"))["results"]
for x in r:
    print("%-40s median %7.3f ms  mean %7.3f ms" % (x["command"][-40:], x["median"] * 1e3, x["mean"] * 1e3))
PY
peak() {
  local best=0 kb
  for _ in $(seq 1 20); do
    kb=$( { /usr/bin/time -f '%M' "$@" >/dev/null; } 2>&1 | tail -1)
    [ "$kb" -gt "$best" ] && best=$kb
  done
  echo "$best"
}
unset DISPLAY
if [ -x /usr/bin/time ]; then
  echo "peak RSS fillmeter: $(peak "$exe") KiB"
  echo "peak RSS df -h:     $(peak df -h) KiB"
else
  echo "(GNU time missing: apt-get install -y time, for the peak RSS figures)"
fi
