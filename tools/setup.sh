#!/usr/bin/env bash
# Installs everything the project needs on a Debian 12 machine: the apt
# packages of the build and the Debian source packages the build compiles
# itself (Lua 5.1, LuaFileSystem, LuaSocket). Safe to run again: when all is
# present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config dpkg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev # the benchmarks' references: the map's R-tree and polygon intersects (Boost.Geometry), grid A* (Boost Graph); bench only
  zlib1g-dev libexpat1-dev libgmp-dev libcurl4-openssl-dev libsdl2-dev
  libopenal-dev libopenal1 libsndfile1-dev libsndfile1
  clang
  libepoxy-dev libegl-dev libegl-mesa0 libgl1-mesa-dri
  libstb-dev libsquish-dev # image decoding and DXT blocks of the render layer
  libfreetype-dev fonts-dejavu-core # font faces of the interface text; the sample ships DejaVu Sans
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev # video playback in the interface; the sample clip's writer (tools/videoclip)
  libssl-dev # the file digest benchmark's reference MD5; bench only
  libfftw3-dev # the float grids' convolution benchmark's reference (FFT correlation); bench only
  libtinygltf-dev # glTF input of the model converter (tools/modelconv); tool and tests only
  libpolyclipping-dev libcgal-dev # the navigation mesh's oracle tests and benchmark references (polygon difference and union, convex partition)
  xvfb x11-apps x11-utils xdotool libx11-dev # the windowed program tests: a virtual X display, its window dump and window sizes, real key and mouse events, the close request of the window's frame; tests only
  xfonts-base # the X core fonts SDL's message box draws with: a failed start's box shows under Xvfb; tests only
  python3 # tools/checkLayers.py, the check that the source folders include only lower ones; tests only
  lua-check # luacheck: the script check over data/ and examples/ (tools/luacheckGlobals.py); tests only
)
SOURCE_PACKAGES=(lua5.1 lua-filesystem lua-socket)
SRC_CACHE="${VELLORA_SRC_CACHE:-/var/cache/vellora3-src}"
SRC_LIST=/etc/apt/sources.list.d/vellora3-src.sources

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done

need_sources=0
for s in "${SOURCE_PACKAGES[@]}"; do
  [ -f "$SRC_CACHE/$s.done" ] || need_sources=1
done

updated=0
apt_update() {
  if [ "$updated" -eq 0 ]; then as_root apt-get update -qq; updated=1; fi
}

if [ "${#missing[@]}" -gt 0 ]; then
  apt_update
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "$need_sources" -eq 1 ]; then
  # A source index of our own, mirroring the binary sources of the machine.
  if [ ! -f "$SRC_LIST" ]; then
    uris=$(grep -h '^URIs:' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1 | cut -d' ' -f2-)
    [ -n "$uris" ] || uris="http://deb.debian.org/debian"
    as_root tee "$SRC_LIST" >/dev/null <<SRC
Types: deb-src
URIs: $uris
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    updated=0
  fi
  apt_update
  as_root mkdir -p "$SRC_CACHE"
  for s in "${SOURCE_PACKAGES[@]}"; do
    [ -f "$SRC_CACHE/$s.done" ] && continue
    tmp=$(mktemp -d)
    # Only the upstream tarball is needed: the build compiles the sources
    # with its own configuration, not Debian's packaging.
    (cd "$tmp" && apt-get source -qq --tar-only "$s" >/dev/null 2>&1)
    orig=$(ls "$tmp"/*.orig.tar.* 2>/dev/null | head -n 1)
    [ -n "$orig" ] || { echo "setup: could not fetch the source package $s" >&2; exit 1; }
    mkdir "$tmp/src" && tar -xf "$orig" -C "$tmp/src" --strip-components=1
    as_root rm -rf "${SRC_CACHE:?}/$s"
    as_root mv "$tmp/src" "$SRC_CACHE/$s"
    rm -rf "$tmp"
    as_root touch "$SRC_CACHE/$s.done"
  done
fi
