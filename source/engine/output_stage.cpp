/*
 * Turns each call's detected notes into the set of output notes to hold and emits the difference
 * as note events. Candidates are folded into the note range, snapped to the scale, expanded by
 * chord and shift, and merged by pitch. Held notes that lost their candidate, or whose candidate
 * asks for a restart, end; the other candidates start new notes or update held ones in place.
 * OutputStage carries the held slots, the previous call's detected ids and the next output id from
 * one call to the next.
 */
#include "engine/output_stage.h"

#include "engine/scale.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace qvl {

namespace {

// One note of the working list of emitNoteChanges.
struct OutputCandidate {
    NoteSlot note;        // noteId is the detected note's id, retrigger the restart decision
    bool snapped = false; // the scale moved the root to another note
};

// Candidates of one call, at most twelve and never two on one pitch; merge keeps that rule and
// drops new pitches once the list is full.
struct CandidateList {
    OutputCandidate items[kMaxNotes];
    std::size_t count = 0;

    OutputCandidate* findPitch(std::int32_t pitch) noexcept {
        for (std::size_t i = 0; i < count; ++i) {
            if (items[i].note.pitch == pitch) {
                return &items[i];
            }
        }
        return nullptr;
    }

    // Of two candidates on one pitch the more confident one stays; either carries both restart requests.
    void merge(const OutputCandidate& candidate) noexcept {
        if (OutputCandidate* held = findPitch(candidate.note.pitch)) {
            const std::uint8_t restart = held->note.retrigger | candidate.note.retrigger;
            if (candidate.note.confidence > held->note.confidence) {
                *held = candidate;
            }
            held->note.retrigger = restart;
        } else if (count < kMaxNotes) {
            items[count++] = candidate;
        }
    }
};

// Whole octaves (in semitones) that bring note down to at most highest.
std::int64_t octavesDownTo(std::int64_t note, std::int64_t highest) noexcept {
    // Rounds the excess up to whole octaves: 100 with highest 88 drops 12 to 88, and 101 drops 24
    // to 77.
    return note > highest ? 12 * ((note - highest + 11) / 12) : 0;
}

bool isRemembered(const OutputStage& stage, std::int32_t noteId) noexcept {
    return std::find(std::begin(stage.rememberedIds), std::end(stage.rememberedIds), noteId) !=
           std::end(stage.rememberedIds);
}

bool isMidiNote(std::int64_t note) noexcept { return note >= 0 && note <= 127; }

void collectCandidates(const OutputStage& stage, const NoteSlot& detected, std::uint16_t scaleMask,
                       std::int32_t lowestNote, std::int32_t highestNote, bool retrigger, bool velocityEnabled,
                       std::int32_t shiftOctave, const ChordShape* chord, CandidateList& candidates) noexcept {
    // A reattack always asks for a restart; a detector's retrigger asks only when the retrigger
    // option is on.
    bool restart = detected.reattack != 0 || (retrigger && detected.retrigger != 0);
    if (restart && isRemembered(stage, detected.noteId)) {
        restart = false; // served at an earlier call
    }

    const std::int64_t lowest = lowestNote;
    const std::int64_t highest = highestNote;
    std::int64_t pitch = detected.pitch;
    // Notes below the range rise by whole octaves: 30 with lowest 40 rises 12 to 42.
    if (pitch < lowest) {
        pitch += 12 * ((lowest - pitch + 11) / 12);
    }
    pitch -= octavesDownTo(pitch, highest);
    // A range narrower than an octave can miss the note altogether: with 40 .. 45, note 47 folds
    // down to 35 and is dropped.
    if (pitch < lowest || pitch > highest || !isMidiNote(pitch)) {
        return;
    }
    // A non-finite detected pitch would become a non-finite tuning offset; use the note itself.
    const float detectedExact =
        std::isfinite(detected.exactPitch) ? detected.exactPitch : static_cast<float>(detected.pitch);
    // exact follows the same octave moves: pitch 30 at 29.8, raised to 42, reads 41.8.
    const float exact = detectedExact + static_cast<float>(pitch - detected.pitch);
    const float velocity = velocityEnabled ? detected.velocity : kFixedVelocity;

    std::int64_t root = pitch;
    // Only a pitch class outside scaleMask goes to quantizeToScale, which is given the fractional
    // pitch; a negative result drops the note.
    if ((scaleMask & (1u << (pitch % 12))) == 0) {
        root = quantizeToScale(exact, scaleMask, lowestNote, highestNote);
        if (root < 0) {
            return;
        }
    }
    const bool snapped = root != pitch;

    static constexpr std::uint8_t kRootOnly[1] = {0};
    // Without a chord only the root is emitted; a chord contributes at most its first eight
    // intervals.
    const std::uint8_t* intervals = chord != nullptr ? chord->intervals : kRootOnly;
    const std::size_t intervalCount =
        chord != nullptr ? static_cast<std::size_t>(std::min<std::uint64_t>(chord->intervalCount, 8)) : 1;
    const std::int64_t shift = 12 * static_cast<std::int64_t>(std::clamp(shiftOctave, -2, 2));

    for (std::size_t i = 0; i < intervalCount; ++i) {
        std::int64_t target = root + intervals[i];
        // Chord tones are folded down into the range but never raised, so one that lands below
        // lowest is skipped; the shift comes after this test, so a shifted note may leave lowest
        // .. highest and is only held to MIDI 0 .. 127.
        target -= octavesDownTo(target, highest);
        if (target < lowest || target > highest) {
            continue;
        }
        target += shift;
        if (!isMidiNote(target)) {
            continue;
        }
        OutputCandidate candidate;
        candidate.note.noteId = detected.noteId;
        // For example, exact 60.3 on root 60 with interval 4 and shift +12 gives pitch 76 and
        // exactPitch 76.3.
        candidate.note.pitch = static_cast<std::int16_t>(target);
        // Keeps the detected fraction, follows interval and shift but not the scale's correction.
        candidate.note.exactPitch = exact + static_cast<float>(target - root);
        candidate.note.confidence = detected.confidence;
        candidate.note.velocity = velocity;
        candidate.note.retrigger = restart ? 1 : 0;
        candidate.note.reattack = detected.reattack;
        candidate.note.channel = detected.channel;
        candidate.snapped = snapped;
        candidates.merge(candidate);
    }
}

// Runs after collection, so collectCandidates always compares against the call before.
void rememberDetectedIds(OutputStage& stage, const NoteList& detected) noexcept {
    std::fill(std::begin(stage.rememberedIds), std::end(stage.rememberedIds), -1);
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(detected.count, kMaxNotes));
    for (std::size_t i = 0; i < count; ++i) {
        stage.rememberedIds[i] = detected.slots[i].noteId;
    }
}

