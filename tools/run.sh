#!/usr/bin/env bash
# Builds the program and runs it on the sample game in data/. Arguments are
# passed to the program (for example -safe, -ini=<file>, -packs:<folder>).
# Without a display it runs headless and ends after start-up.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLORA_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target vellora3
cd data
exec "../$build/Src/vellora3" "$@"
