#!/usr/bin/env bash
# Builds the web player into build-web/: index.html, kiv5200.css, kiv5200.js and
# kiv5200.wasm, the BIOS and the demo cartridge inside. Serve that folder and open
# index.html. It needs Debian's emscripten (bash scripts/setup.sh installs it) and the
# program's build/ (or $KIV_HOST_BUILD) for the BIOS and demo images, which it brings up to
# date first.
set -euo pipefail
cd "$(dirname "$0")/.."
export NODE_PATH=/usr/share/nodejs  # Debian's emscripten finds its acorn there
host_build=$(realpath -m "${KIV_HOST_BUILD:-build}")
cmake --build "$host_build" --target kivbios demo >/dev/null 2>&1 || bash scripts/build.sh "$host_build" >/dev/null
if [ ! -f build-web-objects/build.ninja ] ||
   ! grep -qx "KIV_HOST_BUILD:PATH=$host_build" build-web-objects/CMakeCache.txt; then
  cmake --preset web -DKIV_HOST_BUILD="$host_build" >/dev/null
fi
cmake --build build-web-objects
