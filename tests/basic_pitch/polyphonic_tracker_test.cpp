/*
 * Drives PolyphonicTracker one frame at a time with hand-set model frames. It checks when notes
 * start and end, how onsets restart them, how note ids are handed out, how many notes are reported
 * and in what order, and that update allocates nothing. The fixture gives bin k the pitch 40 + k,
 * and its helpers set one bin's activations, step one frame and count frames until a pitch appears
 * in or leaves the returned NoteList. Tracker state carries across calls, so cases within one test
 * call tracker.reset(), and often silenceAll(), first.
 */
#include "basic_pitch/polyphonic_tracker.h"

#include "tests/basic_pitch/measured_guitar_frames.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <vector>

namespace qvl::basic_pitch {
namespace {

constexpr int kA = 20; // analysed index of MIDI 60

// last keeps the latest output, so find(last, ...) and pitches() can read it after step().
struct TrackerFixture : testing::Test {
    PolyphonicTracker tracker;
    EngineSettings settings;
    ModelFrame frame;
    NoteList last;

    void SetUp() override {
        settings.polyphony = true;
        settings.maximumPolyphony = 12;
        // The generation is nonzero here, unlike the default ModelFrame that the reset test passes
        // in. The amplitude of 0.1 lies above the input threshold.
        frame.generation = 3;
        frame.amplitude = 0.1f;
        for (int k = 0; k < kModelNoteCount; ++k) {
            // Bin k reports MIDI 40 + k, which is how find() maps a bin to its pitch.
            frame.pitch[k] = static_cast<float>(40 + k);
        }
    }

    void set(int k, float activation, bool onset = false) {
        frame.noteActivation[k] = activation;
        // An onset writes 0.8; otherwise the onset activation is zeroed, so a bin set without an
        // onset drops its earlier onset.
        frame.onsetActivation[k] = onset ? 0.8f : 0.0f;
    }

    void silenceAll() {
        for (int k = 0; k < kModelNoteCount; ++k) {
            set(k, 0.0f);
        }
    }

    const NoteList& step() {
        // The NoteList is copied into last, so a later step() replaces what earlier find(last,
        // ...) calls saw.
        last = tracker.update(frame, settings);
        return last;
    }

    // Runs frames with the note's activation, an onset in the first; returns the 1-based frame at
    // which the note first sounds, or 0 if it does not within maxFrames.
    int framesUntilOn(int k, float activation, bool onsetFirst, int maxFrames = 40) {
        // The onset goes into the first frame only, and the count includes the frame in which the
        // pitch first appears.
        for (int i = 1; i <= maxFrames; ++i) {
            set(k, activation, onsetFirst && i == 1);
            if (find(step(), 40 + k) != nullptr) {
                return i;
            }
        }
        return 0;
    }

    // Runs quiet frames; returns the 1-based quiet frame in which the note stops sounding.
    int quietFramesUntilOff(int k, int maxFrames = 40) {
        for (int i = 1; i <= maxFrames; ++i) {
            set(k, 0.0f);
            if (find(step(), 40 + k) == nullptr) {
                return i;
            }
        }
        return 0;
    }

    // A linear search over the first count slots; slots past count are ignored.
    static const NoteSlot* find(const NoteList& list, int pitch) {
        for (std::uint64_t i = 0; i < list.count; ++i) {
            if (list.slots[i].pitch == pitch) {
                return &list.slots[i];
            }
        }
        return nullptr;
    }

