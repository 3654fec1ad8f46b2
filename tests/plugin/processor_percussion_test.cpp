// The controller's percussion requests as the processor carries them out: refusals, pending
// requests, training through the messages, preview mode, forgetting and the take-over of a
// loaded kit, all without allocating on the audio thread.

#include "tests/engine/percussion_driver.h"
#include "tests/plugin/percussion_processor.h"

#include "plugin/controller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace qvl;
using namespace qvl::testing;
using namespace Steinberg;
using qvl::test::PercussionProcessor;
using Steinberg::Vst::ParamID;

// Drives the processor through its percussion messages with a test wrapper, and checks the result
// through the parameters it reports, its learned mask, the notes it emits and its audio output.
// Commands record, forget or cancel: 5 records pad 4, -5 forgets pad 4 and 0 cancels. Play
// messages preview a pad, and -1 ends the preview. Requests sent between blocks act in the next
// processed block. A kit trained once is shared by the tests and handed over with publishKit
// before the first block.
constexpr ParamID kRecording = 271;
constexpr ParamID kExamples = 272;
constexpr ParamID kWaiting = 274;
constexpr double kRate = 48000.0;

// Pads 2 (kick), 4 (snare) and 9 (block), learned once for every test.
const PercussionKit& trainedKit() {
    // A function-local static is built only on the first call, so the three trainings run once for
    // the whole test binary. The kit is built from the trainer's detector before the trainer goes
    // out of scope.
    static const std::unique_ptr<PercussionKit> kit = [] {
        PercussionDriver trainer(kRate);
        trainer.train(2, kKick, 100);
        trainer.train(4, kSnare, 200);
        trainer.train(9, kBlock, 300);
        return std::make_unique<PercussionKit>(trainer.detector->kit);
    }();
    return *kit;
}

// Each hit gets its own seed (seed, seed + 1 and so on), so the hits differ, while the same
// arguments always give the same signal.
Signal hitsOf(const HitSound& sound, int count, std::uint32_t seed = 5000) {
    std::vector<Signal> hits;
    for (int i = 0; i < count; ++i)
        hits.push_back(
            signals::percussionHit(sound, kHitSeconds, kRate, 0.4f, seed + static_cast<std::uint32_t>(i), 0.1));
    return hitSequence(hits, 0.3, kRate);
}

// Reduces note records to their channels, so a whole sequence of notes can be compared with one
// vector.
std::vector<int> channelsOf(const std::vector<PercussionProcessor::NoteRecord>& notes) {
    std::vector<int> channels;
    for (const auto& note : notes)
        channels.push_back(note.channel);
    return channels;
}

// A processor with the trained kit taken over and its pads enabled.
std::unique_ptr<PercussionProcessor> withKit() {
    auto p = std::make_unique<PercussionProcessor>();
    // The mask enables exactly the three trained pads. The silence that follows processes blocks,
    // and in them the processor takes over the published kit.
    p->processor->publishKit(trainedKit(), (1u << 2) | (1u << 4) | (1u << 9));
    p->processSilence(0.05);
    return p;
}

TEST(ProcessorPercussionMessages, RefuseMalformedAndOutOfRangeRequestsChangingNothing) {
    struct Case {
        const char* id;
        const char* attribute;
        int64 value;
    };
    // Each case is refused: command 1 and values beyond ±12; a slot attribute on the command
    // message; slots 0, -2, -4 and 12 on the play message; a command attribute on it; and either
    // message without an attribute.
    const Case cases[] = {
        {"qvl.percussion", "command", 1},      {"qvl.percussion", "command", 13},
        {"qvl.percussion", "command", -13},    {"qvl.percussion", "command", 1LL << 40},
        {"qvl.percussion", "slot", 5},         {"qvl.percussion", nullptr, 0},
        {"qvl.percussion.play", "slot", 0},    {"qvl.percussion.play", "slot", -2},
        {"qvl.percussion.play", "slot", 12},   {"qvl.percussion.play", "slot", -4},
        {"qvl.percussion.play", "command", 4}, {"qvl.percussion.play", nullptr, 0},
    };
    auto p = withKit();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + (c.attribute ? c.attribute : "-") + " " + std::to_string(c.value));
        EXPECT_EQ(p->notify(c.id, c.attribute, c.value), kInvalidArgument);
    }
    // A null message is refused as well, while an unknown message id gives kResultFalse rather
    // than kInvalidArgument.
    EXPECT_EQ(p->processor->notify(nullptr), kInvalidArgument);
    EXPECT_EQ(p->notify("qvl.something.else", "command", 5), kResultFalse);

    // One snare hit afterwards shows the refusals changed nothing: no recording started, all three
    // pads are still learned, and the hit still plays on pad 4's channel.
    p->process(hitsOf(kSnare, 1));
    EXPECT_EQ(p->twelfths(kRecording), 0) << "no recording started";
    EXPECT_EQ(p->learnedMask(), (1 << 2) | (1 << 4) | (1 << 9)) << "nothing forgotten";
    EXPECT_EQ(channelsOf(p->noteOns()), std::vector<int>{4}) << "no preview mode";
}

