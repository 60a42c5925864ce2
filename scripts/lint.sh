#!/usr/bin/env bash
# Static checks over fillmeter's own C++ sources (app/ toolkit/ xwin32/ tests/ bench/) and
# its man page; exits non-zero when any of them finds something:
#   1. clang-format: every file is formatted as the root .clang-format says;
#   2. clang-tidy with the root .clang-tidy, over the native build's compile_commands.json
#      and over the win64 build's, parsed as x86_64-w64-mingw32 with mingw's headers;
#   3. cppcheck over the sources of each target (-D_WIN32 and the win64 type sizes for the
#      Windows side); findings are silenced only inline, next to a reason;
#   4. groff: the man page renders without a warning;
#   5. the parts that must build without X (the console's fillmeter_report, Brisk's
#      brisk_core) include no X header and nothing of Brisk's drawing, as the native build's
#      dependency files list them.
# FILLMETER_NATIVE_BUILD and FILLMETER_WIN64_BUILD choose other build trees; a preset left
# out of FILLMETER_PRESETS (as for scripts/check.sh) is skipped.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
root=$(pwd)
. "$root/scripts/lib.sh"

native_dir=${FILLMETER_NATIVE_BUILD:-$root/build/native}
win64_dir=${FILLMETER_WIN64_BUILD:-$root/build/win64}
presets=" ${FILLMETER_PRESETS:-native win64} "
jobs=$(nproc 2>/dev/null || echo 2)
mingw_cxx=x86_64-w64-mingw32-g++-posix
layers=(app toolkit xwin32 tests bench)

