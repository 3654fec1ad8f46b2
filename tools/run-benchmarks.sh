#!/usr/bin/env bash
# Builds the benchmarks without sanitizers and prints their figures: the processor's cost per
# second of audio (also with Percussion on and a busy hit sequence), the recognition of taught
# percussion sounds, the cost of saving the state while kits are written, the monophonic
# engine's accuracy and cost (also beside aubionotes on sampled instruments), the polyphonic
# path's cost, delay and accuracy, the MIDI device output's delay and cost,
# and the editor window's drawing cost and idle load.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/tools/setup-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build" -j "$(nproc)" --target qvl_processor_bench qvl_percussion_bench qvl_state_save_bench qvl_note_engine_bench qvl_recorded_instruments_bench qvl_polyphonic_bench qvl_midi_device_bench qvl_editor_bench
"$root/build/bench/plugin/qvl_processor_bench"
"$root/build/bench/plugin/qvl_percussion_bench"
"$root/build/bench/plugin/qvl_state_save_bench"
"$root/build/bench/engine/qvl_note_engine_bench"
"$root/build/bench/engine/qvl_recorded_instruments_bench"
"$root/build/bench/basic_pitch/qvl_polyphonic_bench"
"$root/build/bench/midi/qvl_midi_device_bench"
"$root/build/bench/plugin/qvl_editor_bench"
