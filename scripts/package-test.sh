#!/usr/bin/env bash
# Builds the packages from the configured build trees, unpacks them into a scratch
# directory and runs what they hold, the way a user would get it:
#   .debs from build/native: lintian, their files and Depends, dpkg -x and what the
#                           unpacked programs do, the units, a /usr/local install; as root
#                           also dpkg -i, a run, and dpkg -P leaving nothing behind;
#   .zip from build/win64:  unpacked, the README, the program under Wine.
#   and the README's commands for the two: apt-get install --simulate with the .debs, and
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

# deb_names DEB: the package names of a .deb's Depends, one a line, versions left out.
deb_names() {
  dpkg-deb -f "$1" Depends | sed -E 's/[,|]/\n/g' | sed -E 's/\(.*\)//; s/[[:space:]]//g; /^$/d'
}

# deb_files DEB: the files a .deb holds, sorted, on one line.
deb_files() { dpkg-deb -c "$1" | awk '{print $NF}' | grep -v '/$' | sort | tr '\n' ' '; }

# lintian_clean DEB...: lintian, with every tag it knows shown, says nothing.
lintian_clean() {
  local said
  said=$(lintian --tag-display-limit 0 -I -E --pedantic "$@" 2>/dev/null)
  [ -z "$said" ] || { echo "$said" | head -20; return 1; }
}

# What a package could leave behind: the names under the folders it writes to.
system_files() {
  find /etc /usr /var/lib/prometheus /var/lib/systemd -xdev 2>/dev/null | sort
}

# installed_cycle CONSOLE_DEB WINDOW_DEB: installs the console package alone on this system
# (it must be free of fillmeter), runs it, adds the window package, enables the timer by
# hand as systemctl would and lets the service's command write its file, then purges both
# and compares the system's files with what they were before.
installed_cycle() {
  local console=$1 window=$2 wants=/etc/systemd/system/timers.target.wants
  local textfile=/var/lib/prometheus/node-exporter made=()
  if [ "$(id -u)" != 0 ] || ! command -v dpkg >/dev/null; then
    fm_skip "install, run and purge" "needs root and dpkg"
    return
  fi
  if dpkg-query -W fillmeter fillmeter-window >/dev/null 2>&1; then
    fm_skip "install, run and purge" "fillmeter is installed on this system"
    return
  fi
  # Folders that are the system's, not the package's, made first when they are missing.
  for d in "$wants" "$textfile"; do
    [ -d "$d" ] || { mkdir -p "$d" && made+=("$d"); }
  done
  system_files >"$scratch/before"
  if dpkg -i "$console" >"$scratch/dpkg.log" 2>&1; then
    fm_pass "dpkg -i installs $(basename "$console") alone"
  else
    fm_fail "dpkg -i installs $(basename "$console") alone" "$(tail -5 "$scratch/dpkg.log")"
  fi
  run_case "installed /usr/bin/fillmeter --version" 0 "fillmeter $version" "" -- \
    /usr/bin/fillmeter --version
  local out rc
  out=$(DISPLAY=:99 /usr/bin/fillmeter 2>&1 </dev/null)
  rc=$?
  fm_run "without the window package, a window start says so (rc $rc: $out)" \
    test "$rc:$out" = "1:fillmeter: the window is not installed (package fillmeter-window)"
  if dpkg -i "$window" >>"$scratch/dpkg.log" 2>&1 &&
    [ -x /usr/libexec/fillmeter/fillmeter-window ]; then
    fm_pass "dpkg -i installs $(basename "$window")"
  else
    fm_fail "dpkg -i installs $(basename "$window")" "$(tail -5 "$scratch/dpkg.log")"
  fi
  fm_run "dpkg --verify finds both packages as shipped" dpkg --verify fillmeter fillmeter-window
  ln -s /usr/lib/systemd/system/fillmeter-metrics.timer "$wants/fillmeter-metrics.timer"
  local cmd
  cmd=$(sed -n 's/^ExecStart=//p' /usr/lib/systemd/system/fillmeter-metrics.service)
  if (umask 0022 && env -u DISPLAY $cmd </dev/null) && [ -s "$textfile/fillmeter.prom" ]; then
    fm_pass "the installed service's command writes $textfile/fillmeter.prom"
  else
    fm_fail "the installed service's command writes $textfile/fillmeter.prom"
  fi
  if dpkg -P fillmeter-window fillmeter >>"$scratch/dpkg.log" 2>&1; then
    fm_pass "dpkg -P purges both packages"
  else
    fm_fail "dpkg -P purges both packages" "$(tail -5 "$scratch/dpkg.log")"
  fi
  system_files >"$scratch/after"
  local left
  left=$(comm -13 "$scratch/before" "$scratch/after" | tr '\n' ' ')
  fm_run "nothing of fillmeter's is left after the purge: '$left'" test -z "$left"
  rm -f "$wants/fillmeter-metrics.timer" "$textfile/fillmeter.prom"
  for d in "${made[@]}"; do rmdir -p --ignore-fail-on-non-empty "$d" 2>/dev/null; done
}

