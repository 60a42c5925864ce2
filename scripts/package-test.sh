#!/usr/bin/env bash
# Builds the packages from the configured build trees, unpacks them into a scratch
# directory and runs what they hold, the way a user would get it:
#   .deb from build/native: dpkg -x, the installed program, its man page, its Depends;
#   .zip from build/win64:  unpacked, the README, the program under Wine.
#   and the README's commands for the two: apt-get install --simulate with the .deb, and
#   scripts/report.sh, which builds from source and prints the report.
# FILLMETER_NATIVE_BUILD and FILLMETER_WIN64_BUILD choose other trees; a preset left out of
# FILLMETER_PRESETS (as for scripts/check.sh) is skipped. Exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
root=$(pwd)
. "$root/scripts/lib.sh"

native_dir=${FILLMETER_NATIVE_BUILD:-$root/build/native}
win64_dir=${FILLMETER_WIN64_BUILD:-$root/build/win64}
presets=" ${FILLMETER_PRESETS:-native win64} "

# The one version, as project() states it.
version=$(sed -nE 's/^project\(fillmeter VERSION ([0-9][0-9.]*).*/\1/p' CMakeLists.txt)
mock_summary="example mounts, /data 85%, / 60%, /boot 10% (width 20)"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/fillmeter-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT


