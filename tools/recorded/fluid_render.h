#pragma once

// Renders melodies into audio with the fluidsynth program and a General MIDI sound font (FluidR3
// unless another is named), dry or in a reverberant room, and reads the audio back.

#include "tools/recorded/melodies.h"

#include <filesystem>
#include <string>
#include <vector>

namespace qvl::recorded {

enum class Room { Dry, Reverberant };

inline constexpr double kRenderRates[] = {44100.0, 48000.0};

struct Recording {
    Melody melody;
    Room room = Room::Dry;
    double sampleRate = 48000.0;
    std::filesystem::path file;       // the rendered WAV, in the cache folder
    std::vector<float> audio;         // mono: the mean of the two channels
    std::vector<signals::Note> truth; // the melody's notes
};

// The default sound font's path, or empty when it is not installed.
std::filesystem::path soundFontPath();

// Empty when fluidsynth and the sound font are installed; otherwise what is missing.
std::string missingRenderer();

// Where renderings are kept between runs: $QVL_RECORDED_CACHE, or qvl_recorded_cache in the
// temporary folder.
std::filesystem::path defaultCacheFolder();

// Renders the melody once per set of parameters: the file is named by a hash of the MIDI bytes
// and the renderer's arguments, and reused when it is there. Files appear whole (they are
// written under another name and renamed), so runs beside each other can share the folder.
// An empty soundFont is the default one. Throws std::runtime_error saying what failed.
Recording render(const Melody& melody, Room room, double sampleRate, const std::filesystem::path& cacheFolder,
                 const std::filesystem::path& soundFont = {});

} // namespace qvl::recorded