if [[ $presets == *" native "* ]]; then
  echo "== .debs from $native_dir"
  deb=""
  wdeb=""
  if make_package "$native_dir" "$scratch/deb"; then
    deb=$(find "$scratch/deb" -maxdepth 1 -name "fillmeter_${version}_*.deb" | head -n 1)
    wdeb=$(find "$scratch/deb" -maxdepth 1 -name "fillmeter-window_${version}_*.deb" | head -n 1)
  fi
  if [ -z "$deb" ] || [ -z "$wdeb" ]; then
    fm_fail "cpack makes fillmeter_${version}_<arch>.deb and fillmeter-window_${version}_<arch>.deb"
  else
    fm_pass "cpack makes $(basename "$deb") and $(basename "$wdeb")"
    fm_run "package versions are $version" \
      test "$(dpkg-deb -f "$deb" Version) $(dpkg-deb -f "$wdeb" Version)" = "$version $version"
    if command -v lintian >/dev/null; then
      fm_run "lintian finds nothing in either package" lintian_clean "$deb" "$wdeb"
    else
      fm_fail "lintian finds nothing in either package" "lintian is not installed"
    fi

    # The console package: the program, its man page, the shell completions, the metrics
    # units and the package's documents; the window package: the window program and its documents. No test
    # programs, no GoogleTest files.
    doc=./usr/share/doc
    want="./usr/bin/fillmeter ./usr/lib/systemd/system/fillmeter-metrics.service"
    want+=" ./usr/lib/systemd/system/fillmeter-metrics.timer"
    want+=" ./usr/share/bash-completion/completions/fillmeter $doc/fillmeter/changelog.gz"
    want+=" $doc/fillmeter/copyright ./usr/share/fish/vendor_completions.d/fillmeter.fish"
    want+=" ./usr/share/man/man1/fillmeter.1.gz ./usr/share/zsh/vendor-completions/_fillmeter "
    fm_run "fillmeter holds the program, the man page, the completions, the units, copyright and changelog" \
      test "$(deb_files "$deb")" = "$want"
    want="./usr/libexec/fillmeter/fillmeter-window $doc/fillmeter-window/changelog.gz"
    want+=" $doc/fillmeter-window/copyright "
    fm_run "fillmeter-window holds the window program, copyright and changelog" \
      test "$(deb_files "$wdeb")" = "$want"

    # A server installs the console package without any X library: it Depends on the C
    # library alone and only Recommends the window.
    fm_run "fillmeter Depends on libc6 alone: '$(dpkg-deb -f "$deb" Depends)'" \
      test "$(deb_names "$deb" | tr '\n' ' ')" = "libc6 "
    fm_run "fillmeter Recommends fillmeter-window" \
      test "$(dpkg-deb -f "$deb" Recommends)" = "fillmeter-window"
    names=$(deb_names "$wdeb")
    if ! echo "$names" | grep -qx 'libx11-6' || ! echo "$names" | grep -qx 'fillmeter'; then
      fm_fail "fillmeter-window Depends on libx11-6 and fillmeter: '$(dpkg-deb -f "$wdeb" Depends)'"
    elif echo "$names" | grep -vqxE 'fillmeter|libx11-6|libc6|libgcc-s1|libstdc\+\+6'; then
      fm_fail "fillmeter-window Depends on nothing else but the runtimes: '$(dpkg-deb -f "$wdeb" Depends)'"
    else
      fm_pass "fillmeter-window Depends: $(dpkg-deb -f "$wdeb" Depends)"
    fi
    # The README's install line, as far as it goes without changing this machine: apt
    # accepts the files and finds every package they depend on.
    if apt-get install --simulate "$deb" "$wdeb" >"$scratch/apt.out" 2>&1 &&
      grep -q "^Inst fillmeter ($version " "$scratch/apt.out" &&
      grep -q "^Inst fillmeter-window ($version " "$scratch/apt.out"; then
      fm_pass "apt-get install --simulate takes both .debs and their Depends"
    else
      fm_fail "apt-get install --simulate takes both .debs: $(tail -3 "$scratch/apt.out")"
    fi
    fm_run "the copyright file is machine-readable and MIT (Expat)" \
      grep -qx 'License: Expat' <(dpkg-deb --fsys-tarfile "$deb" |
        tar xO ./usr/share/doc/fillmeter/copyright)

    inst="$scratch/root"
    if dpkg -x "$deb" "$inst" && dpkg -x "$wdeb" "$inst"; then
      fm_pass "dpkg -x unpacks both packages"
    else
      fm_fail "dpkg -x unpacks both packages"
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
    for setting in KillMode=process UMask=0022; do
      fm_run "the service has $setting" grep -qx "$setting" "$units/fillmeter-metrics.service"
    done
    cmd=$(sed -n 's/^ExecStart=//p' "$units/fillmeter-metrics.service")
    mkdir -p "$scratch/textfile"
    cmd=${cmd//\/var\/lib\/prometheus\/node-exporter/$scratch/textfile}
    cmd=${cmd/\/usr\/bin\/fillmeter/$prog}
    if [[ $cmd == "$prog --metrics --all --exclude-type "*" --write $scratch/textfile/fillmeter.prom" ]] &&
      env -u DISPLAY $cmd </dev/null && grep -q '^fillmeter_filesystem_size_bytes{' \
        "$scratch/textfile/fillmeter.prom"; then
      fm_pass "the service's command writes the metrics file"
    else
      fm_fail "the service's command writes the metrics file: '$cmd'"
    fi
    # The types node's own collector leaves out are left out; tmpfs is not.
    excluded=$(echo "$cmd" | sed -nE 's/.*--exclude-type ([^ ]+).*/\1/p' | tr ',' '\n')
    missing=""
    for t in squashfs overlay nsfs devtmpfs iso9660 proc sysfs cgroup2 devpts; do
      echo "$excluded" | grep -qx "$t" || missing+=" $t"
    done
    fm_run "the service leaves out the pseudo types (missing:$missing) and keeps tmpfs" \
      test -z "$missing" -a -z "$(echo "$excluded" | grep -x tmpfs)"

    # Installed anywhere else, the unit names the program where that install put it.
    if DESTDIR="$scratch/local" cmake --install "$native_dir" --prefix /usr/local \
      --component console >"$scratch/install.log" 2>&1; then
      fm_run "a /usr/local install's service runs /usr/local/bin/fillmeter" \
        grep -q '^ExecStart=/usr/local/bin/fillmeter ' \
        "$scratch/local/usr/local/lib/systemd/system/fillmeter-metrics.service"
    else
      fm_fail "cmake --install --prefix /usr/local" "$(tail -5 "$scratch/install.log")"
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

    installed_cycle "$deb" "$wdeb"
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
    fm_run "zip holds $top/fillmeter.exe, $top/README.txt and $top/LICENSE.txt only" \
      test "$listing" = "$top/LICENSE.txt $top/README.txt $top/fillmeter.exe "
    mkdir -p "$scratch/unzipped"
    if (cd "$scratch/unzipped" && cmake -E tar xf "$zipfile"); then
      fm_pass "the archive unpacks"
    else
      fm_fail "the archive unpacks"
    fi
    readme="$scratch/unzipped/$top/README.txt"
    fm_run "README.txt names version $version" filled_in "$readme" "^fillmeter $version for Windows"
    fm_run "README.txt has CR LF line ends" crlf_only "$readme"
    license="$scratch/unzipped/$top/LICENSE.txt"
    fm_run "LICENSE.txt is the MIT licence with CR LF line ends" \
      grep -q '^Permission is hereby granted, free of charge' "$license"
    fm_run "LICENSE.txt has CR LF line ends" crlf_only "$license"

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
