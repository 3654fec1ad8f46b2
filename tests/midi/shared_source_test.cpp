// The process's shared device over a scripted transport: bringing it up step by step, and
// the note counts that let several plug-in instances share it.

#include "midi/shared_source.h"
#include "midi/shared_device_backend.h"
#include "tests/midi/fake_midi_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using qvl::midi::MidiDeviceStatus;
using qvl::midi::SharedDeviceBackend;
using qvl::midi::SharedSource;
using qvl::platform::MarkerClaim;
using qvl::test::FakeMidiTransport;
using qvl::test::FakeTransportScript;
using qvl::test::TransportStep;
using Words = std::vector<std::uint32_t>;

// Each test gets its own script, which the test and the transport share: the test sets failures
// and reads calls and words through it after the source has taken ownership of the transport.
struct Device {
    std::shared_ptr<FakeTransportScript> script = std::make_shared<FakeTransportScript>();
    std::shared_ptr<SharedSource> source = std::make_shared<SharedSource>(std::make_unique<FakeMidiTransport>(script));
};

//==============================================================================
// Bringing the device up.

TEST(SharedSourceOpen, AnswersEachFailingStepWithItsStatusAndLeavesNothingHeld) {
    // One way of bringing the device up: the step that fails (none when empty), what claiming the
    // process marker answers, and the status open must return.
    struct Case {
        const char* name;
        std::optional<TransportStep> failingStep;
        MarkerClaim markerClaim;
        MidiDeviceStatus expected;
    };
    const Case cases[] = {
        {"everything works", std::nullopt, MarkerClaim::claimed, MidiDeviceStatus::running},
        {"library missing", TransportStep::loadLibrary, MarkerClaim::claimed, MidiDeviceStatus::unsupported},
        {"apartment refused", TransportStep::enterApartment, MarkerClaim::claimed, MidiDeviceStatus::failed},
        {"no server", TransportStep::serviceAvailable, MarkerClaim::claimed, MidiDeviceStatus::unsupported},
        {"marker taken", std::nullopt, MarkerClaim::alreadyTaken, MidiDeviceStatus::inUse},
        {"marker access denied", std::nullopt, MarkerClaim::accessDenied, MidiDeviceStatus::inUse},
        {"other marker error", std::nullopt, MarkerClaim::failed, MidiDeviceStatus::failed},
        {"no client", TransportStep::openSession, MarkerClaim::claimed, MidiDeviceStatus::failed},
        {"no port", TransportStep::createDevice, MarkerClaim::claimed, MidiDeviceStatus::failed},
        {"no ring", TransportStep::connect, MarkerClaim::claimed, MidiDeviceStatus::failed},
        {"callback refused", TransportStep::attach, MarkerClaim::claimed, MidiDeviceStatus::failed},
        {"activation failing", TransportStep::open, MarkerClaim::claimed, MidiDeviceStatus::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Device device;
        // The script must be set before open, since open reads it while bringing the device up.
        device.script->failingStep = c.failingStep;
        device.script->markerClaim = c.markerClaim;
        EXPECT_EQ(device.source->open(), c.expected);
        // The source counts as open only when open answered running; every other status leaves it
        // closed.
        EXPECT_EQ(device.source->isOpen, c.expected == MidiDeviceStatus::running);
        // A failure at any step must undo the steps before it, so neither the marker nor the
        // session stays held.
        if (c.expected != MidiDeviceStatus::running) {
            EXPECT_FALSE(device.script->markerHeld);
            EXPECT_FALSE(device.script->sessionOpen);
        }
    }
}

TEST(SharedSourceOpen, BringsTheDeviceUpInOrderUnderItsNames) {
    Device device;
    ASSERT_EQ(device.source->open(), MidiDeviceStatus::running);
    // The calls start with close, so open first ends whatever device was there, and the marker is
    // claimed only after the service is found and before any session is made.
    const std::vector<std::string> expected = {"close",       "loadLibrary", "enterApartment", "serviceAvailable",
                                               "claimMarker", "openSession", "createDevice",   "connect",
                                               "attach",      "open"};
    EXPECT_EQ(device.script->calls, expected);
    EXPECT_EQ(device.script->markerName, "com.quorvel.midi");
    EXPECT_EQ(device.script->sessionName, "QUORVEL");
    EXPECT_EQ(device.script->portName, "Detected notes");

    // A second instance finds the device open; nothing is made again.
    device.script->calls.clear();
    // The second open on the same source finds it open and returns running without touching the
    // transport at all.
    EXPECT_EQ(device.source->open(), MidiDeviceStatus::running);
    EXPECT_TRUE(device.script->calls.empty());
}

// After a failed open every step runs again except entering the apartment, which the first attempt
// already did and which stays entered.
TEST(SharedSourceOpen, TriesEverythingAgainAfterAFailureAndEntersTheApartmentOnce) {
    Device device;
    device.script->failingStep = TransportStep::serviceAvailable;
    ASSERT_EQ(device.source->open(), MidiDeviceStatus::unsupported);
    device.script->failingStep.reset();
    device.script->calls.clear();
    EXPECT_EQ(device.source->open(), MidiDeviceStatus::running);
    EXPECT_EQ(std::count(device.script->calls.begin(), device.script->calls.end(), "enterApartment"), 0);
    EXPECT_EQ(std::count(device.script->calls.begin(), device.script->calls.end(), "serviceAvailable"), 1);
}

//==============================================================================
// Notes of several instances on the one device.

struct TwoInstances : Device {
    // Base and members are built before this body runs, so first opens the source that second
    // shares; second needs no open of its own.
    TwoInstances() { EXPECT_EQ(first.open(), MidiDeviceStatus::running); }
    SharedDeviceBackend first{source};
    SharedDeviceBackend second{source};
};

TEST(SharedDevice, TwoInstancesHoldOneNoteAndTheLastToLetGoEndsIt) {
    TwoInstances device;
    SharedDeviceBackend& first = device.first;
    SharedDeviceBackend& second = device.second;
    // Each sent word packs status, note and velocity into its low three bytes: 0x91, 60 (0x3C) and
    // 100 (0x64) give 0x20913C64.
    EXPECT_TRUE(first.send(0x91, 60, 100));
    // The note is already counted by first, so second's note-on only raises the count; its
    // velocity of 80 never reaches the device.
    EXPECT_TRUE(second.send(0x91, 60, 80));
    EXPECT_EQ(device.script->sentWords(), (Words{0x20913C64}));
    // The count drops from two to one, so nothing is sent; only the last holder's note-off becomes
    // a word.
    EXPECT_TRUE(first.send(0x81, 60, 0));
    EXPECT_EQ(device.script->sentWords().size(), 1u);
    EXPECT_TRUE(second.send(0x81, 60, 0));
    EXPECT_EQ(device.script->sentWords(), (Words{0x20913C64, 0x20813C00}));
}

TEST(SharedDevice, RepeatedNoteOnsAndUnheldNoteOffsSendNothing) {
    Device device;
    SharedDeviceBackend backend(device.source);
    ASSERT_EQ(backend.open(), MidiDeviceStatus::running);
    // Counts are kept per channel and note: status 0x92 is channel 2, so the count lives in
    // noteRefCount[2][64].
    EXPECT_TRUE(backend.send(0x92, 64, 100));
    // An instance counts a note once however many note-ons it sends, so the count stays at 1.
    EXPECT_TRUE(backend.send(0x92, 64, 90));
    // Note 70 was never held by this instance, so its note-off neither sends nor lowers any count.
    EXPECT_TRUE(backend.send(0x80, 70, 0));
    EXPECT_EQ(device.script->sentWords(), (Words{0x20924064}));
    EXPECT_EQ(device.source->noteRefCount[2][64], 1);
    EXPECT_TRUE(backend.send(0x82, 64, 0)); // one note-off ends the note
    EXPECT_EQ(device.script->sentWords(), (Words{0x20924064, 0x20824000}));
}

TEST(SharedDevice, ReleaseAllSendsOnlyTheNotesNoOtherInstanceHolds) {
    TwoInstances device;
    SharedDeviceBackend& first = device.first;
    SharedDeviceBackend& second = device.second;
    // first holds 60 and 67, second holds 60, so 60 has a count of 2 and 67 a count of 1.
    first.send(0x90, 60, 100);
    first.send(0x90, 67, 100);
    second.send(0x90, 60, 100);
    device.script->clearWords();

    // Only 67 (0x43) falls to zero and is sent as a channel 0 note-off with velocity 0; 60 stays
    // counted for second.
    first.releaseAll();
    EXPECT_EQ(device.script->sentWords(), (Words{0x20804300}));
    EXPECT_EQ(device.source->noteRefCount[0][60], 1);
    // first already let go of its notes, so a second releaseAll sends nothing.
    first.releaseAll();
    EXPECT_EQ(device.script->sentWords().size(), 1u);
}

TEST(SharedDevice, AFailedSendClosesTheDeviceForEveryInstanceUntilItIsOpenedAgain) {
    TwoInstances device;
    SharedDeviceBackend& first = device.first;
    SharedDeviceBackend& second = device.second;
    first.send(0x90, 60, 100);
    second.send(0x90, 62, 100);
    // Letting through only the words already sent makes the very next send fail.
    device.script->wordsBeforeFailure = device.script->sentWords().size();

    // A note-off that cannot be sent keeps the note held and counted.
    EXPECT_FALSE(first.send(0x80, 60, 0));
    // One failed send closes the shared source, so second's send just below fails too, although
    // second did nothing wrong.
    EXPECT_FALSE(device.source->isOpen);
    EXPECT_EQ(device.source->noteRefCount[0][60], 1);
    EXPECT_FALSE(second.send(0x90, 64, 100));

    // Opening again closes the old device first: its counted notes get their note-offs,
    // and every instance forgets what it held.
    device.script->wordsBeforeFailure.reset();
    device.script->clearWords();
    const std::uint64_t generation = device.source->generation;
    // The raised generation is how each instance later sees that what it held belongs to the old
    // device.
    ASSERT_EQ(second.open(), MidiDeviceStatus::running);
    EXPECT_GT(device.source->generation, generation);
    // The note-offs for the still counted notes 60 (0x3C) and 62 (0x3E) go out before the old
    // device is closed.
    EXPECT_EQ(device.script->sentWords(), (Words{0x20803C00, 0x20803E00}));
    device.script->clearWords();
    // Both instances forgot their notes with the new generation, so these calls send nothing and
    // leave the counts at zero.
    first.releaseAll();
    second.releaseAll();
    EXPECT_TRUE(device.script->sentWords().empty());
    EXPECT_EQ(device.source->noteRefCount[0][60], 0);
    EXPECT_TRUE(first.send(0x90, 60, 100)); // a fresh note-on reaches the new device
    EXPECT_EQ(device.script->sentWords(), (Words{0x20903C64}));
}

TEST(SharedDevice, ADeviceLostUnderneathIsNotOpenItsNotesAreForgottenAndTheNextOpenBringsItUpAnew) {
    TwoInstances device;
    SharedDeviceBackend& first = device.first;
    SharedDeviceBackend& second = device.second;
    first.send(0x90, 60, 100);
    second.send(0x90, 60, 100);
    second.send(0x90, 62, 100);
    EXPECT_TRUE(first.isOpen());
    const std::uint64_t generation = device.source->generation;

    // Nothing is sent here; the loss is found only when an instance asks below.
    device.script->lost = true; // the server went away with nothing being sent
    // Asking isOpen is enough to notice the loss: the generation rises and every count is cleared
    // without any note-off being tried.
    EXPECT_FALSE(first.isOpen());
    EXPECT_FALSE(second.isOpen());
    EXPECT_GT(device.source->generation, generation);
    EXPECT_EQ(device.source->noteRefCount[0][60], 0);
    EXPECT_EQ(device.source->noteRefCount[0][62], 0);
    first.releaseAll(); // nothing left to end, nothing tried
    second.releaseAll();

    const std::size_t bringUps = std::count(device.script->calls.begin(), device.script->calls.end(), "openSession");
    device.script->clearWords();
    // A lost device is made again from scratch, which the one extra openSession call shows.
    ASSERT_EQ(first.open(), MidiDeviceStatus::running);
    EXPECT_EQ(std::count(device.script->calls.begin(), device.script->calls.end(), "openSession"),
              static_cast<std::ptrdiff_t>(bringUps + 1));
    // The reopened source is shared, so second is open without calling open itself.
    EXPECT_TRUE(second.isOpen());
    EXPECT_TRUE(second.send(0x90, 60, 100)); // forgotten, so the new device hears it
    EXPECT_EQ(device.script->sentWords(), (Words{0x20903C64}));
    EXPECT_EQ(device.source->noteRefCount[0][60], 1);
}

TEST(SharedDevice, ASendIntoALostDeviceForgetsEveryInstancesNotes) {
    TwoInstances device;
    device.first.send(0x90, 60, 100);
    device.second.send(0x90, 64, 100);
    device.script->lost = true;
    // A send into the lost device fails and, as in the isOpen case, clears every instance's counts
    // at once.
    EXPECT_FALSE(device.first.send(0x90, 67, 100));
    EXPECT_FALSE(device.source->isOpen);
    EXPECT_EQ(device.source->noteRefCount[0][60], 0);
    EXPECT_EQ(device.source->noteRefCount[0][64], 0);
    device.second.releaseAll();
    // second's releaseAll finds its note already cleared and must not drop the count below zero.
    EXPECT_EQ(device.source->noteRefCount[0][64], 0); // never below zero
}

TEST(SharedDevice, TheLastInstanceToGoEndsEveryCountedNoteAndClosesTheDevice) {
    // The script lives outside the block, so the words and the marker and session state can still
    // be read after the source is gone.
    auto script = std::make_shared<FakeTransportScript>();
    {
        auto source = std::make_shared<SharedSource>(std::make_unique<FakeMidiTransport>(script));
        auto backend = std::make_unique<SharedDeviceBackend>(source);
        ASSERT_EQ(backend->open(), MidiDeviceStatus::running);
        backend->send(0x90, 60, 100);
        // One word, the note-on, is already sent, so the next word, this instance's note-off,
        // fails.
        script->wordsBeforeFailure = 1; // this instance's own note-off fails on the way out
        // The backend goes first; its failed note-off leaves note 60 counted on the source.
        backend.reset();
        EXPECT_EQ(source->noteRefCount[0][60], 1);
        // With the failure lifted, the source's own teardown at the end of the block can send the
        // counted note-off.
        script->wordsBeforeFailure.reset();
    }
    // The source's destruction ended the note the backend could not end, then released the marker
    // and closed the session.
    EXPECT_EQ(script->sentWords(), (Words{0x20903C64, 0x20803C00}));
    EXPECT_FALSE(script->markerHeld);
    EXPECT_FALSE(script->sessionOpen);
}

TEST(SharedDevice, SendFailsWhileTheDeviceIsNotOpen) {
    Device device;
    SharedDeviceBackend backend(device.source);
    // A send on a source that was never opened fails before counting, so it neither sends a word
    // nor counts the note.
    EXPECT_FALSE(backend.send(0x90, 60, 100));
    EXPECT_TRUE(device.script->sentWords().empty());
    EXPECT_EQ(device.source->noteRefCount[0][60], 0);
}

TEST(SharedDevice, OneSourceLivesPerProcessWhileAnyInstanceHoldsIt) {
    auto makeFake = [] {
        return std::unique_ptr<qvl::platform::MidiTransport>(
            std::make_unique<FakeMidiTransport>(std::make_shared<FakeTransportScript>()));
    };
    // A weak pointer watches the source without keeping it alive, so it can show when the last
    // holder is gone.
    std::weak_ptr<SharedSource> first;
    {
        // Unary plus turns the captureless lambda into a plain function pointer.
        const auto a = qvl::midi::acquireSharedSource(+makeFake);
        const auto b = qvl::midi::acquireSharedSource(+makeFake);
        // While a holds the source, a second acquire hands back the same one and ignores its
        // factory.
        EXPECT_EQ(a, b);
        first = a;
    }
    // Nothing else in the process keeps the source once both holders are gone.
    EXPECT_TRUE(first.expired());
    // After the old one expired, acquiring again builds a new source.
    EXPECT_NE(qvl::midi::acquireSharedSource(+makeFake), nullptr);
}

} // namespace
