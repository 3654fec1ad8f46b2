/*
 * Renders a Melody to a WAV file with the fluidsynth program and reads it back as mono audio.
 * render builds the MIDI bytes and the fluidsynth argument list, then hashes both, plus any
 * non-default sound font, into the file name. It renders only when that file is missing from the
 * cache folder. A rendering is written under a unique temporary name next to its MIDI file and
 * log, and renamed to the cached name only on success. On failure the temporary files are removed
 * and the log text goes into the exception.
 */
#include "tools/recorded/fluid_render.h"

#include "platform/testing/child_process.h"
#include "tools/recorded/run_program.h"
#include "tools/render/audio_file.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qvl::recorded {

namespace {

constexpr const char* kSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr const char* kGain = "0.5"; // loud notes of the loudest patches stay below full scale

// Room: fluidsynth's own reverb, a large and clearly reverberant room; chorus off in both.
std::vector<std::string> roomArguments(Room room) {
    // Both rooms switch chorus off; the dry room switches reverb off as well.
    if (room == Room::Dry) {
        return {"-R", "0", "-C", "0"};
    }
    return {"-R", "1",
            "-C", "0",
            "-o", "synth.reverb.room-size=0.8",
            "-o", "synth.reverb.level=0.8",
            "-o", "synth.reverb.damp=0.3",
            "-o", "synth.reverb.width=1"};
}

// One FNV-1a pass: each byte is xored in and the product taken modulo 2^64. Passing a previous
// result as hash chains several buffers into one value.
std::uint64_t fnv1a(std::uint64_t hash, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    }
    return hash;
}

// Keeps letters, digits and '-' and turns everything else into '_': "ocarina G#4-C5-G#4" becomes
// "ocarina_G_4-C5-G_4".
std::string fileStem(const std::string& name) {
    std::string stem;
    for (const char c : name) {
        stem += (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-') ? c : '_';
    }
    return stem;
}

} // namespace

std::filesystem::path soundFontPath() {
    std::error_code error;
    // The error_code overload turns a failed check into "not there" instead of an exception.
    return std::filesystem::is_regular_file(kSoundFont, error) ? std::filesystem::path(kSoundFont)
                                                               : std::filesystem::path();
}

std::string missingRenderer() {
    std::string missing;
    if (platform::testing::findOnPath("fluidsynth").empty()) {
        missing = "the fluidsynth program (Debian package fluidsynth)";
    }
    if (soundFontPath().empty()) {
        // With both missing, the two parts are joined by " and " before the single ending added
        // below.
        missing += std::string(missing.empty() ? "" : " and ") + "the sound font " + kSoundFont +
                   " (Debian package fluid-soundfont-gm)";
    }
    return missing.empty() ? missing : missing + " is not installed; run tools/setup-deps.sh";
}

std::filesystem::path defaultCacheFolder() {
    // A variable that is set but empty counts as unset.
    if (const char* folder = std::getenv("QVL_RECORDED_CACHE"); folder != nullptr && *folder != '\0') {
        return folder;
    }
    return std::filesystem::temp_directory_path() / "qvl_recorded_cache";
}

