#!/usr/bin/env bash
# Builds the libFuzzer target on the processor state reader with Debian's clang (address and
# undefined-behaviour sanitizers) and runs it from freshly generated seeds for a bounded time
# (QVL_FUZZ_SECONDS, default 60). Exits non-zero on any finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build-fuzz"
seconds=${QVL_FUZZ_SECONDS:-60}

cmake -S "$root/tests/fuzz" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14
cmake --build "$dir" -j "$(nproc)"

rm -rf "$dir/seeds" "$dir/corpus"
mkdir -p "$dir/seeds" "$dir/corpus"
"$dir/state_fuzz_seeds" "$dir/seeds"
# New inputs go to corpus/; a finding is saved beside them as crash-* or leak-*.
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$dir/state_fuzzer" -max_total_time="$seconds" -max_len=120000 -print_final_stats=1 \
  -artifact_prefix="$dir/" "$dir/corpus" "$dir/seeds"
