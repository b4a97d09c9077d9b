#!/usr/bin/env bash
# Every output of two builds on the same ROM files, compared whole: each test cartridge
# (under the test BIOS; the game-screens one under ours too) and the demo (under ours, with
# a scripted game) in both profiles, 400 frames each, their memory dump, screenshot, WAV
# and saved state; 50 frames from that state; a 3-frame trace of each; and a monitor
# session's log on the demo. The ROM files are the first build's (a cartridge only the
# second build has, the second's), so both builds run the same bytes. Prints the files
# that differ, or that all are identical.
#
#     bash bench/compare_outputs.sh BEFORE_BUILD AFTER_BUILD [OUTPUT_FOLDER]
set -u
before=$(realpath "$1"); after=$(realpath "$2"); out=${3:-$(mktemp -d -t kivcompare-XXXXXX)}
rm -rf "$out"; mkdir -p "$out/before" "$out/after" "$out/roms"
roms=$out/roms
cp "$before"/carts/*.bin "$before"/rom/demo.bin "$before"/rom/kivbios.bin "$roms"/
# A cartridge new in the second build is run on both too, from the second build's file.
for f in "$after"/carts/*.bin; do [ -e "$roms/$(basename "$f")" ] || cp "$f" "$roms"/; done
# The game-screens cartridge also runs on our BIOS, as a game would.
[ -e "$roms/gamescreens.bin" ] && cp "$roms/gamescreens.bin" "$roms/gamescreens_on_kivbios.bin"
printf '%s\n' "130 press ENTER" "140 down RIGHT" "160 down SPACE" "162 up SPACE" "190 up RIGHT" \
  "200 down UP" "230 up UP" "260 press 5" "300 down LEFT" "330 joy 40 -90" "340 up LEFT" > "$roms/demo_input.txt"
echo "monitor ffr{ENTER}d{SPACE}f800{ENTER}m{SPACE}0{ENTER}q" > "$roms/monitor.txt"
for side in before after; do
  if [ $side = before ]; then b=$before; else b=$after; fi
  o=$out/$side
  for f in "$roms"/*.bin; do
    n=$(basename "$f" .bin)
    [ "$n" = testbios ] || [ "$n" = kivbios ] && continue
    bios=$roms/testbios.bin; input=()
    if [ "$n" = demo ]; then bios=$roms/kivbios.bin; input=(--input "$roms/demo_input.txt"); fi
    if [ "$n" = gamescreens_on_kivbios ]; then bios=$roms/kivbios.bin; fi
    for profile in standard accurate; do
      p=(); [ $profile = accurate ] && p=(--accurate)
      (cd "$o" && "$b/kiv5200" --headless --bios "$bios" "${p[@]}" --seed 7 --frames 400 "${input[@]}" \
        --dump $n.$profile.dump --screenshot $n.$profile.png --wav $n.$profile.wav \
        --save-state $n.$profile.kivstate "$f" > $n.$profile.out 2> $n.$profile.err; echo $? > $n.$profile.rc)
      (cd "$o" && "$b/kiv5200" --headless --bios "$bios" "${p[@]}" --frames 3 --trace $n.$profile.trace "$f" > /dev/null 2>&1)
      (cd "$o" && "$b/kiv5200" --headless --load-state $n.$profile.kivstate --frames 50 \
        --dump $n.$profile.reload.dump --screenshot $n.$profile.reload.png > /dev/null 2>&1)
    done
  done
  (cd "$o" && "$b/kiv5200" --headless --bios "$roms/kivbios.bin" --debug --input "$roms/monitor.txt" \
    --monitor-log demo.monitor.log --dump demo.monitor.dump "$roms/demo.bin" > /dev/null 2>&1)
done
if diff -r -q "$out/before" "$out/after"; then
  echo "all $(ls "$out/after" | wc -l) files identical ($out)"
else
  exit 1
fi
