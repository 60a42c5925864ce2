#!/usr/bin/env bash
# Builds both targets and runs every test: native, native under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the Windows build under Wine. Exits non-zero on any
# failure. Each preset's full test output is kept in build/<preset>/tests.log. The Windows
# tests' Wine prefix and server are ctest's own (the fixture "wine", tests/CMakeLists.txt).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/deps.sh all || exit 1

presets=(${FILLMETER_PRESETS:-native native-asan win64})

# Steps (a preset's build, its test run, each script below) and ctest's tests are counted
# apart: one failed build is not outweighed by a hundred passing tests.
failed=0
steps_pass=0
steps_fail=0
steps_failed=()
tests_pass=0
tests_fail=0
tests_skip=0
built=
# step_result NAME STATUS: counts a step as passed when STATUS is 0, as failed otherwise.
step_result() {
  if [ "$2" = 0 ]; then
    steps_pass=$((steps_pass + 1))
  else
    steps_fail=$((steps_fail + 1))
    steps_failed+=("$1")
    failed=1
  fi
}
for p in "${presets[@]}"; do
  echo "==== $p: configure and build ($(date +%T))"
  mkdir -p "build/$p"
  blog="build/$p/build.log"
  # Where FILLMETER_WERROR=ON is asked for (.ci/run asks for it) or CI=true, a warning
  # fails the build; elsewhere it is shown below.
  werror=${FILLMETER_WERROR:-OFF}
  [ "${CI:-}" = true ] && werror=ON
  if ! cmake --preset "$p" -DFILLMETER_WERROR=$werror >"$blog" 2>&1 ||
    ! cmake --build --preset "$p" >>"$blog" 2>&1; then
    tail -60 "$blog"
    echo "build of $p failed (full log: $blog)"
    step_result "build $p" 1
    continue
  fi
  step_result "build $p" 0
  built+=" $p"
  # The code builds without warnings; show any that crept in.
  grep -E 'warning:' "$blog" | grep -v '/usr/src/googletest' | head -20 || true
  echo "==== $p: test ($(date +%T))"
  log="build/$p/tests.log"
  # Under Wine a test's program now and then dies of Wine's own SIGSEGV (rc -11) or a Win32
  # call fails while the machine is loaded, and never when the test runs again: the Windows
  # tests get a second run, and every test that needed one is named below.
  again=()
  [ "$p" = win64 ] && again=(--repeat until-pass:2)
  ctest --preset "$p" -V "${again[@]}" >"$log" 2>&1
  rc=$?
  if [ ${#again[@]} != 0 ]; then
    retried=$(grep -E '^\s*[0-9]+/[0-9]+ Test +#[0-9]+: [^ ]+ .*\*\*\*(Failed|Timeout|Exception)' "$log" |
      sed -E 's/.*Test +#[0-9]+: ([^ ]+) .*/\1/' | sort -u | tr '\n' ' ')
    [ -z "$retried" ] || echo "---- $p: failed once, then run again: $retried(full log: $log)"
  fi
  # The closing lines of every gtest program and of ctest itself.
  grep -E '^[0-9]+: \[  (PASSED|FAILED)  \] [0-9]|^[0-9]+: \[  SKIPPED \] [0-9]|^[0-9]+: [a-z_0-9]+: [0-9]+ passed|tests passed|tests failed out of|^\s+[0-9]+ - ' "$log"
  if [ $rc != 0 ]; then
    echo "---- $p: failing output (full log: $log)"
    grep -E -B2 -A12 '^[0-9]+: .*(Failure|FAILED|FAIL:|Error|ERROR|AddressSanitizer|runtime error)' "$log" | head -300
  fi
  step_result "test $p" "$rc"
  # ctest counts a skipped test among the passed ones; here it is neither.
  summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  if [ -n "$summary" ]; then
    n=$(echo "$summary" | sed -E 's/.*out of ([0-9]+).*/\1/')
    f=$(echo "$summary" | sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/')
    k=$(grep -cE '^\s+[0-9]+ - .* \(Skipped\)$' "$log")
    tests_pass=$((tests_pass + n - f - k))
    tests_fail=$((tests_fail + f))
    tests_skip=$((tests_skip + k))
  fi
done

# Formatting and static checks, the packages built, installed and run, the fuzz targets
# for a bounded time, and the fault, signal and load tests.
# hardening.sh runs the native tree built above, never one left from an earlier run.
export FILLMETER_NATIVE_BUILD=$root/build/native
for step in lint package-test fuzz hardening; do
  [ -f "scripts/$step.sh" ] || continue
  echo "==== $step ($(date +%T))"
  if [ "$step" = hardening ] && [[ " $built " != *" native "* ]]; then
    echo "hardening skipped: the native preset was not built in this run"
    continue
  fi
  bash "scripts/$step.sh"
  rc=$?
  [ $rc = 0 ] || echo "$step failed"
  step_result "$step" $rc
done

line="all checks: $steps_pass steps passed, $steps_fail failed"
if [ "$steps_fail" != 0 ]; then
  names=$(printf '%s, ' "${steps_failed[@]}")
  line+=" (${names%, })"
fi
line+="; tests: $tests_pass passed, $tests_fail failed"
[ "$tests_skip" = 0 ] || line+=", $tests_skip skipped"
echo "$line"
exit $failed
