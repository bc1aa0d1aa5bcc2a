#!/usr/bin/env bash
# Sets up, builds, generates the demo data and starts the suite at its control program.
# Without a display it runs under Xvfb and says so.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build"
demo="$root/build/demo"
prog="$demo/dovra"
[ -x "$prog" ] || { echo "run: $prog is not built yet"; exit 1; }
if [ -z "${DISPLAY:-}" ]; then
  echo "run: no display; starting the suite under Xvfb (screen :99, 1024x768)"
  exec xvfb-run -n 99 -s "-screen 0 1024x768x24" "$prog" "$@"
fi
exec "$prog" "$@"