# run_case DESCRIPTION WANT_RC WANT_STDOUT WANT_LAST_LINE -- COMMAND...: runs a program
# without a display, folds CR LF, and compares the exit code and either the whole standard
# output or (WANT_STDOUT empty) only its last line. Standard error must stay empty.
run_case() {
  local what=$1 want_rc=$2 want_out=$3 want_last=$4
  shift 5
  local out err rc
  out=$(env -u DISPLAY "$@" 2>"$scratch/stderr" </dev/null)
  rc=$?
  out=${out//$'\r'/}
  err=$(tr -d '\r' <"$scratch/stderr")
  if [ "$rc" != "$want_rc" ]; then
    fm_fail "$what: exit code $rc, want $want_rc"
  elif [ -n "$want_out" ] && [ "$out" != "$want_out" ]; then
    fm_fail "$what: printed '$out', want '$want_out'"
  elif [ -n "$want_last" ] && [ "$(printf '%s\n' "$out" | tail -n 1)" != "$want_last" ]; then
    fm_fail "$what: last line '$(printf '%s\n' "$out" | tail -n 1)', want '$want_last'"
  elif [ -n "$err" ]; then
    fm_fail "$what: standard error '$err'"
  else
    fm_pass "$what"
  fi
}

# make_package BUILD_DIR OUT_DIR: runs cpack on a build tree (configuring it again when it
# predates the packaging rules) and leaves the package in OUT_DIR.
make_package() {
  local dir=$1 out=$2
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    echo "  $dir is not configured"
    return 1
  fi
  if [ ! -f "$dir/CPackConfig.cmake" ] && ! cmake "$dir" >"$out.log" 2>&1; then
    tail -20 "$out.log"
    return 1
  fi
  mkdir -p "$out"
  if ! (cd "$dir" && cpack --config CPackConfig.cmake -B "$out") >"$out.log" 2>&1; then
    tail -30 "$out.log"
    # cpack builds the tree first; show why that failed.
    find "$out" -name PreinstallOutput.log -exec tail -30 {} \;
    return 1
  fi
}

# groff_clean FILE: the page renders without a single warning.
groff_clean() {
  local warnings
  warnings=$(groff -ww -man -Tutf8 "$1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$warnings" | head -10; return 1; }
}

# filled_in FILE PATTERN: the build put the version in (PATTERN matches) and left no
# @VARIABLE@ behind.
filled_in() { grep -q "$2" "$1" && ! grep -q '@[A-Z_]*@' "$1"; }

# man_shows_name PAGE: man-db finds and formats the page.
man_shows_name() {
  MANWIDTH=80 man -l "$1" 2>/dev/null |
    grep -q 'fillmeter - ASCII bar chart of disk usage by mount point'
}

# crlf_only FILE: every line ends in CR LF, so Notepad shows the lines as written.
crlf_only() { [ -s "$1" ] && [ "$(grep -c $'\r$' "$1")" = "$(wc -l <"$1")" ]; }

if [ -z "$version" ]; then
  fm_fail "version from CMakeLists.txt"
fi

if [[ $presets == *" native "* ]]; then
  echo "== .deb from $native_dir"
  deb=""
  if make_package "$native_dir" "$scratch/deb"; then
    deb=$(find "$scratch/deb" -maxdepth 1 -name "fillmeter_${version}_*.deb" | head -n 1)
  fi
  if [ -z "$deb" ]; then
    fm_fail "cpack makes fillmeter_${version}_<arch>.deb"
  else
    fm_pass "cpack makes $(basename "$deb")"
    fm_run "package version is $version" \
      test "$(dpkg-deb -f "$deb" Version)" = "$version"

    # Nothing but the two programs, the man page, the shell completions and the metrics
    # units: no test programs, no GoogleTest files.
    contents=$(dpkg-deb -c "$deb" | awk '{print $NF}' | grep -v '/$' | sort | tr '\n' ' ')
    want="./usr/bin/fillmeter ./usr/lib/systemd/system/fillmeter-metrics.service"
    want+=" ./usr/lib/systemd/system/fillmeter-metrics.timer"
    want+=" ./usr/libexec/fillmeter/fillmeter-window"
    want+=" ./usr/share/bash-completion/completions/fillmeter"
    want+=" ./usr/share/fish/vendor_completions.d/fillmeter.fish"
    want+=" ./usr/share/man/man1/fillmeter.1.gz ./usr/share/zsh/vendor-completions/_fillmeter "
    fm_run "package holds usr/bin/fillmeter, its window program, the man page, the completions and the units" \
      test "$contents" = "$want"

    # Depends lists libX11's package and otherwise only the C and C++ runtimes.
    depends=$(dpkg-deb -f "$deb" Depends)
    names=$(echo "$depends" | sed -E 's/[,|]/\n/g' | sed -E 's/\(.*\)//; s/[[:space:]]//g; /^$/d')
    if ! echo "$names" | grep -qx 'libx11-6'; then
      fm_fail "Depends names libx11-6: '$depends'"
    elif echo "$names" | grep -vqxE 'libx11-6|libc6|libgcc-s1|libstdc\+\+6'; then
      fm_fail "Depends holds nothing besides libx11-6 and the runtimes: '$depends'"
    else
      fm_pass "Depends: $depends"
    fi

    # The README's install line, as far as it goes without changing this machine: apt
    # accepts the file and finds every package it depends on.
    if apt-get install --simulate "$deb" >"$scratch/apt.out" 2>&1 &&
      grep -q "^Inst fillmeter ($version " "$scratch/apt.out"; then
      fm_pass "apt-get install --simulate takes the .deb and its Depends"
    else
      fm_fail "apt-get install --simulate takes the .deb: $(tail -3 "$scratch/apt.out")"
    fi

    inst="$scratch/root"
    if dpkg -x "$deb" "$inst"; then
      fm_pass "dpkg -x unpacks the package"
    else
      fm_fail "dpkg -x unpacks the package"
    fi
    prog="$inst/usr/bin/fillmeter"
    run_case "installed fillmeter --version" 0 "fillmeter $version" "" -- "$prog" --version
    run_case "installed fillmeter --logic mock" 0 "" "$mock_summary" -- "$prog" --logic mock
    # The console program needs nothing but the C library and its loader; the window
    # program is found from where the console program is installed.
    needed=$(readelf -d "$prog" 2>/dev/null | sed -nE 's/.*Shared library: \[(.*)\]/\1/p' |
      sort | tr '\n' ' ')
    fm_run "installed fillmeter loads only the C library ($needed)" \
      test "$needed" = "ld-linux-x86-64.so.2 libc.so.6 " -o "$needed" = "libc.so.6 "
    # The installed bash completion, sourced as bash-completion does, offers the options.
    offered=$(bash -c '. "$1"; COMP_WORDS=(fillmeter --so); COMP_CWORD=1; _fillmeter
      echo "${COMPREPLY[*]}"' bash "$inst/usr/share/bash-completion/completions/fillmeter")
    fm_run "installed bash completion completes --so to --sort ($offered)" \
      test "$offered" = "--sort"
    shot="$scratch/installed-shot.png"
    if tests/xvfb-run.sh "$prog" --screenshot "$shot" >"$scratch/shot.out" 2>&1 &&
      [ "$(head -c 8 "$shot" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]; then
      fm_pass "installed fillmeter opens its window and writes a screenshot"
    else
      fm_fail "installed fillmeter opens its window and writes a screenshot: $(cat "$scratch/shot.out")"
    fi

    # The units: systemd checks them where it can, with the command pointed at the unpacked
    # program; everywhere their command is run as the timer would run it, with the folder it
    # writes to moved into the scratch directory.
    units="$inst/usr/lib/systemd/system"
    if command -v systemd-analyze >/dev/null; then
      mkdir -p "$scratch/units"
      sed "s#/usr/bin/fillmeter #$prog #" "$units/fillmeter-metrics.service" \
        >"$scratch/units/fillmeter-metrics.service"
      cp "$units/fillmeter-metrics.timer" "$scratch/units/"
      fm_run "systemd-analyze verify accepts the service and the timer" \
        systemd-analyze verify --man=no "$scratch/units/fillmeter-metrics.service" \
        "$scratch/units/fillmeter-metrics.timer"
    fi
    fm_run "the timer fires every minute" \
      grep -qx 'OnCalendar=minutely' "$units/fillmeter-metrics.timer"
    cmd=$(sed -n 's/^ExecStart=//p' "$units/fillmeter-metrics.service")
    mkdir -p "$scratch/textfile"
    cmd=${cmd//\/var\/lib\/prometheus\/node-exporter/$scratch/textfile}
    cmd=${cmd/\/usr\/bin\/fillmeter/$prog}
    if [[ $cmd == "$prog --metrics --write $scratch/textfile/fillmeter.prom" ]] &&
      env -u DISPLAY $cmd </dev/null && grep -q '^fillmeter_filesystem_size_bytes{' \
        "$scratch/textfile/fillmeter.prom"; then
      fm_pass "the service's command writes the metrics file"
    else
      fm_fail "the service's command writes the metrics file: '$cmd'"
    fi

    page="$inst/usr/share/man/man1/fillmeter.1.gz"
    if [ -f "$page" ] && gzip -dc "$page" >"$scratch/fillmeter.1"; then
      fm_pass "man page fillmeter(1) in usr/share/man/man1"
      fm_run "installed man page renders without warnings" groff_clean "$scratch/fillmeter.1"
      fm_run "installed man page carries version $version" filled_in "$scratch/fillmeter.1" \
        "^\.TH FILLMETER 1 .*\"fillmeter $version\""
      fm_run "man -l shows the NAME line" man_shows_name "$page"
    else
      fm_fail "man page fillmeter(1) in usr/share/man/man1"
    fi
  fi
  # The README's first quick-start command: it builds build/native and prints the report.
  if bash scripts/report.sh >"$scratch/report.out" 2>&1 &&
    head -n 1 "$scratch/report.out" | grep -q '^MOUNT  *FS  *USED%  USAGE'; then
    fm_pass "scripts/report.sh builds the program and prints the report"
  else
    fm_fail "scripts/report.sh builds the program and prints the report: $(tail -3 "$scratch/report.out")"
  fi
fi

if [[ $presets == *" win64 "* ]]; then
  echo "== .zip from $win64_dir"
  zipfile=""
  if make_package "$win64_dir" "$scratch/zip"; then
    zipfile=$scratch/zip/fillmeter-$version-win64.zip
    [ -f "$zipfile" ] || zipfile=""
  fi
  if [ -z "$zipfile" ]; then
    fm_fail "cpack makes fillmeter-$version-win64.zip"
  else
    fm_pass "cpack makes $(basename "$zipfile")"
    top="fillmeter-$version-win64"
    listing=$(cmake -E tar tf "$zipfile" | grep -v '/$' | sort | tr '\n' ' ')
    fm_run "zip holds $top/fillmeter.exe and $top/README.txt only" \
      test "$listing" = "$top/README.txt $top/fillmeter.exe "
    mkdir -p "$scratch/unzipped"
    if (cd "$scratch/unzipped" && cmake -E tar xf "$zipfile"); then
      fm_pass "the archive unpacks"
    else
      fm_fail "the archive unpacks"
    fi
    readme="$scratch/unzipped/$top/README.txt"
    fm_run "README.txt names version $version" filled_in "$readme" "^fillmeter $version for Windows"
    fm_run "README.txt has CR LF line ends" crlf_only "$readme"

    exe="$scratch/unzipped/$top/fillmeter.exe"
    export WINEPREFIX=$root/build/wineprefix  # the project's own, never an inherited one
    export WINEDEBUG=-all
    bash scripts/wine-prefix.sh >/dev/null 2>&1 || true
    run_case "fillmeter.exe --version under Wine" 0 "fillmeter $version" "" -- \
      cmake/wine-run.sh "$exe" --version
    run_case "fillmeter.exe --logic mock under Wine" 0 "" "$mock_summary" -- \
      cmake/wine-run.sh "$exe" --logic mock
  fi
fi

fm_summary package-test
