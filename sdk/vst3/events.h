/*
 * Declares the event record that hosts and plugins pass through IEventList and the payloads its
 * union can hold. An Event carries bus, sample offset and musical position, then a type tag that
 * says which union member is valid, so a reader switches on type before touching a member. Text
 * and sysex payloads carry only a pointer and a length, so their bytes live outside the record.
 * Static asserts fix each size and offset to the x86_64 layout, since the records are copied
 * across the host and plugin boundary.
 */
#pragma once

// VST 3 events (notes, sysex, note expression, chords, scales, legacy MIDI) and the
// host's event lists.

#include <cstddef>

#include "sdk/vst3/parameters.h"

namespace Steinberg::Vst {

using TQuarterNotes = double;
using NoteExpressionTypeID = uint32;
using NoteExpressionValue = double;

// noteId ties later note-off, poly pressure and note-expression events to this note.
struct NoteOnEvent {
    int16 channel;
    int16 pitch;    // 0 .. 127, 60 = C3
    float tuning;   // cents
    float velocity; // 0 .. 1
    int32 length;   // samples, optional; a note-off must follow regardless
    int32 noteId;   // -1 if none
};

// The field order differs from NoteOnEvent.
struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};

struct DataEvent {
    enum DataTypes { kMidiSysEx = 0 };

    uint32 size; // bytes
    uint32 type;
    // Points at size bytes; with type kMidiSysEx they form a system-exclusive message.
    const uint8* bytes;
};

struct PolyPressureEvent {
    int16 channel;
    int16 pitch;
    float pressure;
    int32 noteId;
};

struct NoteExpressionValueEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    // The double forces 8-byte alignment, so value sits at offset 8 right after the two 4-byte
    // fields.
    NoteExpressionValue value;
};

struct NoteExpressionIntValueEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    // Same layout as NoteExpressionValueEvent, with a 64-bit integer in place of the double.
    uint64 value;
};

struct NoteExpressionTextEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    uint32 textLen; // without the terminator
    const TChar* text;
};

struct ChordEvent {
    int16 root;
    int16 bassNote;
    int16 mask;
    // textLen at offset 6 ends at 8, where the 8-aligned text pointer starts without padding.
    uint16 textLen;
    const TChar* text;
};

// A C major scale sets bits 0, 2, 4, 5, 7, 9 and 11: 1 + 4 + 16 + 32 + 128 + 512 + 2048 = 2741.
struct ScaleEvent {
    int16 root;
    int16 mask; // bit 0 = C
    uint16 textLen;
    const TChar* text;
};

// Output only: a MIDI message that has no VST 3 event of its own.
struct LegacyMIDICCOutEvent {
    // Takes a ControllerNumbers value, including the output-only ones from kCtrlProgramChange on.
    uint8 controlNumber;
    int8 channel;
    int8 value;
    int8 value2;
};

struct Event {
    enum EventFlags {
        kIsLive = 1 << 0,
        kUserReserved1 = 1 << 14,
        kUserReserved2 = 1 << 15,
    };
    enum EventTypes {
        kNoteOnEvent = 0,
        kNoteOffEvent = 1,
        kDataEvent = 2,
        kPolyPressureEvent = 3,
        kNoteExpressionValueEvent = 4,
        kNoteExpressionTextEvent = 5,
        kChordEvent = 6,
        kScaleEvent = 7,
        kNoteExpressionIntValueEvent = 8,
        // 65535 is the largest uint16, so this tag still fits the 16-bit type field.
        kLegacyMIDICCOutEvent = 65535,
    };

    int32 busIndex;
    int32 sampleOffset; // within the current block
    TQuarterNotes ppqPosition;
    // ORs EventFlags bits; bits 14 and 15 are the user-reserved ones.
    uint16 flags;
    uint16 type; // selects the union member
    // type ends at offset 20, and the 8-aligned pointers in some members push the union to offset
    // 24, leaving 4 bytes of padding.
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
        ChordEvent chord;
        ScaleEvent scale;
        NoteExpressionIntValueEvent noteExpressionIntValue;
        LegacyMIDICCOutEvent midiCCOut;
    };
};

// Note ids the host never uses.
enum NoteIDUserRange {
    kNoteIDUserRangeLowerBound = -10000,
    kNoteIDUserRangeUpperBound = -1000,
};

class IEventList : public FUnknown {
public:
    // getEvent takes an index in 0 .. getEventCount() - 1 and copies that event into e.
    virtual int32 getEventCount() = 0;
    virtual tresult getEvent(int32 index, Event& e) = 0;
    // The host copies e; add output events in ascending sampleOffset order.
    virtual tresult addEvent(Event& e) = 0;

    static constexpr TUIDValue iid = makeTUID(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);

protected:
    ~IEventList() = default;
};

