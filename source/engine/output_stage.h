#pragma once

#include "engine/chord_shapes.h"
#include "engine/note_records.h"

#include <cstdint>

namespace qvl {

inline constexpr std::int32_t kLastOutputNoteId = 0x7ffffffe;

// The notes the plug-in holds on its output, shared by the monophonic and polyphonic paths.
struct OutputStage {
    // Held notes; a free slot holds kDefaultNoteSlot. retrigger 1 marks a note this stage
    // started and has not updated in place since. No pitch is held twice.
    NoteSlot slots[kMaxNotes];
    // Note ids of the first detected notes at the previous call (-1 where none), so that a
    // detector's restart request is served once.
    std::int32_t rememberedIds[kMaxNotes];
    // Output id of the next note started: 1 .. kLastOutputNoteId, then 1 again.
    std::int32_t nextNoteId = 1;

    OutputStage() noexcept;

    // Frees every slot and forgets the remembered ids; output ids keep counting. No events.
    void reset() noexcept;
};

// Turns the detected notes into output notes (octave fold into lowestNote .. highestNote, snap to
// the pitch classes of scaleMask, chord expansion when chord is given, octave shift by shiftOctave
// clamped to -2 .. 2, merge of equal pitches) and appends the difference to the held notes to batch:
// all note-offs first, then the note-ons. A note-off that does not fit keeps its slot sounding and a
// note-on that does not fit leaves its slot free; the next call tries again.
// [audio thread] no allocation, no locks.
void emitNoteChanges(OutputStage& stage, const NoteList& detected, std::uint16_t scaleMask, std::int32_t sampleOffset,
                     NoteEventBatch& batch, std::int32_t lowestNote, std::int32_t highestNote, bool retrigger,
                     bool velocityEnabled, std::int32_t shiftOctave, const ChordShape* chord) noexcept;

} // namespace qvl
