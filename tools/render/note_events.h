#pragma once

#include "sdk/vst3/events.h"
#include "tools/signals/note_collector.h"

#include <string>

namespace qvl::render {

// Hands one of the plug-in's events, due at seconds from the start of the file, to the
// collector: note-ons and note-offs with their ids, channels, tuning and velocity. Other
// events are left out.
void collectNoteEvent(signals::NoteCollector& collector, const Steinberg::Vst::Event& event, double seconds);

// "C4" for 60, "A#2" for 46.
std::string noteName(int pitch);

} // namespace qvl::render
