#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer), replays each target's seeds and kept regression inputs
# (tests/fuzz/<name>/), then fuzzes each for a bounded time. Exits non-zero when a replay
# or a fuzzing run finds a crash, a sanitizer report or a failed oracle; the input that
# did it is kept under the build folder and named in the output, to be added to
# tests/fuzz/<name>/ once the fault is fixed.
#   scripts/fuzz.sh [SECONDS]   seconds per target, default 30 (FILLMETER_FUZZ_SECONDS)
#   FILLMETER_FUZZ_BUILD        build folder (default build/fuzz)
#   FILLMETER_FUZZ_TARGETS      the targets to run (default all)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
root=$(pwd)
. "$root/scripts/lib.sh"
seconds=${1:-${FILLMETER_FUZZ_SECONDS:-30}}
build=${FILLMETER_FUZZ_BUILD:-$root/build/fuzz}
clangxx=$(command -v clang++-14 || command -v clang++ || true)

if [ -z "$clangxx" ]; then
  fm_fail "clang++ is missing (apt-get install clang)"
  fm_summary fuzz
  exit 1
fi

echo "== build ($build)"
mkdir -p "$build"
if ! cmake -S tests/fuzz -B "$build" -DCMAKE_CXX_COMPILER="$clangxx" >"$build/build.log" 2>&1 ||
  ! cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >>"$build/build.log" 2>&1; then
  tail -40 "$build/build.log"
  fm_fail "build"
  fm_summary fuzz
  exit 1
fi

# The targets write their files under TMPDIR; each run gets a folder of its own.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/fillmeter-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

targets=${FILLMETER_FUZZ_TARGETS:-$(cd tests/fuzz && ls fuzz_*.cpp | sed 's/^fuzz_//; s/\.cpp$//')}
artifacts=$build/artifacts
mkdir -p "$artifacts"
for t in $targets; do
  exe=$build/fuzz_$t
  seeds=$root/tests/fuzz/$t
  log=$build/$t.log
  echo "== $t"
  if [ ! -x "$exe" ] || [ ! -d "$seeds" ]; then
    fm_check "$t: target and seed folder" 1
    continue
  fi
  # Every seed and kept crash input, once each.
  TMPDIR=$scratch "$exe" -runs=0 -close_fd_mask=3 "$seeds" >"$log.replay" 2>&1
  rc=$?
  n=$(find "$seeds" -type f | wc -l)
  [ $rc != 0 ] && grep -E 'oracle failed|ERROR|runtime error|SUMMARY' "$log.replay" | head -5
  fm_check "$t: $n seeds and regression inputs replay cleanly" $rc

  # New inputs go to a working corpus; the seed folder is only read.
  corpus=$scratch/corpus-$t
  mkdir -p "$corpus"
  TMPDIR=$scratch timeout $((seconds + 60)) "$exe" -max_total_time="$seconds" \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$artifacts/$t-" \
    "$corpus" "$seeds" >"$log" 2>&1
  rc=$?
  runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -1)
  if [ $rc != 0 ]; then
    grep -E 'oracle failed|ERROR|runtime error|SUMMARY|Test unit written' "$log" | head -8
    echo "    full log: $log"
  fi
  fm_check "$t: ${runs:-0} executions in ${seconds} s, $(find "$corpus" -type f | wc -l) new inputs" $rc
done

fm_summary fuzz
