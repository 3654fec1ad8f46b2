#pragma once

#include "basic_pitch/polyphonic_worker.h"
#include "engine/engine_settings.h"
#include "engine/note_records.h"

#include <cstdint>

namespace qvl::basic_pitch {

// State machine of one analysed pitch. Counters count model frames.
struct TrackerNote {
    float smoothedPitch = 0.0f;           // fractional MIDI pitch while active
    float activation = 0.0f;              // this frame's activation, 0 below the input threshold
    std::int32_t onFrames = 0;            // consecutive frames >= 0.5, at most 32
    std::int32_t offFrames = 0;           // consecutive frames < 0.3, at most 32
    std::int32_t framesSinceNoteOn = 0;   // since the last note-on or retrigger, at most 1000
    std::int32_t strongFrames = 0;        // consecutive frames >= 0.6, at most 32
    std::int32_t framesSinceOnset = 1000; // since the last accepted onset, at most 1000
    std::uint64_t runStartFrame = 0;      // frame at which the current run of onFrames began
    std::uint64_t onsetDelayFrames = 0;   // from the run's start to the note-on it caused
    std::uint64_t pendingSince = 0;       // reference frame of a pending note-off
    std::uint8_t pendingOff = 0;
    std::uint8_t pendingRetrigger = 0; // the pending note-off comes from a new onset
    std::uint8_t reattack = 0;         // switched on this frame while sounding or just ended
    std::int32_t noteId = -1;
    std::uint8_t active = 0;
    std::uint8_t previousOnset = 0;
    std::uint8_t retrigger = 0;               // got a new id on a new onset this frame
    std::uint8_t onsetInRun = 0;              // an onset was seen during the current run
    std::int32_t framesSinceOnsetEdge = 1000; // since the last rising onset output, at most 1000
    std::uint8_t onsetWaiting = 0;            // a rising onset waits (16 frames at most) for its note to reach 0.3
};

// Turns the model frames of the polyphonic worker into the sounding notes of the polyphonic path:
// note-ons from runs of high activation (sooner with an onset), note-offs after a hold time,
// restarts on new onsets (also on one that rises a little before its note), pitch smoothing by
// Stability, at most Maximum polyphony notes.
// [audio thread] no allocation, no locks, no exceptions.
class PolyphonicTracker {
public:
    // firstNoteId is the id of the first note handed out (1 .. 0x7ffffffe, else 1).
    explicit PolyphonicTracker(std::int32_t firstNoteId = 1) noexcept;

    // Tracks one frame and returns the active notes, the most active first chosen, sorted by
    // pitch, level 0. A reset frame (generation 0) resets and returns an empty list.
    NoteList update(const ModelFrame& frame, const EngineSettings& settings) noexcept;

    // Every note idle, frame count 0; note ids keep counting.
    void reset() noexcept;

    const TrackerNote& note(int index) const noexcept { return notes[index]; }
    std::uint64_t framesSinceReset() const noexcept { return frameIndex; }
    std::int32_t upcomingNoteId() const noexcept { return nextNoteId; }

private:
    std::int32_t takeNoteId() noexcept;

    TrackerNote notes[kModelNoteCount];
    std::uint64_t frameIndex = 0;
    std::int32_t nextNoteId = 1;
};

} // namespace qvl::basic_pitch
