/*
 * Forwards the plug-in's note-on and note-off events to a signals::NoteCollector, which does the
 * pairing, and formats pitch names with octaves.
 */
#include "tools/render/note_events.h"

namespace qvl::render {

using Steinberg::Vst::Event;

void collectNoteEvent(signals::NoteCollector& collector, const Event& event, double seconds) {
    if (event.type == Event::kNoteOnEvent) {
        const auto& on = event.noteOn;
        collector.noteOn({.pitch = on.pitch,
                          .onsetSeconds = seconds,
                          .cents = on.tuning,
                          .velocity = on.velocity,
                          .channel = on.channel,
                          .noteId = on.noteId});
    } else if (event.type == Event::kNoteOffEvent) {
        const auto& off = event.noteOff;
        // The off carries id, channel and pitch so the collector can match either by id or by
        // channel and pitch.
        collector.noteOff(seconds, off.noteId, off.channel, off.pitch);
    }
}

std::string noteName(int pitch) {
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Floor division for negatives: -1 gives octave -2 and name B.
    const int octave = (pitch >= 0 ? pitch / 12 : (pitch - 11) / 12) - 1;
    return names[((pitch % 12) + 12) % 12] + std::to_string(octave);
}

} // namespace qvl::render
