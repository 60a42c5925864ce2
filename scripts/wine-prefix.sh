#!/usr/bin/env bash
# Makes the Wine prefix the Windows tests run in (once; later calls return at once).
# A new prefix prints its own chatter on its first run, so it is made here, before any
# test judges standard error.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/lib.sh"
# Always the project's own prefix: a user's own is never written into.
export WINEPREFIX=$here/build/wineprefix
export WINEDEBUG=-all
wine=$FM_WINE

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  env -u DISPLAY "$wine" wineboot -i >/dev/null 2>&1 || true
  "$FM_WINESERVER" -w 2>/dev/null || true
fi

# Debian's Wine does not find its own fonts: give the prefix links to them.
fonts="$WINEPREFIX/drive_c/windows/Fonts"
mkdir -p "$fonts"
for f in /usr/share/wine/fonts/*; do
  [ -e "$f" ] || continue
  [ -e "$fonts/$(basename "$f")" ] || ln -s "$f" "$fonts/$(basename "$f")"
done
# "Consolas", the layer's fixed-width face, is not in the prefix; pin it to Liberation Mono
# (fonts-liberation), so that every prefix draws the same glyphs instead of whatever the
# font matcher picks. Once per prefix: reg starts the prefix's programs, about a second.
if [ ! -f "$WINEPREFIX/.fillmeter-fonts" ]; then
  if env -u DISPLAY "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Consolas \
    /d 'Liberation Mono' /f >/dev/null 2>&1; then
    touch "$WINEPREFIX/.fillmeter-fonts"
  fi
  # reg leaves its Wine server running for a few seconds, and a session begun without a
  # display keeps a display-less desktop of 1024 by 768 where no window appears on X. Let
  # it end, so the tests' session starts its desktop on their X server.
  "$FM_WINESERVER" -w 2>/dev/null || true
fi
echo "$WINEPREFIX"
