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
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 300
