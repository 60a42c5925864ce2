#!/usr/bin/env bash
# Runs a Windows program under Wine with the project's prefix and without Wine's chatter.
# The prefix is made by scripts/wine-prefix.sh before the tests start.
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/lib.sh"
export WINEPREFIX=${WINEPREFIX:-$here/build/wineprefix}
export WINEDEBUG=-all
exec "$FM_WINE" "$@"
