#!/usr/bin/env bash
# Installs the Debian packages the suite builds, runs and tests with (only what is missing).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
case "${1:-}" in
  "") ;;
  -h|--help)
    cat <<'TEXT'
Usage: scripts/setup.sh [--help]
Installs the Debian packages listed in scripts/packages.txt that are not installed yet, with
apt-get (as root, or through sudo). Does nothing when all are there.
TEXT
    exit 0 ;;
  *) echo "setup: unknown argument $1 (see --help)" >&2; exit 2 ;;
esac
mapfile -t wanted < <(grep -v '^\s*#' "$here/packages.txt" | sed '/^\s*$/d')
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
