#!/usr/bin/env bash
# Checks the format of the sources, then builds everything with warnings as errors and runs
# every test, first under the address and undefined-behaviour sanitizers with a minute of
# fuzzing the state reader, then a release build of the bundle in a real VST 3 host, then every
# test under the thread sanitizer. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

bash "$root/tools/setup-deps.sh"
bash "$root/tools/check-format.sh"

run_suite() {
  local dir=$1 sanitize=$2
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVL_SANITIZE="$sanitize" -DQVL_WARNINGS_AS_ERRORS=ON
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions="$root/tests/support/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite "$root/build-asan" address,undefined
bash "$root/tools/run-fuzz.sh"

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DQVL_WARNINGS_AS_ERRORS=ON
cmake --build "$root/build" -j "$jobs" --target Quorvel
bash "$root/tools/realhost-check.sh" "$root/build/Quorvel.vst3"

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions="$root/tests/support/tsan.supp"
run_suite "$root/build-tsan" thread
