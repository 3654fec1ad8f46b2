// Note output to the event bus: event fields, the 12 bus slots, pending note-offs and their
// delivery in later blocks. Events are fed by hand as the detectors would produce them.

#include "tests/host/test_host.h"
#include "tests/support/processor_instance.h"

#include "plugin/param_ids.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace qvl::test_host;
using namespace Steinberg;
using namespace Steinberg::Vst;
using qvl::NoteEvent;
using qvl::NoteEventBatch;
using qvl::NoteSlot;
using qvl::plugin::ParamId;
using qvl::plugin::toParamID;
using qvl::test_host::AudioBus;

NoteSlot makeNote(int32 noteId, int16 pitch, float exactPitch = 0.0f, float velocity = 0.8f, uint8 channel = 0) {
    NoteSlot note;
    note.noteId = noteId;
    note.pitch = pitch;
    note.exactPitch = exactPitch == 0.0f ? static_cast<float>(pitch) : exactPitch;
    note.confidence = 1.0f;
    note.velocity = velocity;
    note.channel = channel;
    return note;
}

NoteEvent noteOn(const NoteSlot& note, int32 offset = 0) { return NoteEvent{0, offset, note}; }

NoteEvent noteOff(const NoteSlot& note, int32 offset = 0) { return NoteEvent{1, offset, note}; }

class ProcessorEvents : public ::testing::Test {
protected:
    // One silent stereo block whose output events go to list (or nowhere).
    tresult runBlock(int32 numSamples, IEventList* list, ParameterChanges* changes = nullptr) {
        // Both buses are stereo with numSamples frames of silence. Passing 0 makes a block without
        // samples, which several tests use to see what the processor sends before any audio runs.
        AudioBus input(2, numSamples);
        AudioBus output(2, numSamples);
        Block block;
        block.numSamples = numSamples;
        block.inputs = {&input};
        block.outputs = {&output};
        block.inputChanges = changes;
        // A null list stands for a host that gives the block no output event list; note-offs the
        // processor cannot send then have to wait for a later block.
        block.outputEvents = list;
        return callProcess(*processor, block);
    }

    // Writes the note-on straight into events, outside any block, so each test can count the bus
    // events one note at a time.
    void sendOn(const NoteSlot& note) { processor->sendNoteEvent(noteOn(note), &events); }

    // Each test starts from a fresh processor whose 12 bus slots are all free.
    qvl::test::ProcessorInstance processor = qvl::test::makeProcessor();
    EventList events;
};

// Tuning is the cents between exactPitch and pitch, clamped to ±120, and velocity is clamped to
// 0.01 through 1. For example, 61.3 against 61 gives 30 cents, 58 against 60 gives -200 and is
// sent as -120, and velocity 0 goes out as 0.01, so a note-on is never silent.
TEST_F(ProcessorEvents, WritesNoteOnsWithTuningAndClampedVelocity) {
    struct Case {
        int16 pitch;
        float exactPitch;
        float velocity;
        float tuning;
        float sentVelocity;
    };
    const Case cases[] = {
        {61, 61.3f, 0.5f, (61.3f - 61.0f) * 100.0f, 0.5f},
        {60, 58.0f, 0.0f, -120.0f, 0.01f},
        {60, 63.0f, 1.5f, 120.0f, 1.0f},
        {69, 68.9f, -0.2f, (68.9f - 69.0f) * 100.0f, 0.01f},
    };
    // Every case uses a new id. The notes are never ended, but four of them fit easily within the
    // 12 slots.
    int32 noteId = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exactPitch);
        events.clear();
        // Channel 3 and offset 17 are chosen so that both can be seen to pass unchanged into the
        // event.
        processor->sendNoteEvent(noteOn(makeNote(noteId, c.pitch, c.exactPitch, c.velocity, 3), 17), &events);
        ASSERT_EQ(events.events().size(), 1u);
        const Event& e = events.events()[0];
        EXPECT_EQ(e.type, Event::kNoteOnEvent);
        EXPECT_EQ(e.busIndex, 0);
        EXPECT_EQ(e.sampleOffset, 17);
        EXPECT_EQ(e.ppqPosition, 0.0);
        EXPECT_EQ(e.flags, Event::kIsLive);
        EXPECT_EQ(e.noteOn.channel, 3);
        EXPECT_EQ(e.noteOn.pitch, c.pitch);
        EXPECT_FLOAT_EQ(e.noteOn.tuning, c.tuning);
        EXPECT_FLOAT_EQ(e.noteOn.velocity, c.sentVelocity);
        // The length stays 0, since a note's end is sent later as its own note-off.
        EXPECT_EQ(e.noteOn.length, 0);
        EXPECT_EQ(e.noteOn.noteId, noteId);
        ++noteId;
    }
}