TEST(ProcessorPercussionMessages, AcceptEveryCodeOfBothMessages) {
    PercussionProcessor p;
    // On a processor with no kit, every command from -12 to 12 is taken except 1, and every slot
    // from -3 to 11 except -2 and 0.
    for (int64 command = -12; command <= 12; ++command)
        EXPECT_EQ(p.command(command), command == 1 ? kInvalidArgument : kResultOk) << command;
    for (int64 slot = -3; slot <= 11; ++slot)
        EXPECT_EQ(p.play(slot), slot == -2 || slot == 0 ? kInvalidArgument : kResultOk) << slot;
}

TEST(ProcessorPercussionRequests, ALaterRequestReplacesAnUntakenOne) {
    struct Case {
        const char* name;
        std::vector<int64> commands;
        int recordingPad; // -1 none
        bool pad4Learned;
    };
    // The recording parameter reports recordingPad + 1, or 0 for none. In the second case, command
    // 8 replaces command 3 before any block runs, so pad 7 is recorded and pad 2 never is.
    const Case cases[] = {
        {"record pad 4", {5}, 4, true},
        {"record pad 2, then pad 7", {3, 8}, 7, true},
        {"record pad 4, then forget it", {5, -5}, -1, false},
        {"record pad 2, then forget pad 4", {3, -5}, 2, false},
        {"record pad 2, then cancel", {3, 0}, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = withKit();
        for (int64 command : c.commands)
            ASSERT_EQ(p->command(command), kResultOk);
        // The requests are taken only in this block. Of two records the later one wins, and a
        // forget after a record of the same pad leaves nothing recording. A forget of another pad
        // (case four) is kept alongside the record.
        p->processSilence(0.01);
        EXPECT_EQ(p->twelfths(kRecording), c.recordingPad + 1);
        EXPECT_EQ(p->twelfths(kExamples), 0);
        EXPECT_EQ(p->display.at(kWaiting), 0.0) << "silent input: ready at once";
        EXPECT_EQ((p->learnedMask() & (1 << 4)) != 0, c.pad4Learned);
        // Display entry 124 follows pad 4's learned state: 1.0 while learned, 0.0 once forgotten.
        EXPECT_EQ(p->display.at(124), c.pad4Learned ? 1.0 : 0.0);
    }
}

TEST(ProcessorPercussionRequests, ARecordRequestWhilePercussionIsOffIsDropped) {
    PercussionProcessor p;
    // With parameter 21 at 0 the record request is dropped, and setting it back to 1 afterwards
    // does not revive the request.
    p.processor->applyParameter(21, 0.0);
    p.processSilence(0.01);
    ASSERT_EQ(p.command(5), kResultOk);
    p.processSilence(0.01);
    p.processor->applyParameter(21, 1.0);
    p.processSilence(0.01);
    EXPECT_EQ(p.twelfths(kRecording), 0);
}

TEST(ProcessorPercussionRequests, AStopKeepsAPendingForgetAndDropsAPendingRecording) {
    auto p = withKit();
    ASSERT_EQ(p->command(-5), kResultOk);
    ASSERT_EQ(p->command(3), kResultOk);
    // Stopping and restarting processing before the next block carries out the pending forget of
    // pad 4 but discards the pending recording of pad 2.
    p->processor->setProcessing(false);
    p->processor->setProcessing(true);
    p->processSilence(0.01);
    EXPECT_EQ(p->learnedMask(), (1 << 2) | (1 << 9));
    EXPECT_EQ(p->twelfths(kRecording), 0);
}

TEST(ProcessorPercussionTraining, ANewlyLearnedPadIsEnabledAndPlayed) {
    PercussionProcessor p;
    ASSERT_EQ(p.command(7), kResultOk);
    // Command 7 records pad 6 on a processor with no kit. The training takes bring the examples
    // count to 12, end the recording, and leave pad 6 alone in the learned mask, with display
    // entry 126 set.
    p.process(trainingTakes(kKick, kRate, 700));
    EXPECT_EQ(p.twelfths(kExamples), 12);
    EXPECT_EQ(p.twelfths(kRecording), 0);
    EXPECT_EQ(p.learnedMask(), 1 << 6);
    EXPECT_EQ(p.display.at(126), 1.0);
    EXPECT_TRUE(p.noteOns().empty()) << "no notes while training";

    // Notes are counted only from this position, so the training period stays out of the count.
    // Each of the three kicks gives a note-on on channel 6 at pitch 60 and a matching note-off,
    // with note ids rising by one from the same base.
    const std::int64_t from = p.position;
    p.process(hitsOf(kKick, 3));
    const auto ons = p.noteOns(from);
    ASSERT_EQ(ons.size(), 3u);
    for (std::size_t i = 0; i < ons.size(); ++i) {
        EXPECT_EQ(ons[i].channel, 6);
        EXPECT_EQ(ons[i].pitch, 60);
        EXPECT_EQ(ons[i].noteId, 0x40000000 + static_cast<std::int32_t>(i));
    }
    EXPECT_EQ(p.noteOffs(from).size(), 3u);
}

TEST(ProcessorPercussionTraining, CancellingARunningRecordingKeepsTheOldKit) {
    auto p = withKit();
    ASSERT_EQ(p->command(5), kResultOk);
    p->process(trainingTakes(kKick, kRate, 900, 0.1, 5));
    // After five examples the recording is still running. Cancelling it clears both counts, and
    // the snare still plays on pad 4, so the old kit survived.
    EXPECT_EQ(p->twelfths(kExamples), 5);
    ASSERT_EQ(p->command(0), kResultOk);
    p->processSilence(0.01);
    EXPECT_EQ(p->twelfths(kRecording), 0);
    EXPECT_EQ(p->twelfths(kExamples), 0);
    const std::int64_t from = p->position;
    p->process(hitsOf(kSnare, 2));
    EXPECT_EQ(channelsOf(p->noteOns(from)), (std::vector<int>{4, 4}));
}

TEST(ProcessorPercussionPreview, PlaysALearnedPadFromTheNextBlockAndSilencesDetection) {
    auto p = withKit();
    ASSERT_EQ(p->play(4), kResultOk);
    // Positions count samples over the whole run. The preview's first 600 samples must appear
    // unchanged at every third output value, starting from the block after the request.
    const auto start = static_cast<std::size_t>(p->position);
    p->processSilence(0.2);
    const float* preview = trainedKit().previews[4];
    for (std::size_t i = 0; i < 600; ++i)
        ASSERT_EQ(p->output[start + 3 * i], preview[i]) << "preview sample " << i;

    const std::int64_t from = p->position;
    // While the preview runs, a snare hit yields no notes. Once play(-1) ends it, the next hit
    // plays on pad 4 again, counted from the same position.
    p->process(hitsOf(kSnare, 1));
    EXPECT_TRUE(p->noteOns(from).empty()) << "preview mode analyses nothing";
    ASSERT_EQ(p->play(-1), kResultOk);
    p->process(hitsOf(kSnare, 1));
    EXPECT_EQ(channelsOf(p->noteOns(from)), std::vector<int>{4});
}

TEST(ProcessorPercussionPreview, PlaysNothingForAPadThatIsNotLearned) {
    // Pad 5 is unlearned both in the trained kit and on a fresh processor, so the output stays
    // exactly zero in either case.
    for (bool anyKit : {true, false}) {
        SCOPED_TRACE(anyKit ? "pad 5 not learned" : "no pad learned");
        auto p = anyKit ? withKit() : std::make_unique<PercussionProcessor>();
        ASSERT_EQ(p->play(5), kResultOk);
        const auto start = static_cast<std::size_t>(p->position);
        p->processSilence(0.2);
        EXPECT_TRUE(std::all_of(p->output.begin() + static_cast<std::ptrdiff_t>(start), p->output.end(),
                                [](float s) { return s == 0.0f; }));
    }
}

TEST(ProcessorKitTakeOver, EndsTheSoundingPadNoteAndUsesTheLoadedKitFromTheNextBlock) {
    auto p = withKit();
    const Signal hit = hitsOf(kSnare, 1);
    std::size_t played = 0;
    // Feeds the hit in 256-sample slices until the first note-on, so the snare's note is still
    // sounding when the new kit arrives.
    for (; p->noteOns().empty(); played += 256)
        p->process(Signal(hit.begin() + static_cast<std::ptrdiff_t>(played),
                          hit.begin() + static_cast<std::ptrdiff_t>(played + 256)));
    ASSERT_TRUE(p->noteOffs().empty()) << "the note still sounds";

    // The loaded kit knows the snare as pad 7 and nothing else.
    auto loaded = std::make_unique<PercussionKit>();
    // Only pad 7 is learned, and it holds pad 4's trained features and preview, so the same snare
    // now matches pad 7.
    loaded->learnedMask = 1u << 7;
    std::memcpy(loaded->features[7], trainedKit().features[4], sizeof loaded->features[7]);
    std::memcpy(loaded->previews[7], trainedKit().previews[4], sizeof loaded->previews[7]);
    p->processor->publishKit(*loaded, 1u << 7);
    const std::int64_t blockStart = p->position;
    // The take-over block ends the sounding note at its first sample, on the old pad's channel 4,
    // and from then on the learned mask is the loaded one.
    p->processSilence(0.01);
    ASSERT_EQ(p->noteOffs().size(), 1u);
    EXPECT_EQ(p->noteOffs()[0].sample, blockStart);
    EXPECT_EQ(p->noteOffs()[0].channel, 4);
    EXPECT_EQ(p->learnedMask(), 1 << 7);

    const std::int64_t from = p->position;
    // A different seed gives a snare hit that has not been played before.
    p->process(hitsOf(kSnare, 1, 7000));
    EXPECT_EQ(channelsOf(p->noteOns(from)), std::vector<int>{7});
}

TEST(ProcessorPercussionController, TheControllersRequestsReachTheProcessorThroughTheConnection) {
    auto p = withKit();
    // Both directions of the connection are made, and the teardown disconnects them before
    // terminate.
    auto host = test_host::HostApplication::create();
    IPtr<plugin::Controller> controller = owned(new plugin::Controller());
    ASSERT_EQ(controller->initialize(static_cast<Vst::IHostApplication*>(host.get())), kResultOk);
    ASSERT_EQ(controller->connect(p->processor.get()), kResultOk);
    ASSERT_EQ(p->processor->connect(controller.get()), kResultOk);

    // Command 6 records pad 5, which the recording parameter reports as 6. A cancel and a preview
    // of pad 9 sent in the same gap both act in the next blocks: recording stops and the output is
    // not silent.
    controller->sendPercussionCommand(6);
    p->processSilence(0.01);
    EXPECT_EQ(p->twelfths(kRecording), 6);
    controller->sendPercussionCommand(0);
    controller->sendPercussionPlay(9);
    const auto start = static_cast<std::size_t>(p->position);
    p->processSilence(0.2);
    EXPECT_EQ(p->twelfths(kRecording), 0);
    EXPECT_TRUE(std::any_of(p->output.begin() + static_cast<std::ptrdiff_t>(start), p->output.end(),
                            [](float s) { return s != 0.0f; }));

    p->processor->disconnect(controller.get());
    controller->disconnect(p->processor.get());
    controller->terminate();
}

// Every path of the percussion requests and of the detector, counted block by block.
TEST(ProcessorPercussionAllocation, ProcessAllocatesNothingInAnyPercussionState) {
    // Each step puts the processor into another percussion state while allocations are counted. By
    // the end, pad 2 is forgotten, pad 6 has been learned from the block training, and pad 4 has
    // survived its cancelled retraining.
    auto p = withKit();                  // take-over of a loaded kit
    p->process(hitsOf(kSnare, 3));       // classification and notes
    ASSERT_EQ(p->command(7), kResultOk); // training to completion
    p->process(trainingTakes(kBlock, kRate, 40));
    ASSERT_EQ(p->command(5), kResultOk); // cancelled training
    p->process(trainingTakes(kKick, kRate, 80, 0.1, 2));
    ASSERT_EQ(p->command(0), kResultOk);
    ASSERT_EQ(p->play(6), kResultOk); // preview
    p->processSilence(0.3);
    ASSERT_EQ(p->play(-1), kResultOk);
    ASSERT_EQ(p->command(-3), kResultOk); // forget
    p->process(hitsOf(kBlock, 2));
    EXPECT_EQ(p->learnedMask(), (1 << 4) | (1 << 6) | (1 << 9));
    EXPECT_FALSE(p->noteOns().empty());
    EXPECT_EQ(p->allocations, 0u);
}

} // namespace
