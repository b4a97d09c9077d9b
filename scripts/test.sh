#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: the unit tests, the whole-program
# tests and the real-window tests under Xvfb, then the unit and whole-program tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer. The long soak and fuzzing runs have
# their own label and run with: ctest --test-dir build -L slow (the libFuzzer targets it
# runs are built here, in build-fuzz, but not run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

bash scripts/build.sh build
ctest --test-dir build -LE "slow|window" --output-on-failure -j "$jobs"
# The window tests wait on a real X server and real time; a test that a loaded machine
# stretches past its waits gets up to two more goes, and each retry is said in the log.
for attempt in 1 2 3; do
  if [ "$attempt" -eq 1 ]; then
    ctest --test-dir build -L window --output-on-failure && break
  else
    ctest --test-dir build -L window --output-on-failure --rerun-failed && break
  fi
  failed=$(cut -d: -f2 build/Testing/Temporary/LastTestsFailed.log | tr '\n' ' ')
  if [ "$attempt" -eq 3 ]; then
    echo "window tests: still failing after 3 goes: $failed"
    exit 1
  fi
  echo "window tests: RETRY $((attempt + 1)) of 3 for: $failed"
done

# The fuzz targets only build here: a change that breaks them fails now, not when someone
# next fuzzes. Their build folder is clang's own.
if [ ! -f build-fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKIV_FUZZ=ON >/dev/null
fi
cmake --build build-fuzz --target fuzz_targets

bash scripts/build.sh build-asan -DKIV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -L "unit|e2e" --output-on-failure -j "$jobs"