// A held note ends when no candidate has its pitch or its candidate asks for a restart; a
// restarted pitch thus gets a note-off here and a fresh note-on with a new id in emitNoteOns.
void emitNoteOffs(OutputStage& stage, CandidateList& candidates, std::int32_t sampleOffset,
                  NoteEventBatch& batch) noexcept {
    for (NoteSlot& slot : stage.slots) {
        if (slot.isFree()) {
            continue;
        }
        const OutputCandidate* match = candidates.findPitch(slot.pitch);
        if (match != nullptr && match->note.retrigger == 0) {
            continue;
        }
        NoteEvent off;
        off.isOff = 1;
        off.sampleOffset = sampleOffset;
        off.note = slot;
        off.note.retrigger = 0;
        // A note-off that does not fit keeps the note sounding; the next call tries again.
        if (batch.append(off)) {
            slot = kDefaultNoteSlot;
        }
    }
}

NoteSlot* findHeldPitch(OutputStage& stage, std::int32_t pitch) noexcept {
    for (NoteSlot& slot : stage.slots) {
        if (!slot.isFree() && slot.pitch == pitch) {
            return &slot;
        }
    }
    return nullptr;
}

NoteSlot* findFreeSlot(OutputStage& stage) noexcept {
    for (NoteSlot& slot : stage.slots) {
        if (slot.isFree()) {
            return &slot;
        }
    }
    return nullptr;
}