    std::vector<int> pitches() const {
        std::vector<int> result;
        for (std::uint64_t i = 0; i < last.count; ++i) {
            result.push_back(last.slots[i].pitch);
        }
        return result;
    }
};

TEST_F(TrackerFixture, SteadyActivationSoundsFromTheTwelfthFrameStrongOnsetFromTheSixth) {
    // Without an onset, 0.55 needs 12 frames. onsetDelayFrames counts the frames before the
    // note-on frame, so it is 11.
    EXPECT_EQ(framesUntilOn(kA, 0.55f, false), 12);
    EXPECT_EQ(tracker.note(kA).onsetDelayFrames, 11u);

    // With an onset at 0.65, the note sounds in frame 6 and its delay is 5.
    EXPECT_EQ(framesUntilOn(kA + 5, 0.65f, true), 6);
    EXPECT_EQ(tracker.note(kA + 5).onsetDelayFrames, 5u);

    EXPECT_EQ(framesUntilOn(kA + 10, 0.65f, false), 12); // strong but no onset
    EXPECT_EQ(framesUntilOn(kA + 15, 0.49f, true), 0);   // never on
}

TEST_F(TrackerFixture, MinimumDurationDelaysTheNoteOn) {
    struct Case {
        std::int32_t milliseconds;
        int strongOnsetFrame, steadyFrame;
    };
    // Each case lists {ms, strong, steady} frames. Up to 50 ms nothing changes (6 and 12); at 100
    // ms the strong case waits until frame 9. 150 ms and 400 ms both give 13, so the wait stops
    // growing. -5 ms behaves like 1 ms.
    const Case cases[] = {
        {1, 6, 12}, {50, 6, 12}, {100, 9, 12}, {150, 13, 13}, {400, 13, 13}, {-5, 6, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.milliseconds);
        // Bins kA and kA + 2 are still active from the previous case, so both the tracker and the
        // frame are cleared.
        tracker.reset();
        silenceAll();
        settings.minimumDurationEnabled = true;
        settings.minimumDurationMs = c.milliseconds;
        EXPECT_EQ(framesUntilOn(kA, 0.65f, true), c.strongOnsetFrame);
        EXPECT_EQ(framesUntilOn(kA + 2, 0.55f, false), c.steadyFrame);
    }
}

TEST_F(TrackerFixture, AcceptsOnlyRisingLoudOnsetsNineFramesApart) {
    settings.minimumDurationEnabled = true; // accepted onsets restart the run only here
    settings.retrigger = true;
    set(kA, 0.65f, true);
    step();
    // An accepted onset resets framesSinceOnset to 0.
    EXPECT_EQ(tracker.note(kA).framesSinceOnset, 0);

    set(kA, 0.65f, true); // held onset output: not a new edge
    step();
    // The onset output was already high in the previous frame, so it is not a rising edge and the
    // count goes on.
    EXPECT_EQ(tracker.note(kA).framesSinceOnset, 1);

    for (int i = 0; i < 3; ++i) {
        set(kA, 0.65f);
        step();
    }
    set(kA, 0.65f, true); // rising again, but only 5 frames after the accepted one
    step();
    // This onset rises again, but only 5 frames after the accepted one, so it is refused.
    EXPECT_EQ(tracker.note(kA).framesSinceOnset, 5);
    EXPECT_EQ(tracker.note(kA).onFrames, 6); // the run went on

    for (int i = 0; i < 3; ++i) {
        set(kA, 0.65f);
        step();
    }
    set(kA, 0.29f, true); // too quiet for now
    step();
    // The quiet onset is not accepted yet, so the count reaches 9.
    EXPECT_EQ(tracker.note(kA).framesSinceOnset, 9);

    set(kA, 0.65f); // the note comes up: the onset counts now
    step();
    // The pending onset from the quiet frame is accepted one frame later, once the activation is
    // loud, even though this frame's onset output is 0.
    EXPECT_EQ(tracker.note(kA).framesSinceOnset, 0);
    EXPECT_EQ(tracker.note(kA).onFrames, 1); // accepted: the run starts again
}

TEST_F(TrackerFixture, HoldZeroEndsAfterEightQuietFramesOrTheOnsetDelay) {
    // With Hold 0, a note outlasts max(7, onset delay) quiet frames and is gone in the next one. A
    // delay of 5 ends it in quiet frame 8; a delay of 11 ends it in quiet frame 12.
    ASSERT_EQ(framesUntilOn(kA, 0.65f, true), 6); // onset delay 5
    EXPECT_EQ(quietFramesUntilOff(kA), 8);

    ASSERT_EQ(framesUntilOn(kA + 3, 0.55f, false), 12); // onset delay 11
    EXPECT_EQ(quietFramesUntilOff(kA + 3), 12);
}

TEST_F(TrackerFixture, HoldTimeAddsToTheEightFrames) {
    struct Case {
        std::int32_t milliseconds;
        int holdFrames;
    };
    // Each case lists {holdMs, quiet frames until off}. Hold adds 5, 9 and 22 frames at 50, 100
    // and 250 ms. 5000 ms gives the same 30 as 250, so the hold is capped, and negative values act
    // as 0.
    const Case cases[] = {{0, 8}, {50, 13}, {100, 17}, {250, 30}, {5000, 30}, {-10, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.milliseconds);
        tracker.reset();
        settings.holdMs = c.milliseconds;
        ASSERT_EQ(framesUntilOn(kA, 0.65f, true), 6);
        EXPECT_EQ(quietFramesUntilOff(kA), c.holdFrames);
    }
}

TEST_F(TrackerFixture, ShortDropsDoNotEndTheNote) {
    ASSERT_EQ(framesUntilOn(kA, 0.65f, true), 6);
    const std::int32_t id = tracker.note(kA).noteId;
    // Seven frames at 0.1 are one fewer than the eight quiet frames that would end a note with
    // Hold 0.
    for (int i = 0; i < 7; ++i) {
        set(kA, 0.1f);
        ASSERT_NE(find(step(), 60), nullptr) << i;
    }
    for (int i = 0; i < 20; ++i) {
        set(kA, 0.35f); // below the note-on level but above the release level
        const NoteSlot* note = find(step(), 60);
        ASSERT_NE(note, nullptr) << i;
        // A dip that does not end the note keeps its id, with no restart.
        EXPECT_EQ(note->noteId, id);
    }
}

TEST_F(TrackerFixture, OnsetWithMinimumDurationEndsTheOldNoteAndRestartsAtOnceWhenReady) {
    settings.minimumDurationEnabled = true;
    settings.minimumDurationMs = 1;
    ASSERT_EQ(framesUntilOn(kA, 0.65f, true), 6); // frames 1 .. 6, onset delay 5
    const std::int32_t firstId = tracker.note(kA).noteId;
    for (int frameNumber = 7; frameNumber < 20; ++frameNumber) {
        set(kA, 0.65f);
        step();
    }
    set(kA, 0.65f, true); // frame 20: new onset, a new run; the old note ends at frame 25
    for (int frameNumber = 20; frameNumber < 25; ++frameNumber) {
        const NoteSlot* note = find(step(), 60);
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->noteId, firstId);
        // While the old note runs out, it keeps its id and is not flagged as a reattack.
        EXPECT_EQ(note->reattack, 0);
        set(kA, 0.65f);
    }
    const NoteSlot* restarted = find(step(), 60); // frame 25: six strong frames with the onset
    ASSERT_NE(restarted, nullptr);
    EXPECT_NE(restarted->noteId, firstId);
    // reattack marks the first frame of a note that replaces one of the same pitch with no gap.
    EXPECT_EQ(restarted->reattack, 1);
    const NoteSlot* next = find(step(), 60);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->reattack, 0); // for one frame only
}

