#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given), passing further arguments to CMake.
set -euo pipefail
usage() {
  cat <<'TEXT'
Usage: scripts/build.sh [--help] [--programs] [BUILD_DIR [CMAKE_ARGUMENT...]]
Configures the suite with CMake (Ninja) into BUILD_DIR (build/ of the source folder when not
given) and builds it there: the four programs, the demo data folder BUILD_DIR/demo, the tests
and the benchmarks. With --programs only the four programs and the demo data are built (what
scripts/run.sh needs). Further arguments go to CMake, e.g. -DQZ_SANITIZE=ON.
TEXT
}
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --programs) targets=(--target dovra kelvo tumbel vrenko); shift ;;
    -*) echo "build: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) break ;;
  esac
done
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
cmake -S "$root" -B "$dir" -G Ninja "$@"
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
