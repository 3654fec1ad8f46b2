#pragma once

#include <cstddef>
#include <cstdint>

namespace qvl {

inline constexpr std::size_t kMaxNotes = 12;
inline constexpr std::size_t kMaxNoteEvents = 24;
inline constexpr float kFixedVelocity = 100.0f / 127.0f;
inline constexpr int kLowestNote = 40;
inline constexpr int kHighestNote = 88;
inline constexpr int kNoteCount = kHighestNote - kLowestNote + 1;
inline constexpr std::int32_t kPercussionFirstNoteId = 0x40000000;

inline constexpr float kVelocityHeadroom = 3.9810717f; // +12 dB
inline constexpr float kVelocityFloor = 0.25f;

// One note. A noteId of -1 marks a free slot.
struct NoteSlot {
    std::int32_t noteId = -1;
    std::int16_t pitch = 60;
    float exactPitch = 60.0f; // semitones on the MIDI scale, fractional
    float confidence = 0.0f;
    float velocity = 0.0f;
    std::uint8_t retrigger = 0;
    std::uint8_t reattack = 0;
    std::uint8_t channel = 0;

    bool isFree() const noexcept { return noteId < 0; }
    bool operator==(const NoteSlot&) const = default;
};

inline constexpr NoteSlot kDefaultNoteSlot{};

// A note-on or note-off produced by one input sample.
struct NoteEvent {
    std::uint8_t isOff = 1;
    std::int32_t sampleOffset = 0;
    NoteSlot note = kDefaultNoteSlot;
};

// The events of one input sample; events beyond the capacity are dropped.
struct NoteEventBatch {
    NoteEvent events[kMaxNoteEvents];
    std::uint64_t count = 0;

    bool append(const NoteEvent& event) noexcept {
        if (count >= kMaxNoteEvents) {
            return false;
        }
        events[count++] = event;
        return true;
    }

    void reset() noexcept {
        for (NoteEvent& event : events) {
            event = NoteEvent{};
        }
        count = 0;
    }
};

// Up to twelve notes, packed from index 0, with the input level that goes with them.
struct NoteList {
    NoteSlot slots[kMaxNotes];
    std::uint64_t count = 0;
    float level = 0.0f;

    bool append(const NoteSlot& slot) noexcept {
        if (count >= kMaxNotes) {
            return false;
        }
        slots[count++] = slot;
        return true;
    }
};

// Note-on velocity from the input level: 0.1 at the threshold, 1.0 at +12 dB above it
// (or at 0.25, whichever is larger).
float velocityFromLevel(float level, float threshold) noexcept;

} // namespace qvl