TEST_F(TrackerFixture, OnsetWithMinimumDurationStartsAFreshNoteWhenItQualifiesLater) {
    settings.minimumDurationEnabled = true;
    settings.minimumDurationMs = 1;
    ASSERT_EQ(framesUntilOn(kA, 0.65f, true), 6);
    for (int frameNumber = 7; frameNumber < 20; ++frameNumber) {
        set(kA, 0.65f);
        step();
    }
    set(kA, 0.55f, true); // frame 20: a new run that needs 12 frames (until frame 31)
    int firstSilentFrame = 0;
    int restartFrame = 0;
    for (int frameNumber = 20; frameNumber <= 40 && restartFrame == 0; ++frameNumber) {
        const NoteSlot* note = find(step(), 60);
        // Records the first frame without the pitch. As in the previous test, the old note ends
        // five frames after the onset.
        if (note == nullptr && firstSilentFrame == 0) {
            firstSilentFrame = frameNumber;
        }
        if (note != nullptr && firstSilentFrame != 0) {
            restartFrame = frameNumber;
            // A note that comes back after a silent gap is a fresh note, not a reattack.
            EXPECT_EQ(note->reattack, 0);
        }
        set(kA, 0.55f);
    }
    EXPECT_EQ(firstSilentFrame, 25);
    EXPECT_EQ(restartFrame, 31);
}

