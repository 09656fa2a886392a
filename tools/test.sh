#!/usr/bin/env bash
# Builds every test suite once with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them through CTest. VELLORA_JOBS sets
# the parallel jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
jobs=${VELLORA_JOBS:-$(nproc)}
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELLORA_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
# OpenGL tests draw with Mesa's llvmpipe (the same pixels on every machine),
# two rasteriser threads, and a shader cache kept in the build tree.
export LIBGL_ALWAYS_SOFTWARE="${LIBGL_ALWAYS_SOFTWARE:-1}"
export LP_NUM_THREADS="${LP_NUM_THREADS:-2}"
export MESA_SHADER_CACHE_DIR="${MESA_SHADER_CACHE_DIR:-$PWD/$build/mesa-shader-cache}"
# The OpenGL tests are required, as in CI: without an EGL display each fails
# saying why. VELLORA_ALLOW_NO_GL=1 lets them skip instead.
if [ "${VELLORA_ALLOW_NO_GL:-0}" = 1 ]; then
  export ZAD_REQUIRE_GL="${ZAD_REQUIRE_GL:-0}"
else
  export ZAD_REQUIRE_GL=1
  echo "OpenGL tests required (EGL surfaceless llvmpipe); set VELLORA_ALLOW_NO_GL=1 to skip them without EGL" >&2
fi
cd "$build"
if ctest --output-on-failure -j "$jobs" --timeout 300; then
  exit 0
fi
# LeakSanitizer's thread-stopping tracer sometimes crashes at exit among the
# graphics driver's threads ("Tracer caught signal 11 ... LeakSanitizer has
# encountered a fatal error"), in a test process or in the program a program
# test runs (which then exits with 1 and fails its case). When the output of
# every failed case shows that crash, the failed cases run once more and must
# pass; any other failure stands as it is.
log=Testing/Temporary/LastTest.log
if awk '
  /^[0-9]+\/[0-9]+ Testing: / { crashed = 0 }
  /LeakSanitizer has encountered a fatal error/ { crashed = 1 }
  /^Test Failed/ { failed++; if (crashed) seen++ }
  END { exit !(failed > 0 && failed == seen) }' "$log"; then
  echo "LeakSanitizer's tracer crashed at exit; the failed cases run once more" >&2
  ctest --rerun-failed --output-on-failure --timeout 300
else
  exit 1
fi
