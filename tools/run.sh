#!/usr/bin/env bash
# Builds the program and runs it on the sample game in data/. Arguments are
# passed to the program (for example -safe, -ini=<file>, -packs:<folder>).
# Without a display it runs headless with "headless.ini" merged over
# config.ini (unless -ini= is given): the sample scripts end the game after
# its [Game] QuitAfterSeconds, a time limit ends it if they do not.
# VELLORA_JOBS sets the parallel build jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLORA_TESTS=OFF >/dev/null
cmake --build "$build" -j "${VELLORA_JOBS:-$(nproc)}" --target vellora3
cd data
args=("$@")
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" || "${SDL_VIDEODRIVER:-}" == offscreen || "${SDL_VIDEODRIVER:-}" == dummy ]] &&
  [[ " $* " != *" -ini="* ]]; then
  args+=("-ini=headless")
fi
exec "../$build/Src/vellora3" "${args[@]}"
