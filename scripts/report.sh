#!/usr/bin/env bash
# Builds the native fillmeter and prints this machine's report.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh report
cmake --preset native >/dev/null
cmake --build --preset native --target fillmeter >/dev/null
# Without DISPLAY and without arguments fillmeter prints the console report.
env -u DISPLAY ./build/native/fillmeter "$@"
