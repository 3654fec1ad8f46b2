#pragma once

// Pairs the note engine's own events into notes, for tests and benchmarks that drive the
// engine without the plug-in around it.

#include "engine/note_records.h"
#include "tools/signals/note_collector.h"

namespace qvl::signals {

inline void collectEngineEvent(NoteCollector& collector, const NoteEvent& event, double seconds) {
    if (event.isOff != 0) {
        collector.noteOff(seconds, event.note.noteId, event.note.channel, event.note.pitch);
    } else {
        collector.noteOn({.pitch = event.note.pitch, .onsetSeconds = seconds, .noteId = event.note.noteId});
    }
}

// The events of one input sample, due at seconds from the start of the audio.
inline void collectEngineEvents(NoteCollector& collector, const NoteEventBatch& batch, double seconds) {
    for (std::uint64_t e = 0; e < batch.count; ++e) {
        collectEngineEvent(collector, batch.events[e], seconds);
    }
}

} // namespace qvl::signals
