#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvl::signals {

// A note as a plug-in or an engine played it, in seconds from the start of its audio.
struct DetectedNote {
    int pitch = 60;
    double onsetSeconds = 0.0;
    double offsetSeconds = 0.0;
    float cents = 0.0f;
    float velocity = 0.0f; // 0..1 as sent
    int channel = 0;
    std::int32_t noteId = -1;
};

// Pairs note-ons and note-offs into notes. A note-off ends the sounding note with its note
// id; one without an id (-1) ends the oldest sounding note of its channel and pitch. A
// note-on whose id is still sounding ends that note first.
class NoteCollector {
public:
    // The note starts at note.onsetSeconds; its offset is set when it ends.
    void noteOn(const DetectedNote& note);
    // False, and counted, when no sounding note matches.
    bool noteOff(double seconds, std::int32_t noteId, int channel, int pitch);
    // Ends every note still sounding at endSeconds.
    void finish(double endSeconds);

    // Ended notes, sorted by onset then pitch.
    std::vector<DetectedNote> notes() const;
    int unmatchedNoteOffs() const noexcept { return unmatchedNoteOffs_; }
    std::size_t soundingNotes() const noexcept { return sounding_.size(); }

private:
    void end(std::size_t soundingIndex, double seconds);

    std::vector<DetectedNote> sounding_; // in onset order
    std::vector<DetectedNote> ended_;
    int unmatchedNoteOffs_ = 0;
};

} // namespace qvl::signals
