#!/usr/bin/env bash
# Draws the parity scene with the real Xlib (the native build's xwin32_scene_ref) on the X
# server of xvfb-run.sh, then runs the Windows parity test against that reference.
#   tests/xwin32/parity.sh NATIVE_REF_PROGRAM PARITY_TEST_EXE REFERENCE_FILE
# Exits 77 (skipped) when the native program has not been built.
set -u
here=$(cd "$(dirname "$0")/../.." && pwd)
ref_prog=$1
test_exe=$2
ref_file=$3
if [ ! -x "$ref_prog" ]; then
  echo "parity: skipped: no native reference program at $ref_prog" >&2
  echo "parity: build the native preset first, or set FILLMETER_NATIVE_BUILD" >&2
  exit 77
fi
"$ref_prog" "$ref_file" || exit 1
FILLMETER_SCENE_REF="Z:$ref_file" exec "$here/cmake/wine-run.sh" "$test_exe"
