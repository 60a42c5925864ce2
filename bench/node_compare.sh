#!/usr/bin/env bash
# fillmeter's metrics beside the node exporter's own filesystem collector, at 2,000 tmpfs
# mounts: the median wall time of `fillmeter --metrics --all` against one scrape of an
# exporter that runs only that collector (hyperfine), and against `fillmeter --all`, with
# the peak resident size of both reports (GNU time's %M, KiB). As root, in private mount
# and process namespaces, so that the exporter reads the namespace's mount table:
#   bench/node_compare.sh [FILLMETER [MOUNTS]]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
exe=$(realpath "${1:-$here/build/native/fillmeter}")
count=${2:-2000}
unset DISPLAY FILLMETER_WATCH_MS
exporter=$(command -v prometheus-node-exporter || command -v node_exporter) ||
  { echo "needs prometheus-node-exporter" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "needs hyperfine" >&2; exit 1; }

if [ -z "${FILLMETER_IN_NAMESPACE:-}" ]; then
  exec env FILLMETER_IN_NAMESPACE=1 unshare -m -p -f --mount-proc --propagation private \
    bash "$0" "$exe" "$count"
fi

scratch=$(mktemp -d /tmp/fillmeter-node.XXXXXX)
for i in $(seq 1 "$count"); do
  mkdir "$scratch/m$i"
  mount -t tmpfs -o size=1m tmpfs "$scratch/m$i"
done
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$exporter" --collector.disable-defaults --collector.filesystem \
  --web.listen-address="127.0.0.1:$port" >"$scratch/node.log" 2>&1 &
node=$!
for _ in $(seq 100); do curl -sf -o /dev/null "http://127.0.0.1:$port/metrics" && break; sleep 0.1; done
echo "== $count tmpfs mounts ($(grep -c . /proc/self/mounts) in the list)"
echo "node's filesystem series: $(curl -s "http://127.0.0.1:$port/metrics" | grep -c '^node_filesystem_size_bytes')"
echo "fillmeter's size samples: $("$exe" --metrics --all | grep -c '^fillmeter_filesystem_size_bytes')"
hyperfine -N --warmup 3 --runs 20 --export-json "$scratch/h.json" \
  "$exe --metrics --all" "curl -s -o /dev/null http://127.0.0.1:$port/metrics" \
  "$exe --all" >/dev/null
python3 - "$scratch/h.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
for x in r:
    print("%-48s median %8.2f ms  (%.2f x the first)" % (
        x["command"][-48:], x["median"] * 1e3, x["median"] / r[0]["median"]))
PY
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
echo "peak RSS --metrics --all: $(peak "$exe" --metrics --all) KiB"
echo "peak RSS --all:           $(peak "$exe" --all) KiB"
kill "$node"
wait "$node" 2>/dev/null || true