TEST_F(TrackerFixture, OnsetWithoutMinimumDurationGivesANewIdNineFramesAfterTheNoteOn) {
    struct Case {
        int onsetFrame;
        bool retrigger;
        bool newId;
    };
    // Each case lists {onset frame, retrigger, new id}. The note-on is at frame 6, so an onset at
    // frame 15 comes 9 frames later and gives a new id. Frame 14 is too soon, retrigger off never
    // gives one, and frame 30 is well past the limit.
    const Case cases[] = {{15, true, true}, {14, true, false}, {15, false, false}, {30, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "onset at " << c.onsetFrame << " retrigger " << c.retrigger);
        tracker.reset();
        settings.retrigger = c.retrigger;
        ASSERT_EQ(framesUntilOn(kA, 0.65f, true), 6);
        const std::int32_t firstId = tracker.note(kA).noteId;
        for (int frameNumber = 7; frameNumber < c.onsetFrame; ++frameNumber) {
            set(kA, 0.65f);
            step();
        }
        set(kA, 0.65f, true);
        const NoteSlot* note = find(step(), 60);
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->noteId != firstId, c.newId);
        // The retrigger flag is set only on the frame that brings the new id; the check after the
        // next step shows it cleared.
        EXPECT_EQ(note->retrigger, c.newId ? 1 : 0);
        // A new id without Minimum duration is a retrigger, never a reattack.
        EXPECT_EQ(note->reattack, 0);
        set(kA, 0.65f);
        note = find(step(), 60);
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->retrigger, 0);
    }
}

// A string struck again while its old note has decayed below 0.3: the onset output rises
// before the new note activation does.
TEST_F(TrackerFixture, OnsetBeforeItsNoteRestartsTheNoteWhenTheNoteComesUp) {
    struct Case {
        const char* name;
        int quietFrames; // at 0.25 from the onset on
        std::int32_t holdMs;
        float octaveBelow; // activation an octave below while the note is quiet
        bool minimumDuration;
        bool newId;
    };
    // A quiet run of up to 16 frames, with Hold 250 ms, still restarts the note when it comes up;
    // 17 frames does not. With the octave below at 0.3 there is no restart, while 0.29 allows one.
    const Case cases[] = {
        {"with its note", 0, 0, 0.0f, false, true},
        {"one frame ahead", 1, 0, 0.0f, false, true},
        {"seven frames ahead", 7, 0, 0.0f, false, true},
        {"16 frames ahead, Hold 250 ms", 16, 250, 0.0f, false, true},
        {"17 frames ahead: too early", 17, 250, 0.0f, false, false},
        {"octave below sounds", 5, 0, 0.3f, false, false},
        {"octave below quiet", 5, 0, 0.29f, false, true},
        {"with Minimum duration", 5, 0, 0.0f, true, true},
    };
    // Bin kA lies exactly twelve semitones below k (MIDI 60 under 72).
    const int k = kA + 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tracker.reset();
        silenceAll();
        settings.holdMs = c.holdMs;
        settings.minimumDurationEnabled = c.minimumDuration;
        settings.minimumDurationMs = 1;
        ASSERT_EQ(framesUntilOn(k, 0.65f, true), 6);
        const std::int32_t firstId = tracker.note(k).noteId;
        for (int i = 0; i < 20; ++i) {
            set(k, 0.65f);
            step();
        }
        for (int i = 0; i < c.quietFrames; ++i) {
            set(k, 0.25f, true);
            set(kA, c.octaveBelow);
            // The onset output stays high in every quiet frame, and the old note must keep
            // sounding with its first id throughout.
            const NoteSlot* note = find(step(), 40 + k);
            ASSERT_NE(note, nullptr);
            EXPECT_EQ(note->noteId, firstId);
        }
        set(kA, 0.0f);
        bool newId = false;
        for (int i = 0; i < 20; ++i) {
            set(k, 0.65f, c.quietFrames == 0 && i == 0);
            // When quietFrames is 0, the onset comes only with the first loud frame, together with
            // the note.
            const NoteSlot* note = find(step(), 40 + k);
            // A new id counts when any of the 20 frames shows the pitch with an id other than the
            // first.
            newId = newId || (note != nullptr && note->noteId != firstId);
        }
        EXPECT_EQ(newId, c.newId);
    }
}

