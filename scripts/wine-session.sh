#!/usr/bin/env bash
# The Wine session of a run of the Windows tests: ctest's fixture "wine" (tests/CMakeLists.txt)
# starts it before the first Windows test and stops it after the last.
#   scripts/wine-session.sh start STATE_DIR
#     makes the project's prefix (scripts/wine-prefix.sh), starts its Wine server as a
#     persistent one, and starts Wine's services and desktop on an X server of the tests'
#     size that lives as long as the session;
#   scripts/wine-session.sh stop STATE_DIR
#     ends the Wine server and the X server that start started.
# STATE_DIR (the build tree) keeps what stop needs in wine-session.state. A session that
# was never stopped (an interrupted run) is stopped by the next start. A persistent server
# some other run keeps on the prefix is used as it is and left to that run to end.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/lib.sh"
# Always the project's own prefix, never one inherited from the environment.
export WINEPREFIX=$here/build/wineprefix
export WINEDEBUG=-all

if [ $# != 2 ] || { [ "$1" != start ] && [ "$1" != stop ]; }; then
  echo "usage: scripts/wine-session.sh start|stop STATE_DIR" >&2
  exit 2
fi
state=$2/wine-session.state

# stop: ends what the state file names, then forgets it.
stop() {
  [ -f "$state" ] || return 0
  local server xvfb
  server=$(sed -n 's/^server=//p' "$state")
  xvfb=$(sed -n 's/^xvfb=//p' "$state")
  if [ "$server" = 1 ]; then
    "$FM_WINESERVER" -k 2>/dev/null
    timeout 30 "$FM_WINESERVER" -w 2>/dev/null
  fi
  # Only while that process is still an Xvfb: its id may have been given to another since.
  if [ -n "$xvfb" ] && [ "$(readlink "/proc/$xvfb/exe" 2>/dev/null)" = "$(command -v Xvfb)" ]; then
    kill "$xvfb" 2>/dev/null
  fi
  rm -f "$state"
}

stop
[ "$1" = stop ] && exit 0

mkdir -p "$2"
bash "$here/scripts/wine-prefix.sh" >/dev/null || {
  echo "wine-session.sh: could not make the Wine prefix $WINEPREFIX" >&2
  exit 1
}
# A server that is already running refuses -p (status 2). One that is not persistent (a
# program of the prefix ended a moment ago) ends within seconds; one that still runs after
# that is taken to be another run's persistent server.
server=0
for _ in 1 2 3; do
  "$FM_WINESERVER" -p </dev/null >/dev/null 2>&1
  rc=$?
  if [ $rc = 0 ]; then
    server=1
    break
  fi
  if [ $rc != 2 ]; then
    echo "wine-session.sh: $FM_WINESERVER -p failed (status $rc)" >&2
    exit 1
  fi
  if ! timeout 10 "$FM_WINESERVER" -w 2>/dev/null; then
    echo "wine-session.sh: using the Wine server already running on $WINEPREFIX"
    break
  fi
done
echo "server=$server" >"$state"
[ "$server" = 1 ] || exit 0

# A persistent server makes each Wine start cost tens of milliseconds, not half a second.
# The first program of a server session starts Wine's own services and its desktop, which
# outlive it and keep its output pipes open; start them here, on /dev/null, so that no test
# waits on them. The desktop takes the size of the display it starts on, so it gets an X
# server of the tests' size that lives as long as the Wine server.
if fm_xvfb_start 24; then
  echo "xvfb=$fm_xvfb_pid" >>"$state"
  DISPLAY=$fm_xvfb_display "$here/cmake/wine-run.sh" cmd /c exit </dev/null >/dev/null 2>&1
fi
echo "Wine session on $WINEPREFIX (desktop on ${fm_xvfb_display:-no X server})"
exit 0
