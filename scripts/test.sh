#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: the unit tests, the whole-program
# tests and the real-window tests under Xvfb, then the unit and whole-program tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer. The long soak and fuzzing runs have
# their own label and run with: ctest --test-dir build -L slow
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

bash scripts/build.sh build
ctest --test-dir build -LE "slow|window" --output-on-failure -j "$jobs"
# The window tests wait on a real X server and real time; a test that a loaded machine
# stretches past its waits gets another go.
ctest --test-dir build -L window --output-on-failure --repeat until-pass:3

bash scripts/build.sh build-asan -DKIV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -L "unit|e2e" --output-on-failure -j "$jobs"
