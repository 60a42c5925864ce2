#!/usr/bin/env bash
# Builds both targets and runs every test: native, native under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the Windows build under Wine. Exits non-zero on any
# failure. Each preset's full test output is kept in build/<preset>/tests.log.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
. scripts/lib.sh
bash scripts/deps.sh all || exit 1

presets=(${FILLMETER_PRESETS:-native native-asan win64})
# The project's own Wine prefix, never one inherited from the environment: the scripts
# write into it and end its server.
export WINEPREFIX=$root/build/wineprefix
export WINEDEBUG=-all

wineserver_started=0
cleanup() {
  if [ "$wineserver_started" = 1 ]; then "$FM_WINESERVER" -k 2>/dev/null || true; fi
  fm_xvfb_stop
}
trap cleanup EXIT

failed=0
total_pass=0
total_fail=0
for p in "${presets[@]}"; do
  echo "==== $p: configure and build ($(date +%T))"
  mkdir -p "build/$p"
  blog="build/$p/build.log"
  # In CI a warning fails the build; elsewhere it is shown below.
  werror=OFF
  [ "${CI:-}" = true ] && werror=ON
  if ! cmake --preset "$p" -DFILLMETER_WERROR=$werror >"$blog" 2>&1 ||
    ! cmake --build --preset "$p" >>"$blog" 2>&1; then
    tail -60 "$blog"
    echo "build of $p failed (full log: $blog)"
    failed=1
    continue
  fi
  # The code builds without warnings; show any that crept in.
  grep -E 'warning:' "$blog" | grep -v '/usr/src/googletest' | head -20 || true
  if [ "$p" = win64 ] && [ "$wineserver_started" = 0 ]; then
    bash scripts/wine-prefix.sh >/dev/null
    # A persistent server makes each Wine start cost tens of milliseconds, not half a second.
    "$FM_WINESERVER" -p && wineserver_started=1
    # The first program of a server session starts Wine's own services and its desktop,
    # which outlive it and keep its output pipes open; start them here, on /dev/null, so no
    # test waits on them. The desktop takes the size of the display it starts on, so it gets
    # an X server of the tests' size that lives as long as the server.
    fm_xvfb_start 24 &&
      DISPLAY=$fm_xvfb_display cmake/wine-run.sh cmd /c exit </dev/null >/dev/null 2>&1 || true
  fi
  echo "==== $p: test ($(date +%T))"
  log="build/$p/tests.log"
  ctest --preset "$p" -V >"$log" 2>&1
  rc=$?
  # The closing lines of every gtest program and of ctest itself.
  grep -E '^[0-9]+: \[  (PASSED|FAILED)  \] [0-9]|^[0-9]+: \[  SKIPPED \] [0-9]|^[0-9]+: [a-z_0-9]+: [0-9]+ passed|tests passed|tests failed out of|^\s+[0-9]+ - ' "$log"
  if [ $rc != 0 ]; then
    echo "---- $p: failing output (full log: $log)"
    grep -E -B2 -A12 '^[0-9]+: .*(Failure|FAILED|FAIL:|Error|ERROR|AddressSanitizer|runtime error)' "$log" | head -300
    failed=1
  fi
  summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  if [ -n "$summary" ]; then
    n=$(echo "$summary" | sed -E 's/.*out of ([0-9]+).*/\1/')
    f=$(echo "$summary" | sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/')
    total_pass=$((total_pass + n - f))
    total_fail=$((total_fail + f))
  fi
done

# Formatting and static checks, the packages built, installed and run, the fuzz targets
# for a bounded time, and the fault, signal and load tests.
for step in lint package-test fuzz hardening; do
  [ -f "scripts/$step.sh" ] || continue
  echo "==== $step ($(date +%T))"
  if bash "scripts/$step.sh"; then
    total_pass=$((total_pass + 1))
  else
    echo "$step failed"
    total_fail=$((total_fail + 1))
    failed=1
  fi
done

echo "all checks: $total_pass passed, $total_fail failed"
exit $failed
