#!/usr/bin/env bash
# Builds every test suite once with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them through CTest. VELLORA_JOBS sets
# the parallel jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash tools/setup.sh
jobs=${VELLORA_JOBS:-$(nproc)}
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELLORA_SANITIZE=ON -DVELLORA_UNITY_BUILD=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" >/dev/null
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
# A failed case whose output shows the leak checker's tracer crash runs once
# more on its own; every other failure stands (tools/rerunTracerCrashes.sh).
bash "$root/tools/rerunTracerCrashes.sh" Testing/Temporary/LastTest.log