TEST_F(ProcessorEvents, EndsANoteByItsId) {
    const NoteSlot note = makeNote(42, 64, 64.4f, 0.9f, 5);
    sendOn(note);
    events.clear();
    NoteSlot asSounding = note;
    asSounding.velocity = 0.3f; // a note-off reads only id, pitch and channel
    processor->sendNoteEvent(noteOff(asSounding, 9), &events);
    ASSERT_EQ(events.events().size(), 1u);
    const Event& e = events.events()[0];
    EXPECT_EQ(e.type, Event::kNoteOffEvent);
    EXPECT_EQ(e.sampleOffset, 9);
    EXPECT_EQ(e.flags, Event::kIsLive);
    EXPECT_EQ(e.noteOff.channel, 5);
    EXPECT_EQ(e.noteOff.pitch, 64);
    EXPECT_EQ(e.noteOff.noteId, 42);
    // Velocity and tuning of a note-off are always zero, whatever the slot carried.
    EXPECT_EQ(e.noteOff.velocity, 0.0f);
    EXPECT_EQ(e.noteOff.tuning, 0.0f);

    events.clear();
    // The first note-off freed the slot that held id 42. A second note-off for the same id matches
    // nothing and writes nothing.
    processor->sendNoteEvent(noteOff(note), &events);
    EXPECT_TRUE(events.events().empty()) << "the note no longer sounds";
    processor->sendNoteEvent(noteOff(makeNote(7, 60)), &events);
    EXPECT_TRUE(events.events().empty()) << "no slot holds id 7";
}

// Note-ons 1 to 12 fill the slots. The 13th is dropped, so its later note-off has nothing to end,
// while the note-off for id 3 frees a slot that note 14 can then take.
TEST_F(ProcessorEvents, SoundsAtMostTwelveNotesOnTheBus) {
    for (int32 id = 1; id <= 13; ++id)
        sendOn(makeNote(id, static_cast<int16>(50 + id)));
    EXPECT_EQ(events.events().size(), 12u) << "the 13th note-on finds no slot";

    events.clear();
    processor->sendNoteEvent(noteOff(makeNote(13, 63)), &events);
    EXPECT_TRUE(events.events().empty());
    processor->sendNoteEvent(noteOff(makeNote(3, 53)), &events);
    ASSERT_EQ(events.events().size(), 1u);

    // The freed slot takes the next note.
    events.clear();
    sendOn(makeNote(14, 70));
    EXPECT_EQ(events.events().size(), 1u);
}

// Once the host refuses a note-on, the slot is released rather than kept. The later note-off then
// finds nothing, and the next block has nothing pending to send.
TEST_F(ProcessorEvents, ForgetsANoteOnTheHostRefused) {
    events.refuseAll();
    sendOn(makeNote(1, 60));
    events.acceptAll();
    processor->sendNoteEvent(noteOff(makeNote(1, 60)), &events);
    ASSERT_EQ(runBlock(16, &events), kResultOk);
    EXPECT_TRUE(events.events().empty());
}

// A refused note-off keeps its slot and is retried in every later block at offset 0, not at its
// first offset of 30. It is sent until the host accepts it, and then only once.
TEST_F(ProcessorEvents, DeliversARefusedNoteOffInALaterBlockAtOffsetZero) {
    sendOn(makeNote(5, 60));
    events.clear();
    events.refuseNoteOffs();
    processor->sendNoteEvent(noteOff(makeNote(5, 60), 30), &events);
    EXPECT_TRUE(events.events().empty());
    EXPECT_EQ(events.refusedCount(), 1);

    ASSERT_EQ(runBlock(64, &events), kResultOk);
    EXPECT_TRUE(events.events().empty()) << "still refused: stays pending";

    events.acceptAll();
    ASSERT_EQ(runBlock(64, &events), kResultOk);
    ASSERT_EQ(events.events().size(), 1u);
    EXPECT_EQ(events.events()[0].type, Event::kNoteOffEvent);
    EXPECT_EQ(events.events()[0].sampleOffset, 0);
    EXPECT_EQ(events.events()[0].noteOff.noteId, 5);

    events.clear();
    ASSERT_EQ(runBlock(64, &events), kResultOk);
    EXPECT_TRUE(events.events().empty()) << "delivered once, the slot is free";
}

// With no event list, the note-off can be neither sent nor dropped. It waits through a block that
// also has no list, and goes out in the first block that has one.
TEST_F(ProcessorEvents, KeepsNoteOffsPendingWhileABlockHasNoEventList) {
    sendOn(makeNote(8, 61));
    processor->sendNoteEvent(noteOff(makeNote(8, 61)), nullptr);
    ASSERT_EQ(runBlock(32, nullptr), kResultOk);
    events.clear();
    ASSERT_EQ(runBlock(32, &events), kResultOk);
    ASSERT_EQ(events.events().size(), 1u);
    EXPECT_EQ(events.events()[0].noteOff.noteId, 8);
}

