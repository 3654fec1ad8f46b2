#!/usr/bin/env bash
# Installs everything the build, the tests and the tools need on a fresh Debian machine:
# system packages with apt-get, and npm packages unpacked (never installed, no scripts) into .deps/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/.deps"

apt_packages=(
  build-essential cmake pkg-config git clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev flac libsoxr-dev
  # JACK: headers for the MIDI device output (its library is loaded at run time, never
  # linked) and the server that the device tests and benchmark start privately.
  libjack-jackd2-dev jackd2
  # PipeWire, whose own libjack.so.0 the device tests also run against: the server, its
  # session manager and the session bus they start privately.
  pipewire pipewire-jack wireplumber dbus-daemon
  python3 python3-numpy python3-onnx python3-protobuf
  clang-14 libclang-rt-14-dev
  libcairo2-dev libfontconfig-dev libfreetype-dev
  libxcb1-dev libxcb-xtest0-dev libxcb-keysyms1-dev libxcb-xkb-dev xvfb
  python3-fonttools potrace
  # System fonts with characters that "Share" lacks, for the toolkit's font fallback.
  fonts-dejavu-core
  # Sampled instruments for the recorded test material (the synthesizer and its General MIDI
  # sound font), and aubionotes, the peer the recorded benchmark compares with. Two other fonts
  # play the benchmark's check on sounds the engine was not tuned on.
  fluidsynth fluid-soundfont-gm aubio-tools musescore-general-soundfont timgm6mb-soundfont
)
# Node.js may come from elsewhere on the machine; Debian's only when there is none.
command -v npm >/dev/null 2>&1 || apt_packages+=(nodejs npm)
bash "$root/tools/apt-install.sh" "${apt_packages[@]}"

# name@version -> folder under .deps/; each archive must match its SHA-512 in tools/npm-archives.sha512.
npm_packages=(
  "onnxruntime-node@1.24.3"
  "@spotify/basic-pitch@1.0.1"
  "onnxruntime-common@1.24.3"
  "@tensorflow/tfjs-core@4.22.0"
  "@tensorflow/tfjs-converter@4.22.0"
  "@tensorflow/tfjs-backend-cpu@4.22.0"
  "seedrandom@3.0.5"
  "@expo-google-fonts/share@0.2.0"
  "@fontsource/share-tech@5.3.0"
)
mkdir -p "$deps"
for spec in "${npm_packages[@]}"; do
  name=${spec%@*}; version=${spec##*@}
  folder="$deps/$(basename "$name")-$version"
  [ -d "$folder/package" ] && continue
  tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --silent "$spec" >/dev/null)
  archive=$(echo "$tmp"/*.tgz)
  bash "$root/tools/check-archive.sh" "$archive" "$spec" || { rm -rf "$tmp"; exit 1; }
  mkdir -p "$folder"
  tar -xzf "$archive" -C "$folder"
  rm -rf "$tmp"
done
# Node finds the unpacked packages, and they find each other, through .deps/node_modules/NAME.
for spec in "${npm_packages[@]}"; do
  name=${spec%@*}; version=${spec##*@}
  mkdir -p "$(dirname "$deps/node_modules/$name")"
  ln -sfnr "$deps/$(basename "$name")-$version/package" "$deps/node_modules/$name"
done
