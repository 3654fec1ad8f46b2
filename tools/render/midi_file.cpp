/*
 * Turns timed notes into the bytes of a single-track Standard MIDI File and writes them to disk.
 * encodeMidiFile converts seconds to ticks at the fixed tempo and makes an on and an off message
 * per note. It sorts those messages and writes them as delta times after the tempo and any program
 * changes. The track is built before the header because the track chunk needs the track's byte
 * length.
 */
#include "tools/render/midi_file.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace qvl::render {

namespace {

// 480 * 1e6 / 500000 = 960 ticks per second, so an onset of 0.5 s lands on tick 480.
constexpr double kTicksPerSecond = kTicksPerQuarter * 1e6 / kTempoMicrosecondsPerQuarter;

struct TimedMessage {
    std::int64_t tick;
    bool isOff;
    std::uint8_t bytes[3];
};

// Rounds to the nearest tick and clamps negative times to tick 0.
std::int64_t toTicks(double seconds) { return std::max<std::int64_t>(0, std::llround(seconds * kTicksPerSecond)); }

// Writes a MIDI variable-length quantity: 7-bit groups, most significant first, with the high bit
// set on every byte but the last; 200 gives groups 0x48 and 0x01, written as 0x81 0x48.
void appendVariableLength(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t groups[5];
    int count = 0;
    do {
        groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1) {
        out.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
    }
    out.push_back(groups[0]);
}

// Writes the low `bytes` bytes of value, most significant first; callers here pass 2, 3 or 4.
void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
    }
}

} // namespace

std::vector<std::uint8_t> encodeMidiFile(std::span<const MidiFileNote> notes, int program) {
    std::vector<TimedMessage> messages;
    for (const MidiFileNote& note : notes) {
        const auto channel = static_cast<std::uint8_t>(std::clamp(note.channel, 0, 15));
        const auto pitch = static_cast<std::uint8_t>(std::clamp(note.pitch, 0, 127));
        // A velocity floor of 1 keeps the note-on from reading as a note-off, which a velocity-0
        // note-on means in MIDI.
        const auto velocity = static_cast<std::uint8_t>(std::clamp(note.velocity, 1, 127));
        const std::int64_t on = toTicks(note.onsetSeconds);
        // A zero or negative duration still puts the off one tick after the on.
        const std::int64_t off = std::max(on + 1, toTicks(note.onsetSeconds + note.durationSeconds));
        messages.push_back({on, false, {static_cast<std::uint8_t>(0x90 | channel), pitch, velocity}});
        messages.push_back({off, true, {static_cast<std::uint8_t>(0x80 | channel), pitch, 0}});
    }
    // At equal ticks offs come first; stable_sort keeps the input order of ties such as two
    // note-ons on one tick.
    std::stable_sort(messages.begin(), messages.end(), [](const TimedMessage& a, const TimedMessage& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.isOff && !b.isOff;
    });

    std::vector<std::uint8_t> track;
    appendVariableLength(track, 0);
    track.insert(track.end(), {0xFF, 0x51, 0x03});
    appendBigEndian(track, kTempoMicrosecondsPerQuarter, 3);
    // A program outside 0..127, such as -1, writes no program change; otherwise one per used
    // channel, all at delta 0.
    if (program >= 0 && program <= 127) {
        bool used[16] = {};
        for (const MidiFileNote& note : notes) {
            used[std::clamp(note.channel, 0, 15)] = true;
        }
        for (int channel = 0; channel < 16; ++channel) {
            if (used[channel]) {
                appendVariableLength(track, 0);
                track.insert(track.end(),
                             {static_cast<std::uint8_t>(0xC0 | channel), static_cast<std::uint8_t>(program)});
            }
        }
    }
    std::int64_t now = 0;
    for (const TimedMessage& message : messages) {
        // Deltas are taken from the previous message, and the sort makes each one zero or more.
        appendVariableLength(track, static_cast<std::uint32_t>(message.tick - now));
        track.insert(track.end(), std::begin(message.bytes), std::end(message.bytes));
        now = message.tick;
    }
    appendVariableLength(track, 0);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});

    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd'};
    appendBigEndian(file, 6, 4);
    appendBigEndian(file, 0, 2); // format 0
    appendBigEndian(file, 1, 2); // one track
    appendBigEndian(file, kTicksPerQuarter, 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    // The chunk length counts only the track bytes that follow it.
    appendBigEndian(file, static_cast<std::uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

void writeMidiFile(const std::string& path, std::span<const MidiFileNote> notes, int program) {
    const std::vector<std::uint8_t> bytes = encodeMidiFile(notes, program);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check after it also catches a failed write, not only a
    // failed open.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write the MIDI file " + path);
    }
}

} // namespace qvl::render
