#!/usr/bin/env bash
# Sets up, builds and runs every test, in five stages:
#   1. the normal build and all its tests;
#   2. the clip reader's frame conversion once under valgrind;
#   3. a Release build, as a packager makes it: built, not run;
#   4. a build with AddressSanitizer (leak detection on) and UndefinedBehaviorSanitizer, all tests;
#   5. the threaded pieces under ThreadSanitizer.
# Warnings of the normal and the Release build are errors. Exits non-zero on any failure, also
# when a stage finds no test to run. QZ_SKIP_SANITIZERS=1 leaves out stages 3 to 5 on a
# developer's machine; CI (QZ_CI=1) always runs them.
set -euo pipefail
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  sed -n '2,/^set /p' "$0" | grep '^#' | sed 's/^# \{0,1\}//'
  exit 0
fi
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
jobs=$(nproc)

"$root/scripts/build.sh" "$root/build" -DQZ_WERROR=ON
ctest --test-dir "$root/build" --output-on-failure --no-tests=error -j"$jobs"

# The clip reader's frame conversion once under valgrind: FFmpeg's converter is not instrumented
# by the sanitizers, so a write past the picture shows only here.
QZ_CLIP_CODECS=mpeg4,mpeg4-bf2,msmpeg4v2,mjpeg,ffv1,huffyuv,vc2,zmbv \
  valgrind -q --error-exitcode=1 --suppressions="$root/tests/platform/valgrind.supp" \
  "$root/build/tests/platform/platform_test_aviclip_foreign"

if [ "${QZ_CI:-0}" = 1 ] || [ "${QZ_SKIP_SANITIZERS:-0}" != 1 ]; then
  # The optimiser of a Release build warns of things the normal build does not see (a value it
  # takes for maybe uninitialized, say).
  "$root/scripts/build.sh" "$root/build-release" -DQZ_WERROR=ON -DCMAKE_BUILD_TYPE=Release -DQZ_DEMO_DATA=OFF

  "$root/scripts/build.sh" "$root/build-asan" -DQZ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
  # Leaks are errors; only allocations that system libraries own are suppressed (tests/lsan.supp).
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
    ctest --test-dir "$root/build-asan" --output-on-failure --no-tests=error -j"$jobs"

  # The threaded pieces (the AVI player's clock and sound, the music renderer, the colouring
  # store's writer, the sound server's client) once more under ThreadSanitizer.
  tsan_tests="aviplay_test_clock aviplay_test_sound aviplay_test_draw platform_test_audio games_test_omaluj"
  cmake -S "$root" -B "$root/build-tsan" -G Ninja -DQZ_TSAN=ON -DQZ_DEMO_DATA=OFF -DCMAKE_BUILD_TYPE=Debug
  cmake --build "$root/build-tsan" -j"$jobs" --target $tsan_tests platform_test_audio_server
  export TSAN_OPTIONS="halt_on_error=1:die_after_fork=0:suppressions=$root/tests/aviplay/tsan.supp"
  ctest --test-dir "$root/build-tsan" --output-on-failure --no-tests=error -R "^(${tsan_tests// /|})\$"
  # Its cases within one process (the case of a whole program needs the demo tree, not made here).
  "$root/build-tsan/tests/platform/platform_test_audio_server" serverThatComesBackIsUsedAgain stalledServerCostsOnlySound \
    stalledServerIsGivenUpForAReplacement
fi
