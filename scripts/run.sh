#!/usr/bin/env bash
# Sets up, builds the four programs and the demo data, and starts the suite at its control
# program; without a display, on a private Xvfb of its own.
set -euo pipefail
usage() {
  cat <<'TEXT'
Usage: scripts/run.sh [--help] [--] [DOVRA_ARGUMENT...]
Installs the missing Debian packages (scripts/setup.sh), builds the four programs and the
demo data folder build/demo (scripts/build.sh --programs) and starts the control program
build/demo/dovra, passing it the arguments.
Without a display (DISPLAY unset) the suite runs on a private Xvfb (1024x768) on a free
display number. Ctrl+C then ends the suite as its end tile does (a running part first, then
the desktop lock, the settings written) and the Xvfb, and leaves nothing behind.
TEXT
}
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  --) shift ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" --programs "$root/build"
prog="$root/build/demo/dovra"
[ -x "$prog" ] || { echo "run: $prog is not built" >&2; exit 1; }
if [ -n "${DISPLAY:-}" ]; then
  exec "$prog" "$@"
fi

# A private X server: its own display number (the server picks a free one), its own cookie, and
# a temporary folder that goes with it. Both programs get process groups of their own, so that a
# Ctrl+C reaches this script alone, which ends the suite and then the server, in that order.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qz4-run.XXXXXX")
xpid="" dpid=""
cleanup() {
  trap - EXIT INT TERM HUP
  if [ -n "$dpid" ] && kill -0 "$dpid" 2>/dev/null; then
    kill -TERM "$dpid" 2>/dev/null || true
    wait "$dpid" 2>/dev/null || true
  fi
  if [ -n "$xpid" ]; then
    kill -TERM "$xpid" 2>/dev/null || true
    wait "$xpid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
set -m
# A cookie that names no display number: it serves whichever number the server picks. The file
# is made first, empty, so that xauth does not say that it is missing.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
: >"$tmp/auth"
echo "ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 $cookie" | xauth -f "$tmp/auth" nmerge -
# The process listening at display $1 is $2 (one of its sockets is that display's).
own_display() {
  local inode
  for inode in $(awk -v p="@/tmp/.X11-unix/X$1" '$8 == p { print $7 }' /proc/net/unix); do
    ls -l "/proc/$2/fd" 2>/dev/null | grep -q "socket:\[$inode\]" && return 0
  done
  return 1
}
# The server is handed out once a client has reached it and the process listening at its display
# is the one started; another is started when one does not come up, for up to 60 s. -noreset: a
# server resets when its last client leaves, dropping a client that connects meanwhile (dovra
# probes the display before its toolkit connects).
deadline=$((SECONDS + 60)) tries=0 why="" number=""
while [ -z "$number" ]; do
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "run: no private X server came up within 60 s ($tries tries): $why" >&2
    cat "$tmp/xvfb.log" >&2
    exit 1
  fi
  tries=$((tries + 1))
  : >"$tmp/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset -auth "$tmp/auth" 3>"$tmp/display" 2>"$tmp/xvfb.log" &
  xpid=$!
  for _ in $(seq 200); do
    [ "$(wc -l <"$tmp/display")" -ge 1 ] && break
    kill -0 "$xpid" 2>/dev/null || break
    sleep 0.1
  done
  number=$(head -n 1 "$tmp/display")
  if [ -z "$number" ]; then
    why="Xvfb named no display"
  elif ! XAUTHORITY="$tmp/auth" xdpyinfo -display ":$number" >/dev/null 2>&1; then
    why="no client could connect to display :$number"
    number=""
  elif ! own_display "$number" "$xpid"; then
    why="display :$number is answered by another process than the server started"
    number=""
  fi
  if [ -z "$number" ]; then
    kill -TERM "$xpid" 2>/dev/null || true
    wait "$xpid" 2>/dev/null || true
    xpid=""
  fi
done
export DISPLAY=":$number" XAUTHORITY="$tmp/auth"
echo "run: no display; the suite runs on a private Xvfb, display $DISPLAY (1024x768). Ctrl+C ends it."
"$prog" "$@" &
dpid=$!
# A signal to this script is the suite's end: passed on to dovra, which closes as at its end tile.
trap 'kill -INT "$dpid" 2>/dev/null || true' INT
trap 'kill -TERM "$dpid" 2>/dev/null || true' TERM
trap 'kill -HUP "$dpid" 2>/dev/null || true' HUP
status=0
while :; do
  wait "$dpid" && status=0 || status=$?
  kill -0 "$dpid" 2>/dev/null || break
done
dpid=""
exit "$status"
