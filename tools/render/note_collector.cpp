/*
 * Pairs note-on and note-off events into notes timed in seconds. add turns each event's offset
 * into an absolute sample position and keeps note-ons in an open list. It moves a note to the done
 * list when its off arrives, and finish closes the rest. notes returns the done list by onset, and
 * noteName formats a pitch.
 */
#include "tools/render/note_collector.h"

#include <algorithm>

namespace qvl::render {

using Steinberg::Vst::Event;

void NoteCollector::add(const Event& event, std::int64_t blockStart) {
    const std::int64_t at = blockStart + event.sampleOffset;
    if (event.type == Event::kNoteOnEvent) {
        const auto& on = event.noteOn;
        // A note-on reusing an open id closes the earlier note at this position, so no id is open
        // twice.
        if (on.noteId != -1) {
            const auto same = std::find_if(open_.begin(), open_.end(),
                                           [&](const Open& o) { return o.note.noteId == on.noteId; });
            if (same != open_.end()) {
                close(static_cast<std::size_t>(same - open_.begin()), at);
            }
        }
        RenderedNote note;
        note.onsetSeconds = static_cast<double>(at) / sampleRate_;
        note.pitch = on.pitch;
        note.cents = on.tuning;
        note.velocity = on.velocity;
        note.channel = on.channel;
        note.noteId = on.noteId;
        open_.push_back({note, at});
    } else if (event.type == Event::kNoteOffEvent) {
        const auto& off = event.noteOff;
        const auto match = std::find_if(open_.begin(), open_.end(), [&](const Open& o) {
            // An id match wins when the off has one; with -1 the first match is the oldest, since
            // open_ keeps arrival order.
            return off.noteId != -1 ? o.note.noteId == off.noteId
                                    : o.note.channel == off.channel && o.note.pitch == off.pitch;
        });
        if (match == open_.end()) {
            ++unmatchedNoteOffs_;
            return;
        }
        close(static_cast<std::size_t>(match - open_.begin()), at);
    }
}

void NoteCollector::finish(std::int64_t end) {
    while (!open_.empty()) {
        close(0, end);
    }
}

void NoteCollector::close(std::size_t openIndex, std::int64_t at) {
    // Copied before erase shifts the list; an end before the onset gives duration 0.
    Open open = open_[openIndex];
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(openIndex));
    open.note.durationSeconds = static_cast<double>(std::max<std::int64_t>(0, at - open.onset)) / sampleRate_;
    done_.push_back(open.note);
}

std::vector<RenderedNote> NoteCollector::notes() const {
    std::vector<RenderedNote> sorted = done_;
    // Equal onsets stay in the order the notes finished.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const RenderedNote& a, const RenderedNote& b) { return a.onsetSeconds < b.onsetSeconds; });
    return sorted;
}

std::string noteName(int pitch) {
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Floor division keeps negative pitches right: 60 gives 60/12 - 1 = 4, and -1 gives (-12)/12 -
    // 1 = -2 with name index 11, so "B-2".
    const int octave = (pitch >= 0 ? pitch / 12 : (pitch - 11) / 12) - 1;
    return names[((pitch % 12) + 12) % 12] + std::to_string(octave);
}

} // namespace qvl::render