// Frames as the model gave them for sampled guitars: a low string struck again sounds again,
// and the octave above a string that only its harmonic fills stays silent.
TEST_F(TrackerFixture, MeasuredGuitarFramesKeepTheLowStringAndNotItsOctave) {
    struct Case {
        const char* name;
        int pitch; // of the lower bin
        std::span<const measured::OctavePairFrame> frames;
        bool soundingBefore;      // the lower pitch sounds from an earlier stroke
        bool lowerStarts;         // a note-on (or restart) at the lower pitch
        bool lowerSoundsAtTheEnd; // and it still sounds in the last frame
        bool octaveStarts;
    };
    const Case cases[] = {
        {"nylon G2 struck again", 43, measured::kNylonG2Restrike, true, true, true, true},
        {"steel D4, D5 unplayed", 62, measured::kSteelD4WithUnplayedOctave, false, true, true, false},
        {"steel A#2 released", 46, measured::kSteelSharpA2Release, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tracker.reset();
        silenceAll();
        // Converts the case's MIDI pitch to its bin, using pitch = 40 + k.
        const int k = c.pitch - 40;
        std::int32_t lowerId = -1;
        if (c.soundingBefore) {
            // Twenty steady frames at 0.6 bring the lower note on before the measured frames
            // start. The octave bin is held at the recording's first octave level, and it must
            // stay silent.
            for (int i = 0; i < 20; ++i) {
                set(k, 0.6f);
                set(k + 12, c.frames[0].octaveNote);
                step();
            }
            ASSERT_NE(find(last, c.pitch), nullptr);
            lowerId = find(last, c.pitch)->noteId;
            ASSERT_EQ(find(last, c.pitch + 12), nullptr);
        }
        bool lowerStarted = false;
        bool octaveStarted = false;
        for (const measured::OctavePairFrame& f : c.frames) {
            frame.noteActivation[k] = f.note;
            frame.onsetActivation[k] = f.onset;
            frame.noteActivation[k + 12] = f.octaveNote;
            frame.onsetActivation[k + 12] = f.octaveOnset;
            step();
            const NoteSlot* lower = find(last, c.pitch);
            // lowerId is -1 when nothing sounded before, so any note at the lower pitch then
            // counts as a start.
            lowerStarted = lowerStarted || (lower != nullptr && lower->noteId != lowerId);
            octaveStarted = octaveStarted || find(last, c.pitch + 12) != nullptr;
        }
        EXPECT_EQ(lowerStarted, c.lowerStarts);
        EXPECT_EQ(find(last, c.pitch) != nullptr, c.lowerSoundsAtTheEnd);
        EXPECT_EQ(octaveStarted, c.octaveStarts);
    }
}

TEST_F(TrackerFixture, QuietFrameCountsAsNoActivation) {
    // An amplitude of 0.001 is below the input threshold, so even 0.9 with an onset never turns
    // the note on.
    frame.amplitude = 0.001f;
    EXPECT_EQ(framesUntilOn(kA, 0.9f, true, 30), 0);

    frame.amplitude = 0.1f;
    settings.inputThreshold = std::numeric_limits<float>::quiet_NaN(); // counts as 0.0025
    ASSERT_EQ(framesUntilOn(kA, 0.9f, true), 6);
    frame.amplitude = 0.002f;
    // At 0.002, below the 0.0025 that a NaN threshold stands for, each frame counts as quiet:
    // offFrames climbs from 1 to 7, and the eighth such frame ends the note.
    for (int i = 1; i <= 7; ++i) {
        set(kA, 0.9f);
        ASSERT_NE(find(step(), 60), nullptr);
        EXPECT_EQ(tracker.note(kA).offFrames, i);
    }
    set(kA, 0.9f);
    EXPECT_EQ(find(step(), 60), nullptr);

    settings.inputThreshold = 0.5f; // clamped to 0.25118864
    // 0.26 is just above the clamped threshold, so the note comes on as usual.
    frame.amplitude = 0.26f;
    EXPECT_EQ(framesUntilOn(kA + 1, 0.9f, true), 6);
}

TEST_F(TrackerFixture, MaximumPolyphonyKeepsTheMostActiveSortedByPitch) {
    // The bins are MIDI 70, 40, 60, 50 and 80, listed out of pitch order so the tests can show
    // that the output is sorted.
    const int indices[] = {30, 0, 20, 10, 40};
    // Twelve frames at 0.55 are the steady note-on time, so all five bins sound.
    for (int i = 0; i < 12; ++i) {
        for (const int k : indices) {
            set(k, 0.55f);
        }
        step();
    }
    ASSERT_EQ(last.count, 5u);

    struct Case {
        std::uint8_t maximum;
        float activations[5]; // for indices 30, 0, 20, 10, 40
        std::vector<int> expected;
    };
    // In case 1 the top three are 60 (0.95), 70 (0.9) and 50 (0.7), reported sorted as 50, 60, 70.
    // With equal activations the lower pitches win. A maximum of 0 keeps only 40, the most active.
    // A maximum of 200 shows all five.
    const Case cases[] = {
        {3, {0.9f, 0.5f, 0.95f, 0.7f, 0.6f}, {50, 60, 70}},
        {3, {0.7f, 0.7f, 0.7f, 0.7f, 0.7f}, {40, 50, 60}}, // equal: lower pitches
        {0, {0.4f, 0.8f, 0.4f, 0.4f, 0.4f}, {40}},         // 0 acts as 1
        {200, {0.4f, 0.8f, 0.4f, 0.4f, 0.4f}, {40, 50, 60, 70, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.maximum));
        settings.maximumPolyphony = c.maximum;
        for (int i = 0; i < 5; ++i) {
            set(indices[i], c.activations[i]);
        }
        step();
        EXPECT_EQ(pitches(), c.expected);
    }
    for (const int k : indices) {
        EXPECT_EQ(tracker.note(k).active, 1); // left out, still tracked
    }
}

TEST_F(TrackerFixture, TwelveNotesAtMostWithFrameVelocityAndActivationAsConfidence) {
    for (int i = 0; i < 12; ++i) {
        // Twenty bins at 0.55 to 0.74 are more than the twelve that may be reported.
        for (int k = 0; k < 20; ++k) {
            set(k, 0.55f + 0.01f * static_cast<float>(k));
        }
        step();
    }
    ASSERT_EQ(last.count, 12u);
    EXPECT_EQ(last.level, 0.0f);
    EXPECT_EQ(last.slots[0].pitch, 48); // the twelve most active: indices 8 .. 19
    for (std::uint64_t i = 0; i < last.count; ++i) {
        const NoteSlot& slot = last.slots[i];
        // Confidence is the note's bin activation in this frame; the slot's pitch minus 40 gives
        // the bin.
        EXPECT_FLOAT_EQ(slot.confidence, 0.55f + 0.01f * static_cast<float>(slot.pitch - 40));
        // Every note gets the same velocity, worked out from the frame amplitude and the input
        // threshold.
        EXPECT_FLOAT_EQ(slot.velocity, velocityFromLevel(0.1f, settings.inputThreshold));
        EXPECT_EQ(slot.channel, 0);
    }
}

TEST_F(TrackerFixture, StabilitySmoothsThePitchPerFrame) {
    struct Case {
        std::uint8_t stability;
        float alpha;
    };
    // Stability 0, and the out-of-range 9, give alpha 1, which means no smoothing; 1 to 3 give
    // smaller alphas, so the pitch follows more slowly.
    const Case cases[] = {{0, 1.0f}, {1, 0.47533679f}, {2, 0.30428264f}, {3, 0.20721209f}, {9, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.stability));
        tracker.reset();
        settings.stability = c.stability;
        frame.pitch[kA] = 60.0f;
        ASSERT_EQ(framesUntilOn(kA, 0.65f, true), 6);
        EXPECT_FLOAT_EQ(find(last, 60)->exactPitch, 60.0f); // starts at the frame's pitch
        frame.pitch[kA] = 60.0f + 1.0f / 3.0f;
        set(kA, 0.65f);
        step();
        // After one frame, the pitch has moved alpha of the 1/3 step. Stability 1 gives 60 +
        // 0.4753 / 3, about 60.158.
        EXPECT_NEAR(find(last, 60)->exactPitch, 60.0f + c.alpha / 3.0f, 1e-5f);
        step();
        // After two frames, (1 - alpha) squared of the step remains; for stability 1 that is about
        // 0.275, so the pitch is near 60.242.
        const float remaining = (1.0f - c.alpha) * (1.0f - c.alpha);
        EXPECT_NEAR(find(last, 60)->exactPitch, 60.0f + (1.0f - remaining) / 3.0f, 1e-5f);
    }
}

