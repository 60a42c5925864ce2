#!/usr/bin/env bash
# Makes sure the Debian packages a step needs are installed.
#   scripts/deps.sh report   what building the native program needs
#   scripts/deps.sh all      what building both targets and running every test needs
#   scripts/deps.sh bench    what bench/df_compare.sh times and compares with
# As root the missing packages are installed; otherwise the one apt-get line that would
# install them is printed and the script fails.
set -euo pipefail

report=(cmake make g++ libx11-dev)
all=("${report[@]}" googletest python3 g++-mingw-w64-x86-64-posix wine wine64 fonts-wine
     fonts-liberation xvfb xdotool x11-apps openbox
     clang-format-14 clang-tidy-14 cppcheck groff-base man-db dpkg-dev file
     clang-14 libclang-rt-14-dev fuse3 libfuse3-dev pkg-config procps util-linux
     prometheus prometheus-node-exporter unicode-data zsh fish lintian)
bench=(hyperfine dfc time)

case "${1:-all}" in
  report) want=("${report[@]}") ;;
  all) want=("${all[@]}") ;;
  bench) want=("${bench[@]}") ;;
  *) echo "usage: scripts/deps.sh report|all|bench" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages; install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q >/dev/null
apt-get install -y -q "${missing[@]}" >/dev/null
