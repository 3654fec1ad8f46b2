/*
 * Pairs note-ons with note-offs by keeping the sounding notes in arrival order and moving each
 * one, with its offset set, to a separate ended list when a note-off, a repeated id or finish
 * closes it. notes() sorts a copy, so ended_ itself stays in the order notes ended.
 */
#include "tools/signals/note_collector.h"

#include <algorithm>

namespace qvl::signals {

void NoteCollector::noteOn(const DetectedNote& note) {
    // Id -1 never retriggers, so notes without ids on one channel and pitch stack up and end
    // oldest first.
    if (note.noteId != -1) {
        const auto same = std::find_if(sounding_.begin(), sounding_.end(),
                                       [&](const DetectedNote& s) { return s.noteId == note.noteId; });
        if (same != sounding_.end()) {
            end(static_cast<std::size_t>(same - sounding_.begin()), note.onsetSeconds);
        }
    }
    sounding_.push_back(note);
}

bool NoteCollector::noteOff(double seconds, std::int32_t noteId, int channel, int pitch) {
    const auto match = std::find_if(sounding_.begin(), sounding_.end(), [&](const DetectedNote& s) {
        // With an id, channel and pitch are ignored.
        return noteId != -1 ? s.noteId == noteId : s.channel == channel && s.pitch == pitch;
    });
    if (match == sounding_.end()) {
        ++unmatchedNoteOffs_;
        return false;
    }
    end(static_cast<std::size_t>(match - sounding_.begin()), seconds);
    return true;
}

void NoteCollector::finish(double endSeconds) {
    while (!sounding_.empty()) {
        end(0, endSeconds);
    }
}

void NoteCollector::end(std::size_t soundingIndex, double seconds) {
    DetectedNote note = sounding_[soundingIndex];
    sounding_.erase(sounding_.begin() + static_cast<std::ptrdiff_t>(soundingIndex));
    // A note-off earlier than its note-on gives a zero-length note, not a negative one.
    note.offsetSeconds = std::max(note.onsetSeconds, seconds);
    ended_.push_back(note);
}

std::vector<DetectedNote> NoteCollector::notes() const {
    std::vector<DetectedNote> sorted = ended_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const DetectedNote& a, const DetectedNote& b) {
        return a.onsetSeconds != b.onsetSeconds ? a.onsetSeconds < b.onsetSeconds : a.pitch < b.pitch;
    });
    return sorted;
}

} // namespace qvl::signals