// An id outside 1 .. kLastOutputNoteId, such as 0, restarts the count at 1.
std::int32_t validOutputId(std::int32_t id) noexcept { return id >= 1 && id <= kLastOutputNoteId ? id : 1; }

void emitNoteOns(OutputStage& stage, const CandidateList& candidates, std::int32_t sampleOffset,
                 NoteEventBatch& batch) noexcept {
    for (std::size_t i = 0; i < candidates.count; ++i) {
        const OutputCandidate& candidate = candidates.items[i];
        // A pitch already held sounds on under its id, takes the candidate's data and is marked
        // updated by retrigger 0, with no event.
        if (NoteSlot* held = findHeldPitch(stage, candidate.note.pitch)) {
            held->exactPitch = candidate.note.exactPitch;
            held->confidence = candidate.note.confidence;
            held->velocity = candidate.note.velocity;
            held->reattack = candidate.note.reattack;
            held->channel = candidate.note.channel;
            held->retrigger = 0;
            continue;
        }
        NoteSlot* free = findFreeSlot(stage);
        if (free == nullptr) {
            return; // the remaining candidates wait for a later call
        }
        NoteSlot started = candidate.note;
        started.noteId = validOutputId(stage.nextNoteId);
        started.retrigger = 1;

        NoteEvent on;
        on.isOff = 0;
        on.sampleOffset = sampleOffset;
        on.note = started;
        if (candidate.snapped) {
            on.note.exactPitch = static_cast<float>(started.pitch); // no tuning offset on a snapped note
        }
        // A note-on that does not fit leaves the slot free and uses no id.
        if (!batch.append(on)) {
            continue;
        }
        *free = started;
        // Advanced only after a note-on is accepted, so no id is skipped; after kLastOutputNoteId
        // the count returns to 1.
        stage.nextNoteId = started.noteId == kLastOutputNoteId ? 1 : started.noteId + 1;
    }
}

} // namespace

OutputStage::OutputStage() noexcept { reset(); }

void OutputStage::reset() noexcept {
    std::fill(std::begin(slots), std::end(slots), kDefaultNoteSlot);
    std::fill(std::begin(rememberedIds), std::end(rememberedIds), -1);
}

void emitNoteChanges(OutputStage& stage, const NoteList& detected, std::uint16_t scaleMask, std::int32_t sampleOffset,
                     NoteEventBatch& batch, std::int32_t lowestNote, std::int32_t highestNote, bool retrigger,
                     bool velocityEnabled, std::int32_t shiftOctave, const ChordShape* chord) noexcept {
    CandidateList candidates;
    // With a chord only the first detected note is expanded, so its up to eight tones fit the
    // candidate list; without one, up to twelve detected notes are used.
    const std::uint64_t limit = chord != nullptr ? 1 : kMaxNotes;
    const std::size_t used = static_cast<std::size_t>(std::min(detected.count, limit));
    for (std::size_t i = 0; i < used; ++i) {
        collectCandidates(stage, detected.slots[i], scaleMask, lowestNote, highestNote, retrigger, velocityEnabled,
                          shiftOctave, chord, candidates);
    }
    // Ids are remembered only after collecting, so restart checks see the previous call's ids;
    // note-offs come first so the slots they free can take this call's new notes.
    rememberDetectedIds(stage, detected);
    emitNoteOffs(stage, candidates, sampleOffset, batch);
    emitNoteOns(stage, candidates, sampleOffset, batch);
}

} // namespace qvl