// The asserts below pin each payload's size and offsets.
static_assert(sizeof(NoteOnEvent) == 20 && alignof(NoteOnEvent) == 4);
static_assert(offsetof(NoteOnEvent, channel) == 0);
static_assert(offsetof(NoteOnEvent, pitch) == 2);
static_assert(offsetof(NoteOnEvent, tuning) == 4);
static_assert(offsetof(NoteOnEvent, velocity) == 8);
static_assert(offsetof(NoteOnEvent, length) == 12);
static_assert(offsetof(NoteOnEvent, noteId) == 16);

static_assert(sizeof(NoteOffEvent) == 16 && alignof(NoteOffEvent) == 4);
static_assert(offsetof(NoteOffEvent, channel) == 0);
static_assert(offsetof(NoteOffEvent, pitch) == 2);
static_assert(offsetof(NoteOffEvent, velocity) == 4);
static_assert(offsetof(NoteOffEvent, noteId) == 8);
static_assert(offsetof(NoteOffEvent, tuning) == 12);

static_assert(sizeof(DataEvent) == 16 && alignof(DataEvent) == 8);
static_assert(offsetof(DataEvent, size) == 0);
static_assert(offsetof(DataEvent, type) == 4);
static_assert(offsetof(DataEvent, bytes) == 8);

static_assert(sizeof(PolyPressureEvent) == 12 && alignof(PolyPressureEvent) == 4);
static_assert(offsetof(PolyPressureEvent, channel) == 0);
static_assert(offsetof(PolyPressureEvent, pitch) == 2);
static_assert(offsetof(PolyPressureEvent, pressure) == 4);
static_assert(offsetof(PolyPressureEvent, noteId) == 8);

static_assert(sizeof(NoteExpressionValueEvent) == 16 && alignof(NoteExpressionValueEvent) == 8);
static_assert(offsetof(NoteExpressionValueEvent, typeId) == 0);
static_assert(offsetof(NoteExpressionValueEvent, noteId) == 4);
static_assert(offsetof(NoteExpressionValueEvent, value) == 8);

static_assert(sizeof(NoteExpressionIntValueEvent) == 16 && alignof(NoteExpressionIntValueEvent) == 8);
static_assert(offsetof(NoteExpressionIntValueEvent, typeId) == 0);
static_assert(offsetof(NoteExpressionIntValueEvent, noteId) == 4);
static_assert(offsetof(NoteExpressionIntValueEvent, value) == 8);

static_assert(sizeof(NoteExpressionTextEvent) == 24 && alignof(NoteExpressionTextEvent) == 8);
static_assert(offsetof(NoteExpressionTextEvent, typeId) == 0);
static_assert(offsetof(NoteExpressionTextEvent, noteId) == 4);
static_assert(offsetof(NoteExpressionTextEvent, textLen) == 8);
static_assert(offsetof(NoteExpressionTextEvent, text) == 16);

static_assert(sizeof(ChordEvent) == 16 && alignof(ChordEvent) == 8);
static_assert(offsetof(ChordEvent, root) == 0);
static_assert(offsetof(ChordEvent, bassNote) == 2);
static_assert(offsetof(ChordEvent, mask) == 4);
static_assert(offsetof(ChordEvent, textLen) == 6);
static_assert(offsetof(ChordEvent, text) == 8);

static_assert(sizeof(ScaleEvent) == 16 && alignof(ScaleEvent) == 8);
static_assert(offsetof(ScaleEvent, root) == 0);
static_assert(offsetof(ScaleEvent, mask) == 2);
static_assert(offsetof(ScaleEvent, textLen) == 4);
static_assert(offsetof(ScaleEvent, text) == 8);

static_assert(sizeof(LegacyMIDICCOutEvent) == 4 && alignof(LegacyMIDICCOutEvent) == 1);
static_assert(offsetof(LegacyMIDICCOutEvent, controlNumber) == 0);
static_assert(offsetof(LegacyMIDICCOutEvent, channel) == 1);
static_assert(offsetof(LegacyMIDICCOutEvent, value) == 2);
static_assert(offsetof(LegacyMIDICCOutEvent, value2) == 3);

// 48 = 24 bytes of header plus the 24-byte largest member (NoteExpressionTextEvent).
static_assert(sizeof(Event) == 48 && alignof(Event) == 8);
static_assert(offsetof(Event, busIndex) == 0);
static_assert(offsetof(Event, sampleOffset) == 4);
static_assert(offsetof(Event, ppqPosition) == 8);
static_assert(offsetof(Event, flags) == 16);
static_assert(offsetof(Event, type) == 18);
static_assert(offsetof(Event, noteOn) == 24);
static_assert(offsetof(Event, noteExpressionText) == 24);
static_assert(offsetof(Event, midiCCOut) == 24);

} // namespace Steinberg::Vst