pick() {  # the first of the named programs that exists
  for p in "$@"; do
    if command -v "$p" >/dev/null; then
      echo "$p"
      return
    fi
  done
  echo "$1"
}
clang_format=$(pick clang-format-14 clang-format)
clang_tidy=$(pick clang-tidy-14 clang-tidy)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/fillmeter-lint.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# project_sources BUILD_DIR: the project's translation units in that build, one a line.
project_sources() {
  python3 - "$1/compile_commands.json" "$root" "${layers[@]}" <<'EOF'
import json, os, sys
db, root, layers = sys.argv[1], sys.argv[2], sys.argv[3:]
seen = set()
for entry in json.load(open(db)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    rel = os.path.relpath(path, root)
    if rel.split(os.sep)[0] in layers and rel not in seen:
        seen.add(rel)
        print(path)
EOF
}

# needs_db BUILD_DIR: the tree was configured (scripts/check.sh builds it first).
needs_db() {
  if [ ! -f "$1/compile_commands.json" ]; then
    echo "  $1/compile_commands.json is missing: configure that build first"
    return 1
  fi
}

# ---- 1. formatting
echo "== clang-format ($($clang_format --version | sed -E 's/.*version ([0-9.]+).*/\1/'))"
find "${layers[@]}" -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.h' -o -name '*.hpp' \) \
  2>/dev/null | sort >"$scratch/all-files"
# --dry-run -Werror prints each unformatted spot and fails for that file.
xargs -a "$scratch/all-files" -r -P "$jobs" -n 8 "$clang_format" --dry-run -Werror \
  >"$scratch/format.log" 2>&1
rc=$?
if [ $rc != 0 ]; then
  grep -E '^[^ ].*:[0-9]+:[0-9]+: (error|warning):' "$scratch/format.log" |
    sed -E 's/:([0-9]+):[0-9]+: (error|warning): .*/ \1/' |
    awk '{n[$1]++; if (!($1 in first)) first[$1] = $2}
         END {for (f in n) print "    " f ":" first[f] ": " n[f] " spots to reformat [clang-format]"}' |
    sort
fi
fm_check "clang-format: $(wc -l <"$scratch/all-files") files" $rc

# ---- 2. clang-tidy
# tidy_unit SOURCE: clang-tidy on one unit of the database TIDY_DB with the arguments
# TIDY_ARGS; the output goes to a log of its own in TIDY_LOGS, a failure is marked beside it.
tidy_unit() {
  local log
  log="$TIDY_LOGS/$(echo "${1#"$root"/}" | tr / _).log"
  local only=()
  # The path-sensitive analyzer triples the time of a GoogleTest unit and finds little in
  # straight-line tests; the other checks still run there.
  case $1 in "$root"/tests/*) only=(--checks=-clang-analyzer-*) ;; esac
  # A build with warnings as errors (CI's) leaves -Werror in the database; clang's own
  # warnings about g++'s dialect (the gnu_printf format) are no finding of the checks.
  # shellcheck disable=SC2086
  "$clang_tidy" -p "$TIDY_DB" --quiet "${only[@]}" --extra-arg=-Wno-error $TIDY_ARGS "$1" \
    >"$log" 2>&1 ||
    echo "${1#"$root"/}" >"$log.failed"
}
export -f tidy_unit
export clang_tidy root

# tidy TARGET BUILD_DIR UNITS EXTRA_ARGS...: one clang-tidy per translation unit listed in
# the file UNITS, in parallel; every finding (header findings once) is listed as
# file:line:col: message [check].
tidy() {
  local target=$1 dir=$2 units=$3
  shift 3
  cp "$units" "$scratch/tidy-$target-files"
  mkdir -p "$scratch/tidy-$target"
  # Each unit writes its own log, so that parallel output does not interleave.
  # shellcheck disable=SC2016
  TIDY_LOGS="$scratch/tidy-$target" TIDY_DB=$dir TIDY_ARGS="$*" \
    xargs -a "$scratch/tidy-$target-files" -r -P "$jobs" -n 1 bash -c 'tidy_unit "$1"' tidy
  local n failed_units
  n=$(wc -l <"$scratch/tidy-$target-files")
  failed_units=$(find "$scratch/tidy-$target" -name '*.failed' | wc -l)
  cat "$scratch/tidy-$target"/*.log 2>/dev/null |
    grep -E '^/.*:[0-9]+:[0-9]+: (warning|error):' | sed "s|^$root/||" | sort -u \
    >"$scratch/tidy-$target-findings"
  sed 's/^/    /' "$scratch/tidy-$target-findings" | head -200
  # A unit that failed without a finding of its own (a crash, a missing header): its log.
  local marker log
  for marker in "$scratch/tidy-$target"/*.failed; do
    [ -e "$marker" ] || continue
    log=${marker%.failed}
    if ! grep -qE '^/.*:[0-9]+:[0-9]+: (warning|error):' "$log"; then
      echo "    clang-tidy failed on $(cat "$marker"):"
      grep -vE '^(Suppressed|Use -header-filter|[0-9]+ (warnings?|errors?) generated)' "$log" |
        head -20 | sed 's/^/      /'
    fi
  done
  echo "    $target: $n units, $(wc -l <"$scratch/tidy-$target-findings") findings"
  [ "$failed_units" = 0 ]
}

# mingw_cxx_includes: mingw g++'s own C++ header directories, as -isystem arguments for
# clang (which does not find the -posix variant of libstdc++ by itself).
mingw_cxx_includes() {
  echo | "$mingw_cxx" -xc++ -E -v - 2>&1 |
    sed -n '/#include <...> search starts here:/,/End of search list./p' |
    grep -E '^ .*/c\+\+' | sed -E 's/^ +//; s/^/--extra-arg=-isystem/'
}

echo "== clang-tidy ($($clang_tidy --version | sed -nE 's/.*version ([0-9.]+).*/\1/p'), $jobs jobs)"
native_units=$scratch/native-units
win64_units=$scratch/win64-units
: >"$native_units"
: >"$win64_units"
if [[ $presets == *" native "* ]] && needs_db "$native_dir"; then
  project_sources "$native_dir" >"$native_units"
  tidy native "$native_dir" "$native_units"
  fm_check "clang-tidy native ($native_dir)" $?
elif [[ $presets == *" native "* ]]; then
  fm_check "clang-tidy native ($native_dir)" 1
fi
if [[ $presets == *" win64 "* ]] && needs_db "$win64_dir"; then
  # On Windows: the units that only the win64 build has (xwin32/, platform_win32.cpp, their
  # tests) and those whose own text has Windows branches; the rest was read above already
  # and differs only in the headers' Windows branches, which these units reach as well.
  project_sources "$win64_dir" | while read -r unit; do
    if ! grep -qxF "$unit" "$native_units" || grep -qE '\b_?WIN(32|64)\b' "$unit"; then
      echo "$unit"
    fi
  done >"$win64_units"
  mapfile -t mingw_args < <(mingw_cxx_includes)
  # The win64 database names mingw's g++; clang is told the target and, instead of the
  # host's C++ headers, mingw's. The response files of the include paths are read as is.
  tidy win64 "$win64_dir" "$win64_units" --extra-arg=--target=x86_64-w64-mingw32 \
    --extra-arg=-nostdinc++ "${mingw_args[@]}"
  fm_check "clang-tidy win64 ($win64_dir)" $?
elif [[ $presets == *" win64 "* ]]; then
  fm_check "clang-tidy win64 ($win64_dir)" 1
fi

# ---- 3. cppcheck
# The warning, performance and portability classes, and of the style class only the ids
# that point at faults (see the list below); the rest of the style class is taste, as is
# useInitializationList (assignments in the widgets' constructor bodies).
style_faults=(
  knownConditionTrueFalse duplicateCondition duplicateExpression duplicateBranch
  identicalConditionAfterEarlyExit identicalInnerCondition oppositeInnerCondition
  redundantAssignment redundantAssignInSwitch redundantCondition redundantInitialization
  unreadVariable unusedVariable unsignedLessThanZero unsignedPositive comparisonOfBoolWithInt
  clarifyCalculation clarifyCondition duplicateAssignExpression multiCondition
  shadowVariable shadowArgument shadowFunction selfAssignment badBitmaskCheck
  incorrectLogicOperator moduloAlwaysTrueFalse oppositeExpression
)
# cppcheck_target TARGET BUILD_DIR CPPCHECK_ARGS...: checks the translation units of that
# build with only the given platform macros defined.
cppcheck_target() {
  local target=$1 dir=$2
  shift 2
  needs_db "$dir" || return 1
  project_sources "$dir" >"$scratch/cppcheck-$target-files"
  local version
  version=$(sed -nE 's/^project\(fillmeter VERSION ([0-9][0-9.]*).*/\1/p' CMakeLists.txt)
  local keep
  keep=$(printf '%s|' "${style_faults[@]}")
  cppcheck --quiet --std=c++17 --language=c++ -j "$jobs" --inline-suppr \
    --enable=warning,performance,portability,style --library=std --library=googletest \
    --error-exitcode=0 -I "$root" "-DFILLMETER_VERSION=\"$version\"" \
    -DFILLMETER_TEST_DATA=\"data\" \
    --suppress='*:/usr/*' --suppress=useInitializationList --template='{file}:{line}: {severity}: {message} [{id}]' \
    "$@" --file-list="$scratch/cppcheck-$target-files" \
    >"$scratch/cppcheck-$target.log" 2>&1
  # Style findings outside the list above are dropped; everything else counts.
  grep -E '^[^ ].*:[0-9]+: [a-z]+: ' "$scratch/cppcheck-$target.log" |
    grep -E ": (error|warning|performance|portability): |\[(${keep%|})\]$" |
    sed "s|^$root/||" | sort -u >"$scratch/cppcheck-$target-findings"
  sed 's/^/    /' "$scratch/cppcheck-$target-findings" | head -200
  echo "    $target: $(wc -l <"$scratch/cppcheck-$target-files") units, $(wc -l <"$scratch/cppcheck-$target-findings") findings"
  [ ! -s "$scratch/cppcheck-$target-findings" ]
}

echo "== cppcheck ($(cppcheck --version | sed 's/Cppcheck //'))"
if [[ $presets == *" native "* ]]; then
  cppcheck_target native "$native_dir" --platform=unix64 --library=posix --library=gnu \
    -D__linux__ -D__GNUC__ -D__x86_64__
  fm_check "cppcheck native" $?
fi
if [[ $presets == *" win64 "* ]]; then
  cppcheck_target win64 "$win64_dir" --platform=win64 --library=windows \
    -D_WIN32 -D_WIN64 -D__MINGW32__ -D__MINGW64__ -D__GNUC__ -D__x86_64__
  fm_check "cppcheck win64" $?
fi

# ---- 4. the man page
echo "== man page"
groff -ww -man -Tutf8 doc/fillmeter.1 2>"$scratch/groff.log" >/dev/null
[ -s "$scratch/groff.log" ] && sed 's/^/    /' "$scratch/groff.log"
[ ! -s "$scratch/groff.log" ]
fm_check "groff -ww: doc/fillmeter.1 without warnings" $?

# ---- 5. the X-free parts
if [[ $presets == *" native "* ]]; then
  echo "== X-free parts"
  needs_db "$native_dir" &&
    python3 - "$native_dir/compile_commands.json" <<'EOF'
import json, re, sys
# The dependency file of each unit of the two libraries, named by its -o output.
bad, seen = [], 0
for entry in json.load(open(sys.argv[1])):
    out = re.search(r" -o (\S+)", entry["command"])
    if not out or not re.search(r"/(fillmeter_report|brisk_core)\.dir/", out.group(1)):
        continue
    seen += 1
    with open(entry["directory"] + "/" + out.group(1) + ".d", encoding="utf-8") as f:
        deps = f.read()
    if re.search(r"X11/|toolkit/(brisk|xport|internal)\.h|xwin32/", deps):
        bad.append(entry["file"])
print("    %d units, %d include an X header or Brisk's drawing" % (seen, len(bad)))
for path in bad:
    print("    " + path)
sys.exit(1 if bad or seen == 0 else 0)
EOF
  fm_check "fillmeter_report and brisk_core include no X header" $?
fi

fm_summary lint
