#!/usr/bin/env bash
# Builds the plug-in and renders the bundled example recording through it,
# printing the detected notes and writing them to build/plucked_melody.mid.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/tools/setup-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build" -j "$(nproc)" --target Quorvel quorvel-render
"$root/build/tools/render/quorvel-render" "$root/examples/plucked_melody.flac" \
  -o "$root/build/plucked_melody.mid" "$@"