// Each interruption makes the next block end every sounding note. The note-offs come at offset 0,
// in slot order (id 1, then id 2), even when that block has no samples, and they are sent once
// only.
TEST_F(ProcessorEvents, EndsSoundingNotesAfterSetUpOrStopAlsoInABlockWithoutSamples) {
    struct Case {
        const char* name;
        void (*interrupt)(qvl::plugin::Processor&);
        int32 nextBlock;
    };
    const Case cases[] = {
        {"setupProcessing",
         [](qvl::plugin::Processor& p) {
             // The setup is real-time, 32-bit samples, a maximum block of 512 and 48 kHz.
             ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
             ASSERT_EQ(p.setupProcessing(setup), kResultOk);
         },
         0},
        {"setProcessing(false)", [](qvl::plugin::Processor& p) { p.setProcessing(false); }, 0},
        {"setProcessing(false)", [](qvl::plugin::Processor& p) { p.setProcessing(false); }, 128},
        {"setActive(false)", [](qvl::plugin::Processor& p) { p.setActive(false); }, 0},
        {"setProcessing(false) twice",
         [](qvl::plugin::Processor& p) {
             p.setProcessing(false);
             p.setProcessing(false);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", next block of " + std::to_string(c.nextBlock));
        // A fresh processor per case, so notes ended by one case cannot hide a failure in the
        // next.
        processor = qvl::test::makeProcessor();
        events.clear();
        sendOn(makeNote(1, 60));
        sendOn(makeNote(2, 64));
        // events still holds the two note-ons from sendOn. A count of 2 therefore means the block
        // itself added nothing.
        ASSERT_EQ(runBlock(16, &events), kResultOk);
        ASSERT_EQ(events.events().size(), 2u) << "nothing ends while processing goes on";

        c.interrupt(*processor);
        events.clear();
        ASSERT_EQ(runBlock(c.nextBlock, &events), kResultOk);
        ASSERT_EQ(events.events().size(), 2u);
        for (const Event& e : events.events()) {
            EXPECT_EQ(e.type, Event::kNoteOffEvent);
            EXPECT_EQ(e.sampleOffset, 0);
        }
        EXPECT_EQ(events.events()[0].noteOff.noteId, 1);
        EXPECT_EQ(events.events()[1].noteOff.noteId, 2);

        events.clear();
        // A further block sends nothing, so the ends were not repeated.
        ASSERT_EQ(runBlock(16, &events), kResultOk);
        EXPECT_TRUE(events.events().empty());
    }
}

// Switching activity or processing on does not count as an interruption. Neither the empty block
// nor the full block ends the sounding note.
TEST_F(ProcessorEvents, KeepsSoundingNotesWhenProcessingStarts) {
    sendOn(makeNote(1, 60));
    processor->setActive(true);
    processor->setProcessing(true);
    events.clear();
    ASSERT_EQ(runBlock(0, &events), kResultOk);
    ASSERT_EQ(runBlock(64, &events), kResultOk);
    EXPECT_TRUE(events.events().empty());
}

// Twelve note-offs free all 12 slots for the twelve note-ons that follow at the same sample. The
// batch holds 24 events, and the 25th is refused at append.
TEST_F(ProcessorEvents, FlushesABatchInOrderAndDropsWhatDidNotFit) {
    for (int32 id = 1; id <= 12; ++id)
        sendOn(makeNote(id, static_cast<int16>(40 + id)));
    events.clear();

    NoteEventBatch batch;
    batch.reset();
    for (int32 id = 1; id <= 12; ++id)
        ASSERT_TRUE(batch.append(noteOff(makeNote(id, static_cast<int16>(40 + id)), 3)));
    for (int32 id = 13; id <= 24; ++id)
        ASSERT_TRUE(batch.append(noteOn(makeNote(id, static_cast<int16>(40 + id)), 3)));
    EXPECT_FALSE(batch.append(noteOff(makeNote(13, 53), 3))) << "the 25th event of a sample is dropped";
    ASSERT_EQ(batch.count, 24u);

    // flushNoteEvents writes the batch in the order the events were appended, then empties it
    // (count back to 0).
    processor->flushNoteEvents(batch, 0, &events);
    EXPECT_EQ(batch.count, 0u);
    ASSERT_EQ(events.events().size(), 24u);
    for (std::size_t i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events.events()[i].type, i < 12 ? Event::kNoteOffEvent : Event::kNoteOnEvent);
    }

    // Note 13 still sounds: the dropped note-off never reached the bus.
    events.clear();
    // Stopping ends everything still sounding. Exactly 12 note-offs show that ids 13 to 24 took
    // the freed slots and that the dropped note-off for id 13 was never applied.
    processor->setProcessing(false);
    ASSERT_EQ(runBlock(0, &events), kResultOk);
    EXPECT_EQ(events.events().size(), 12u);
}

// Switching percussion on at sample 7 ends each bus note there, at the change's own offset rather
// than at the block start.
TEST_F(ProcessorEvents, EndsBusNotesWhenPercussionSwitchesOn) {
    sendOn(makeNote(1, 60));
    events.clear();
    ParameterChanges changes;
    changes.add(toParamID(ParamId::percussion), 7, 1.0);
    ASSERT_EQ(runBlock(32, &events, &changes), kResultOk);
    ASSERT_EQ(events.events().size(), 1u);
    EXPECT_EQ(events.events()[0].type, Event::kNoteOffEvent);
    EXPECT_EQ(events.events()[0].sampleOffset, 7);
    EXPECT_EQ(events.events()[0].noteOff.noteId, 1);
}

} // namespace
