#!/usr/bin/env bash
# Sets up, builds and runs every test: a normal build, then one with AddressSanitizer and
# UndefinedBehaviorSanitizer. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
jobs=$(nproc)

"$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j"$jobs"

# The clip reader's frame conversion once under valgrind: FFmpeg's converter is not instrumented
# by the sanitizers, so a write past the picture shows only here.
QZ_CLIP_CODECS=mpeg4,mpeg4-bf2,msmpeg4v2,mjpeg,ffv1,huffyuv,vc2,zmbv \
  valgrind -q --error-exitcode=1 --suppressions="$root/tests/platform/valgrind.supp" \
  "$root/build/tests/platform/platform_test_aviclip_foreign"

if [ "${QZ_SKIP_SANITIZERS:-0}" != 1 ]; then
  "$root/scripts/build.sh" "$root/build-asan" -DQZ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$root/build-asan" --output-on-failure -j"$jobs"

  # The threaded pieces (the AVI player's clock and sound, the music renderer, the colouring
  # store's writer) once more under ThreadSanitizer.
  tsan_tests="aviplay_test_clock aviplay_test_sound aviplay_test_draw platform_test_audio games_test_omaluj"
  cmake -S "$root" -B "$root/build-tsan" -G Ninja -DQZ_TSAN=ON -DQZ_DEMO_DATA=OFF -DCMAKE_BUILD_TYPE=Debug
  cmake --build "$root/build-tsan" -j"$jobs" --target $tsan_tests
  TSAN_OPTIONS="halt_on_error=1:die_after_fork=0:suppressions=$root/tests/aviplay/tsan.supp" \
    ctest --test-dir "$root/build-tsan" --output-on-failure -R "^(${tsan_tests// /|})\$"
fi