Recording render(const Melody& melody, Room room, double sampleRate, const std::filesystem::path& cacheFolder,
                 const std::filesystem::path& soundFont) {
    if (melody.instrument == nullptr) {
        throw std::runtime_error("the melody " + melody.name + " names no instrument");
    }
    // All these checks come before the cache folder is created, so a refused call writes nothing.
    if (const std::string missing = missingRenderer(); !missing.empty()) {
        throw std::runtime_error(missing);
    }
    std::error_code error;
    if (!soundFont.empty() && !std::filesystem::is_regular_file(soundFont, error)) {
        throw std::runtime_error("no sound font at " + soundFont.string());
    }
    std::filesystem::create_directories(cacheFolder);

    const std::vector<std::uint8_t> midi = render::encodeMidiFile(melody.notes, melody.instrument->program);
    std::vector<std::string> arguments = {
        "-ni", "-q", "-r", std::to_string(static_cast<int>(sampleRate)), "-g", kGain, "-O", "float", "-T", "wav"};
    for (const std::string& argument : roomArguments(room)) {
        arguments.push_back(argument);
    }
    std::uint64_t hash = fnv1a(0xcbf29ce484222325ull, midi.data(), midi.size());
    for (const std::string& argument : arguments) {
        // Hashing each argument with its terminating NUL keeps the boundaries apart: "ab","c" and
        // "a","bc" give different hashes.
        hash = fnv1a(hash, argument.c_str(), argument.size() + 1);
    }
    // Only another font enters the hash, so the default renderings keep their names.
    if (!soundFont.empty()) {
        const std::string font = std::filesystem::absolute(soundFont).string();
        hash = fnv1a(hash, font.c_str(), font.size() + 1);
    }
    // Sixteen hex digits plus the terminating NUL.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    // For example "cello F4-A4", dry, at 48000 Hz gives cello_F4-A4-dry-48000- followed by the
    // hash.
    const std::string stem = fileStem(melody.name) + (room == Room::Dry ? "-dry-" : "-room-") +
                             std::to_string(static_cast<int>(sampleRate)) + "-" + hex;
    const std::filesystem::path wav = cacheFolder / (stem + ".wav");

    if (!std::filesystem::is_regular_file(wav, error)) {
        const std::string unique = "." + uniqueSuffix();
        const std::filesystem::path mid = cacheFolder / (stem + unique + ".mid");
        const std::filesystem::path partial = cacheFolder / (stem + unique + ".wav");
        const std::filesystem::path log = cacheFolder / (stem + unique + ".log");
        render::writeMidiFile(mid.string(), melody.notes, melody.instrument->program);
        // The -F output path goes in after "-ni" and "-q" only now, after hashing, so temporary
        // names never affect the cache name; the sound font and the MIDI file go last.
        arguments.insert(arguments.begin() + 2, {"-F", partial.string()});
        arguments.push_back(soundFont.empty() ? soundFontPath().string() : soundFont.string());
        arguments.push_back(mid.string());
        std::string failure;
        const bool rendered = runProgram("fluidsynth", arguments, log.string(), std::chrono::seconds(120), failure);
        // The MIDI file is removed whether or not the render succeeded.
        std::filesystem::remove(mid, error);
        if (!rendered) {
            std::ifstream in(log);
            const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::filesystem::remove(log, error);
            std::filesystem::remove(partial, error);
            throw std::runtime_error("fluidsynth could not render " + melody.name + ": " + failure + " " + said);
        }
        std::filesystem::remove(log, error);
        // Only a successful render reaches the rename.
        std::filesystem::rename(partial, wav);
    }

    // audio starts empty and is filled below from the WAV, whether it was just rendered or found
    // in the cache.
    Recording recording{melody, room, sampleRate, wav, {}, truthOf(melody)};
    render::AudioReader reader(wav.string());
    // A cached file is checked too, so one at another rate or with no channels is refused rather
    // than used.
    if (reader.sampleRate() != sampleRate || reader.channels() < 1) {
        throw std::runtime_error(wav.string() + " does not hold audio at the rate asked for");
    }
    recording.audio.reserve(static_cast<std::size_t>(reader.frames()));
    std::vector<std::vector<float>> channels;
    // Each sample frame becomes the mean of all the channels in the file, however many there are.
    while (const int frames = reader.read(4096, channels)) {
        for (int n = 0; n < frames; ++n) {
            float sum = 0.0f;
            for (const std::vector<float>& channel : channels) {
                sum += channel[static_cast<std::size_t>(n)];
            }
            recording.audio.push_back(sum / static_cast<float>(channels.size()));
        }
    }
    return recording;
}

} // namespace qvl::recorded