TEST(PolyphonicTracker, NoteIdsWrapFromTheLastToOne) {
    // Ids start at 0x7ffffffe. The next id after it is 1, not 0x7fffffff, and upcomingNoteId is
    // then 2.
    PolyphonicTracker tracker(0x7ffffffe);
    EngineSettings settings;
    settings.maximumPolyphony = 12;
    ModelFrame frame;
    frame.generation = 1;
    frame.amplitude = 0.1f;
    NoteList list;
    for (int i = 0; i < 12; ++i) {
        frame.noteActivation[0] = 0.55f;
        // Bin 1 starts one frame later, so bin 0's note comes on alone first and the two ids are
        // given in order.
        frame.noteActivation[1] = i == 0 ? 0.0f : 0.55f; // one frame later
        list = tracker.update(frame, settings);
    }
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.slots[0].noteId, 0x7ffffffe);
    list = tracker.update(frame, settings);
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(list.slots[1].noteId, 1);
    EXPECT_EQ(tracker.upcomingNoteId(), 2);
}

TEST_F(TrackerFixture, ResetFrameEndsEverythingAndKeepsTheIdCount) {
    ASSERT_EQ(framesUntilOn(kA, 0.65f, true), 6);
    const std::int32_t next = tracker.upcomingNoteId();
    // A default-constructed ModelFrame acts as a reset frame.
    ModelFrame resetFrame;
    const NoteList list = tracker.update(resetFrame, settings);
    EXPECT_EQ(list.count, 0u);
    // The slots past count must also be cleared to kDefaultNoteSlot.
    for (const NoteSlot& slot : list.slots) {
        EXPECT_EQ(slot, kDefaultNoteSlot);
    }
    EXPECT_EQ(tracker.upcomingNoteId(), next);
    EXPECT_EQ(tracker.framesSinceReset(), 0u);
    EXPECT_EQ(tracker.note(kA).active, 0);
    // A reset sets framesSinceOnset to 1000 and noteId to -1, so there is no recent onset and no
    // note.
    EXPECT_EQ(tracker.note(kA).framesSinceOnset, 1000);
    EXPECT_EQ(tracker.note(kA).noteId, -1);

    set(kA, 0.65f); // the run starts over
    // Without an onset, the note takes the 12-frame steady path, and its id continues the count
    // from before the reset.
    EXPECT_EQ(framesUntilOn(kA, 0.65f, false), 12);
    EXPECT_EQ(tracker.note(kA).noteId, next);
}

TEST_F(TrackerFixture, UpdateAllocatesNothing) {
    // Stability 2 makes the pitch-smoothing path run during the count as well.
    settings.stability = 2;
    test::AllocationCounter::start();
    for (int i = 0; i < 40; ++i) {
        // Activations vary per bin and per frame, with onsets on every eleventh bin, so notes
        // start, end and restart while allocations are counted.
        for (int k = 0; k < kModelNoteCount; ++k) {
            set(k, std::fmod(0.37f * static_cast<float>(k + i), 1.0f), (k + i) % 11 == 0);
        }
        step();
    }
    // The reset frame's path is counted too.
    tracker.update(ModelFrame{}, settings);
    EXPECT_EQ(test::AllocationCounter::stop(), 0u);
}

} // namespace
} // namespace qvl::basic_pitch
