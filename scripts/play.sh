#!/usr/bin/env bash
# Sets up the machine, builds the emulator, and plays: the cartridge given as $1, or the
# demo cartridge when none is given. Further arguments go to the emulator, which finds its
# BIOS itself (5200.bin in the current folder, else its own).
# Without a display it says so and records a few seconds of the demo to a PNG and a WAV.
set -euo pipefail
here=$(pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ] && [ ! -f "$1" ]; then
  # Told before anything is set up or built; 2 is the emulator's own code for it.
  echo "play: no cartridge file $1 in $here" >&2
  exit 2
fi
bash "$root/scripts/setup.sh" --play
# Only what a game needs: the program and its ROMs, not the tests and benchmarks.
if [ ! -f "$root/build/build.ninja" ]; then
  cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
fi
targets=(kiv5200 kivbios)
if [ -f "$root/rom/demo.s" ]; then targets+=(demo); fi
cmake --build "$root/build" --target "${targets[@]}" >/dev/null

emu="$root/build/kiv5200"
cart="$root/build/rom/demo.bin"
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  cart=$(cd "$here" && realpath "$1")
  shift
fi

if [ ! -f "$cart" ]; then
  echo "play: no demo cartridge was built; opening the menu"
  cd "$here" && exec "$emu" "$@"
fi

if [ -z "${DISPLAY:-}" ]; then
  out="$here/kiv5200-demo"
  echo "play: no display here (DISPLAY is not set), so no window can open."
  echo "play: recording 5 seconds of the cartridge instead..."
  # Start after the BIOS title, fly right and up, fire, and play two keypad notes.
  printf '%s\n' '130 press ENTER' '140 down RIGHT' '140 down UP' '150 up UP' '170 up RIGHT' \
    '171 down SPACE' '173 up SPACE' '185 down SPACE' '187 up SPACE' '200 press 5' '230 press 1' \
    '260 down LEFT' '275 up LEFT' '280 down SPACE' '282 up SPACE' > "$out.input"
  "$emu" --headless --frames 300 --input "$out.input" \
         --screenshot "$out.png" --wav "$out.wav" "$@" "$cart" 2>/dev/null
  rm -f "$out.input"
  echo "play: picture of the last frame: $out.png"
  echo "play: sound of the whole run:    $out.wav"
  exit 0
fi

cd "$here"
exec "$emu" "$@" "$cart"
