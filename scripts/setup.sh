#!/usr/bin/env bash
# Installs the Debian packages the emulator needs to build, play and test.
# Safe to run again: it only asks apt for what is missing, and says little when all is there.
# With --play only what building and playing the program needs (scripts/play.sh): no
# browser, Emscripten, RetroArch or test tools.
set -euo pipefail
play_only=false
if [ "${1:-}" = "--play" ]; then play_only=true; fi

packages=(
  build-essential cmake ninja-build pkg-config
  liballegro4-dev cc65 libpng-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xdotool imagemagick x11-utils
  sox alsa-utils libasound2-plugins
  retroarch dbus-daemon
  python3
  strace  # shows that a new file is synced before it replaces the old (tests/e2e/test_safe_files.py)
  emscripten node-acorn nodejs chromium  # the web player's build and its browser tests
  desktop-file-utils appstream
)
# npm comes with some builds of nodejs; Debian's own nodejs needs Debian's npm beside it.
if ! command -v npm >/dev/null 2>&1; then packages+=(npm); fi
if $play_only; then
  # The build's configuration asks for GoogleTest, Google Benchmark and python3 even when only the
  # program is built.
  packages=(build-essential cmake ninja-build pkg-config liballegro4-dev cc65 libpng-dev
            libgtest-dev libgmock-dev googletest libbenchmark-dev python3)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  echo "setup: done"
fi

# The browser tests' driver, playwright-core, from npm as package-lock.json pins it. It
# drives Debian's chromium and downloads no browser of its own.
if $play_only; then exit 0; fi
web_tests="$(dirname "$0")/../tests/web"
wanted=$(sed -n 's/.*"playwright-core": "\(.*\)".*/\1/p' "$web_tests/package.json")
have=$(sed -n 's/^  "version": "\(.*\)",$/\1/p' "$web_tests/node_modules/playwright-core/package.json" 2>/dev/null || true)
if [ "$have" != "$wanted" ]; then
  echo "setup: installing playwright-core for the web player's tests"
  (cd "$web_tests" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --silent >/dev/null)
fi
