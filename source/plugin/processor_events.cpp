/*
 * Turns note events into host events on output bus 0 and keeps each note the host accepted in
 * eventBusNotes, where a noteId of -1 marks a free slot. A note-off is sent only for a note found
 * there by its noteId. A note-off the host refuses, or that has no event list, stays flagged in
 * pendingNoteOff, and resendPendingNoteOffs sends it again at offset 0 at the start of later
 * blocks. flushNoteEvents hands each event of a batch to the MIDI device sender before sending it
 * here.
 */
#include "plugin/processor.h"

#include <algorithm>
#include <cmath>

namespace qvl::plugin {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Every event goes to bus 0, flagged as live and without a musical position.
Event makeBusEvent(std::int32_t sampleOffset, Event::EventTypes type) noexcept {
    Event event{};
    event.busIndex = 0;
    event.sampleOffset = sampleOffset;
    event.ppqPosition = 0.0;
    event.flags = Event::kIsLive;
    event.type = static_cast<uint16>(type);
    return event;
}

// Detectors never produce non-finite values; should one slip through, the host still
// gets a number it can use.
float finiteOr(float value, float fallback) noexcept { return std::isfinite(value) ? value : fallback; }

Event makeNoteOn(const NoteEvent& noteEvent) noexcept {
    const NoteSlot& note = noteEvent.note;
    Event event = makeBusEvent(noteEvent.sampleOffset, Event::kNoteOnEvent);
    event.noteOn.channel = note.channel;
    event.noteOn.pitch = note.pitch;
    // Example: an exactPitch of 60.3 on pitch 60 gives 30 cents, while 62.0 on pitch 60 gives 200,
    // clamped to 120.
    const float cents = (note.exactPitch - static_cast<float>(note.pitch)) * 100.0f;
    event.noteOn.tuning = std::clamp(finiteOr(cents, 0.0f), -Processor::kMaxTuningCents, Processor::kMaxTuningCents);
    // A non-finite velocity becomes the minimum, and a velocity of 0 is raised to 0.01.
    event.noteOn.velocity =
        std::clamp(finiteOr(note.velocity, Processor::kMinEventVelocity), Processor::kMinEventVelocity, 1.0f);
    event.noteOn.length = 0;
    // The noteId lets the matching note-off find this note's slot.
    event.noteOn.noteId = note.noteId;
    return event;
}

Event makeNoteOff(const NoteSlot& note, std::int32_t sampleOffset) noexcept {
    Event event = makeBusEvent(sampleOffset, Event::kNoteOffEvent);
    event.noteOff.channel = note.channel;
    event.noteOff.pitch = note.pitch;
    event.noteOff.velocity = 0.0f;
    event.noteOff.noteId = note.noteId;
    event.noteOff.tuning = 0.0f;
    return event;
}

} // namespace

// Free slots hold a negative noteId, so a negative id never matches one.
int Processor::findEventBusSlot(std::int32_t noteId) const noexcept {
    for (int slot = 0; slot < static_cast<int>(kMaxNotes); ++slot)
        if (eventBusNotes[slot].noteId >= 0 && eventBusNotes[slot].noteId == noteId)
            return slot;
    return -1;
}

int Processor::findFreeEventBusSlot() const noexcept {
    for (int slot = 0; slot < static_cast<int>(kMaxNotes); ++slot)
        if (eventBusNotes[slot].noteId < 0)
            return slot;
    return -1;
}

bool Processor::addNoteOff(const NoteSlot& note, std::int32_t sampleOffset, IEventList* events) noexcept {
    if (events == nullptr)
        return false;
    Event event = makeNoteOff(note, sampleOffset);
    return events->addEvent(event) == kResultOk;
}

void Processor::sendNoteEvent(const NoteEvent& noteEvent, IEventList* events) noexcept {
    if (noteEvent.isOff == 0) {
        if (events == nullptr)
            return;
        // A note-on is dropped when there is no list, no free slot or the host refuses it. It then
        // takes no slot, so its later note-off finds none and is ignored.
        const int freeSlot = findFreeEventBusSlot();
        if (freeSlot < 0)
            return;
        Event event = makeNoteOn(noteEvent);
        if (events->addEvent(event) != kResultOk)
            return;
        eventBusNotes[freeSlot] = noteEvent.note;
        pendingNoteOff[freeSlot] = false;
        return;
    }

    const int slot = findEventBusSlot(noteEvent.note.noteId);
    if (slot < 0)
        return;
    // The flag is set before the attempt, so a refusal leaves the note pending for the next block.
    pendingNoteOff[slot] = true;
    if (addNoteOff(noteEvent.note, noteEvent.sampleOffset, events)) {
        eventBusNotes[slot].noteId = -1;
        pendingNoteOff[slot] = false;
    }
}

void Processor::resendPendingNoteOffs(IEventList* events) noexcept {
    // The flag is taken with an exchange, so each request marks the sounding notes once.
    if (resendNoteOffs.exchange(false, std::memory_order_acq_rel)) {
        for (std::size_t i = 0; i < kMaxNotes; ++i)
            if (eventBusNotes[i].noteId >= 0)
                pendingNoteOff[i] = true;
    }
    for (std::size_t i = 0; i < kMaxNotes; ++i) {
        if (!pendingNoteOff[i] || eventBusNotes[i].noteId < 0)
            continue;
        const NoteSlot note = eventBusNotes[i];
        const int slot = findEventBusSlot(note.noteId);
        pendingNoteOff[slot] = true;
        if (addNoteOff(note, 0, events)) {
            eventBusNotes[slot].noteId = -1;
            pendingNoteOff[slot] = false;
        }
    }
}

void Processor::flushNoteEvents(NoteEventBatch& batch, std::uint64_t token, IEventList* events) noexcept {
    for (std::uint64_t i = 0; i < batch.count; ++i) {
        midiSender.enqueue(batch.events[i], token);
        sendNoteEvent(batch.events[i], events);
    }
    // The batch is emptied so the caller can reuse it for the next step.
    batch.count = 0;
}

} // namespace qvl::plugin
