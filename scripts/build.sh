#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as $1) with Ninja. CMake options
# after the folder (-DNAME=VALUE ...) configure it again, so they take effect on a folder
# that already exists.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
if [ ! -f "$dir/build.ninja" ] || [ $# -gt 0 ]; then
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
fi
cmake --build "$dir"
