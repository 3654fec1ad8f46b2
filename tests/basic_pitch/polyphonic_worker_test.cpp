// The polyphonic worker with a stand-in model: frame timing and the model window offline,
// standby and silence, thresholds, failures, the audio side against a worker thread that is
// held (stalled, late, restarted during a run, overflowing the input ring), and host blocks
// at the audio's pace, ahead of it or marked offline, on a clock the test drives.

#include "basic_pitch/polyphonic_worker.h"

#include "basic_pitch/model_timing.h"
#include "tests/basic_pitch/stand_in_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qvl::basic_pitch {
namespace {

using test::ModelControl;
using test::StandInModel;

constexpr float kLoud = 0.5f;
constexpr float kThreshold = 0.0025f;

struct Delivery {
    std::uint64_t call; // 1-based count of feed calls made through the Feeder
    ModelFrame frame;
};

bool isReset(const ModelFrame& frame) { return frame.generation == 0; }

// Feeds one worker and keeps what it hands out.
struct Feeder {
    PolyphonicWorker& worker;
    ModelControl* control = nullptr;
    std::uint64_t calls = 0;
    std::vector<Delivery> deliveries;
    std::uint64_t callOfSecondRun = 0; // the call during which the first run after the warm-up started

    bool feed(float sample, float threshold = kThreshold) {
        ModelFrame frame;
        ++calls;
        const bool got = worker.feed(sample, frame, threshold);
        if (got) {
            deliveries.push_back({calls, frame});
        }
        if (control != nullptr && callOfSecondRun == 0 && control->runsStarted() >= 2) {
            callOfSecondRun = calls;
        }
        return got;
    }
    void feedUntil(std::uint64_t call, float sample = kLoud) {
        while (calls < call) {
            feed(sample);
        }
    }
    // One host block of loud samples.
    void feedBlock(std::int32_t samples, PolyphonicWorker::HostPace pace) {
        worker.beginBlock(samples, pace);
        for (std::int32_t i = 0; i < samples; ++i) {
            feed(kLoud);
        }
    }
};

// The wall clock of the workers below: it stands where the test puts it and moves on by
// clockStep at every reading.
std::atomic<std::int64_t> clockNow{0};
std::atomic<std::int64_t> clockStep{0};
std::int64_t testClock() noexcept { return clockNow.fetch_add(clockStep.load()); }

std::unique_ptr<PolyphonicWorker> makeWorker(double rate, bool offline, const std::shared_ptr<ModelControl>& control) {
    return std::make_unique<PolyphonicWorker>(rate, offline, std::make_unique<StandInModel>(control), testClock);
}

// A worker thread whose model runs the test lets through one by one; released before joining.
struct ThreadedRig {
    explicit ThreadedRig(int runsLetThrough) {
        clockNow = 0;
        clockStep = 0;
        control->holdRunsFrom(runsLetThrough);
        worker = makeWorker(48000.0, false, control);
    }
    ~ThreadedRig() {
        control->releaseAll();
        worker.reset();
    }
    std::shared_ptr<ModelControl> control = std::make_shared<ModelControl>();
    std::unique_ptr<PolyphonicWorker> worker;
};

//==============================================================================
// Offline: the audio thread runs the worker's steps, so timing is exact.

struct TimingCase {
    double rate;
    bool highQuality;
    std::uint64_t firstDue; // 0: not given as a worked value
};

TEST(PolyphonicWorkerOffline, FirstRunAfterTheDelayAndFramesDeliveredExactlyWhenDue) {
    const TimingCase cases[] = {
        {48000.0, false, 13254}, {48000.0, true, 18827}, {44100.0, false, 0},
        {44100.0, true, 0},      {88200.0, false, 0},    {96000.0, true, 0},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + (c.highQuality ? " high quality" : ""));
        auto control = std::make_shared<ModelControl>();
        auto worker = makeWorker(c.rate, true, control);
        worker->setHighQuality(c.highQuality);
        Feeder feeder{*worker, control.get()};
        for (int i = 0; i < 1000; ++i) {
            ASSERT_FALSE(feeder.feed(0.0f)) << "quiet samples in standby are ignored";
        }
        ASSERT_TRUE(worker->isStandby());
        const std::uint64_t quietCalls = feeder.calls;
        feeder.feedUntil(quietCalls + static_cast<std::uint64_t>(1.2 * c.rate));
        ASSERT_FALSE(worker->isStandby());

        const ModelTiming timing = ModelTiming::forQuality(c.highQuality ? 1 : 0);
        const int delay = c.highQuality ? 6980 : 4420;
        ASSERT_EQ(timing.delaySamples(), delay);
        // The run comes with the chunk that holds the input of model-rate sample D - 1.
        const double ratio = c.rate / 22050.0;
        const auto lastInput = static_cast<std::uint64_t>(std::ceil((delay - 1) * ratio - 1e-9)) + 1;
        EXPECT_EQ(feeder.callOfSecondRun - quietCalls, (lastInput + 255) / 256 * 256);

        ASSERT_GE(feeder.deliveries.size(), 12u);
        const double frameSpacing = 256.0 * ratio;
        for (std::size_t i = 0; i < 12; ++i) {
            const Delivery& d = feeder.deliveries[i];
            ASSERT_FALSE(isReset(d.frame)) << i;
            EXPECT_EQ(d.call - quietCalls, d.frame.dueSample) << "frame " << i << " handed out at its due sample";
            if (i > 0) {
                const double step = static_cast<double>(d.frame.dueSample - feeder.deliveries[i - 1].frame.dueSample);
                EXPECT_NEAR(step, frameSpacing, 1.0) << i;
            }
            // The stand-in writes frame / 1000 as every note activation.
            const int expectedFrame = timing.firstFrame() + static_cast<int>(i % 6);
            EXPECT_FLOAT_EQ(d.frame.noteActivation[0], static_cast<float>(expectedFrame) / 1000.0f) << i;
        }
        const double firstDue = (delay / 22050.0 + 0.075) * c.rate + 32.0;
        EXPECT_NEAR(static_cast<double>(feeder.deliveries[0].frame.dueSample), firstDue, 0.5 + 1e-9);
        if (c.firstDue != 0) {
            EXPECT_EQ(feeder.deliveries[0].frame.dueSample, c.firstDue);
        }

        // The generation's first model-rate sample lands at the start of the first frame taken.
        const std::vector<float> window = control->window(1);
        ASSERT_EQ(window.size(), static_cast<std::size_t>(kModelWindowSamples));
        const std::size_t start = static_cast<std::size_t>(timing.firstFrame()) * 256;
        for (std::size_t n = 0; n < start; ++n) {
            ASSERT_EQ(window[n], 0.0f) << n;
        }
        EXPECT_NEAR(window[start + 100], kLoud, 1e-5f);
        EXPECT_NEAR(window.back(), kLoud, 1e-5f);
        EXPECT_EQ(worker->inferenceCount(), static_cast<std::uint64_t>(control->runsStarted() - 1))
            << "the warm-up run does not count";
    }
}

struct ContourCase {
    const char* name;
    float below, centre, above;
    float offset; // expected pitch - (40 + k)
};

TEST(PolyphonicWorkerOffline, TakesNoteOnsetAndContourBinsOfTheRightFrames) {
    constexpr int kNote = 10; // MIDI 50
    const ContourCase cases[] = {
        {"flat keeps the centre", 0.5f, 0.5f, 0.5f, 0.0f},
        {"equal neighbours keep the lower one", 0.6f, 0.5f, 0.6f, -1.0f / 3.0f},
        {"rising", 0.4f, 0.5f, 0.6f, 1.0f / 3.0f},
        {"falling", 0.6f, 0.5f, 0.4f, -1.0f / 3.0f},
        {"peak in the centre", 0.4f, 0.6f, 0.5f, 0.0f},
    };
    for (const ContourCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto control = std::make_shared<ModelControl>();
        control->fill = [c](int, std::span<float, kModelOutputValues> outputs) {
            test::fillFrameNumbers(0, outputs);
            for (int frame = 0; frame < kModelFramesPerWindow; ++frame) {
                for (int bin = 0; bin < kModelNoteBins; ++bin) {
                    outputs[test::noteIndex(frame, bin)] = static_cast<float>(bin) / 100.0f + frame / 10000.0f;
                    outputs[test::onsetIndex(frame, bin)] = 1.0f - static_cast<float>(bin) / 100.0f;
                }
                const int centre = 3 * (19 + kNote) + 1;
                outputs[test::contourIndex(frame, centre - 1)] = c.below;
                outputs[test::contourIndex(frame, centre)] = c.centre;
                outputs[test::contourIndex(frame, centre + 1)] = c.above;
            }
        };
        auto worker = makeWorker(48000.0, true, control);
        Feeder feeder{*worker, control.get()};
        while (feeder.deliveries.empty() && feeder.calls < 48000) {
            feeder.feed(kLoud);
        }
        ASSERT_EQ(feeder.deliveries.size(), 1u);
        const ModelFrame& frame = feeder.deliveries[0].frame;
        for (int k = 0; k < kModelNoteCount; ++k) {
            EXPECT_FLOAT_EQ(frame.noteActivation[k], static_cast<float>(19 + k) / 100.0f + 154 / 10000.0f) << k;
            EXPECT_FLOAT_EQ(frame.onsetActivation[k], 1.0f - static_cast<float>(19 + k) / 100.0f) << k;
            const float expected = static_cast<float>(40 + k) + (k == kNote ? c.offset : 0.0f);
            EXPECT_FLOAT_EQ(frame.pitch[k], expected) << k;
        }
        // Mean absolute value of frame 154's 256 samples.
        const std::vector<float> window = control->window(1);
        float sum = 0.0f;
        for (int s = 0; s < 256; ++s) {
            sum += std::fabs(window[154 * 256 + s]);
        }
        EXPECT_FLOAT_EQ(frame.amplitude, sum / 256.0f);
    }
}

TEST(PolyphonicWorkerOffline, QuietForFourSecondsRestartsIntoStandbyAndSilentWindowsSkipTheModel) {
    struct QuietCase {
        float quiet;
        bool windowsGoSilent;
    };
    for (const QuietCase c : {QuietCase{0.0f, true}, QuietCase{0.0024f, false}}) {
        SCOPED_TRACE(c.quiet);
        auto control = std::make_shared<ModelControl>();
        auto worker = makeWorker(48000.0, true, control);
        Feeder feeder{*worker, control.get()};
        feeder.feed(kLoud); // leaves standby
        ASSERT_FALSE(worker->isStandby());
        for (std::uint64_t quiet = 1; quiet < 192000; ++quiet) {
            feeder.feed(c.quiet);
        }
        ASSERT_FALSE(feeder.deliveries.empty());
        for (const Delivery& d : feeder.deliveries) {
            ASSERT_FALSE(isReset(d.frame)) << "at call " << d.call;
        }
        EXPECT_FALSE(worker->isStandby());
        ASSERT_TRUE(feeder.feed(c.quiet)) << "the 192,000th quiet sample restarts";
        EXPECT_TRUE(isReset(feeder.deliveries.back().frame));
        EXPECT_TRUE(worker->isStandby());
        EXPECT_EQ(worker->droppedFrames(), 0u);

        const std::uint64_t runs = static_cast<std::uint64_t>(control->runsStarted() - 1);
        EXPECT_EQ(worker->inferenceCount(), runs);
        const std::size_t frames = feeder.deliveries.size() - 1;
        const ModelFrame& last = feeder.deliveries[frames - 1].frame;
        if (c.windowsGoSilent) {
            EXPECT_LT(runs * 6, frames) << "windows without the click were not run";
            for (int k = 0; k < kModelNoteCount; ++k) {
                EXPECT_EQ(last.noteActivation[k], 0.0f);
                EXPECT_EQ(last.onsetActivation[k], 0.0f);
                EXPECT_EQ(last.pitch[k], static_cast<float>(40 + k));
            }
        } else {
            EXPECT_GE(runs * 6, frames);
        }
    }
}

TEST(PolyphonicWorkerOffline, ThresholdIsClampedAndNonFiniteMeansTheLowest) {
    struct ThresholdCase {
        float threshold;
        float effective;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const ThresholdCase cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0.0025f},
        {inf, 0.0025f},
        {-inf, 0.0025f},
        {0.0f, 0.0025f},
        {1.0f, 0.25118864f},
        {0.01f, 0.01f},
    };
    auto control = std::make_shared<ModelControl>();
    auto worker = makeWorker(48000.0, true, control);
    for (const ThresholdCase& c : cases) {
        SCOPED_TRACE(c.threshold);
        worker->restart();
        ModelFrame frame;
        EXPECT_FALSE(worker->feed(std::nextafter(c.effective, 0.0f), frame, c.threshold));
        EXPECT_TRUE(worker->isStandby()) << "just below the threshold";
        EXPECT_FALSE(worker->feed(-c.effective, frame, c.threshold));
        EXPECT_FALSE(worker->isStandby()) << "at the threshold, either sign";
    }
}

TEST(PolyphonicWorkerOffline, NonFiniteSamplesCountAsSilenceAndDoNotReachTheModel) {
    // A real model would answer a window holding a NaN with NaN outputs, failing the worker.
    auto control = std::make_shared<ModelControl>();
    control->keptWindows = 40;
    auto worker = makeWorker(48000.0, true, control);
    Feeder feeder{*worker, control.get()};
    ASSERT_FALSE(feeder.feed(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_TRUE(worker->isStandby()) << "a NaN does not leave standby";
    const float inf = std::numeric_limits<float>::infinity();
    for (int n = 0; n < 2 * 48000; ++n) {
        const float odd[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf};
        feeder.feed(n % 100 == 99 ? odd[n / 100 % 3] : kLoud);
    }
    EXPECT_FALSE(worker->hasFailed());
    EXPECT_GT(feeder.deliveries.size(), 100u);
    for (int run = 1; run < control->runsStarted() && run < 40; ++run) {
        const std::vector<float> window = control->window(static_cast<std::size_t>(run));
        ASSERT_TRUE(std::all_of(window.begin(), window.end(), [](float x) { return std::isfinite(x); })) << run;
    }
}

TEST(PolyphonicWorkerOffline, HighQualityChangesRestartOnlyWhenTheSettingChanges) {
    auto control = std::make_shared<ModelControl>();
    auto worker = makeWorker(48000.0, true, control);
    ModelFrame frame;
    const auto leaveStandby = [&] {
        worker->feed(kLoud, frame, kThreshold);
        ASSERT_FALSE(worker->isStandby());
    };
    leaveStandby();
    worker->setHighQuality(false);
    EXPECT_FALSE(worker->isStandby()) << "already off";
    worker->setHighQuality(true);
    EXPECT_TRUE(worker->isStandby());
    leaveStandby();
    worker->setHighQuality(true);
    EXPECT_FALSE(worker->isStandby()) << "the second true restarts nothing";
    worker->setHighQuality(false);
    EXPECT_TRUE(worker->isStandby());
}

//==============================================================================
// Failures of the model.

struct FailureCase {
    const char* name;
    int failingRun; // -1: none
    void (*poison)(std::span<float, kModelOutputValues>);
    bool fails;
};

TEST(PolyphonicWorkerOffline, AFailedRunGivesOneResetFrameAndThenSilenceForGood) {
    const FailureCase cases[] = {
        {"the run throws", 1, nullptr, true},
        {"an infinite onset in a taken bin", -1,
         [](std::span<float, kModelOutputValues> out) {
             out[test::onsetIndex(156, 19 + 5)] = std::numeric_limits<float>::infinity();
         },
         true},
        {"a NaN note activation in the first frame taken", -1,
         [](std::span<float, kModelOutputValues> out) {
             out[test::noteIndex(154, 19)] = std::numeric_limits<float>::quiet_NaN();
         },
         true},
        {"a non-finite bin that is not read", -1,
         [](std::span<float, kModelOutputValues> out) {
             out[test::onsetIndex(156, 18)] = std::numeric_limits<float>::infinity();
             out[test::noteIndex(154, 68)] = std::numeric_limits<float>::quiet_NaN();
             out[test::contourIndex(155, 3 * 19 + 1)] = std::numeric_limits<float>::infinity();
         },
         false},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto control = std::make_shared<ModelControl>();
        control->failingRun = c.failingRun;
        if (c.poison != nullptr) {
            control->fill = [poison = c.poison](int run, std::span<float, kModelOutputValues> outputs) {
                test::fillFrameNumbers(run, outputs);
                poison(outputs);
            };
        }
        auto worker = makeWorker(48000.0, true, control);
        Feeder feeder{*worker, control.get()};
        feeder.feedUntil(static_cast<std::uint64_t>(3 * 48000));
        if (!c.fails) {
            EXPECT_FALSE(worker->hasFailed());
            ASSERT_GT(feeder.deliveries.size(), 100u);
            for (const Delivery& d : feeder.deliveries) {
                ASSERT_FALSE(isReset(d.frame));
                ASSERT_TRUE(std::isfinite(d.frame.pitch[0]));
            }
            continue;
        }
        EXPECT_TRUE(worker->hasFailed());
        ASSERT_EQ(feeder.deliveries.size(), 1u) << "one reset frame, no model frame";
        EXPECT_TRUE(isReset(feeder.deliveries[0].frame));
        EXPECT_EQ(feeder.deliveries[0].call, feeder.callOfSecondRun + 1) << "at the next call after the run";
        EXPECT_EQ(control->runsStarted(), 2) << "later chunks are not processed";

        // Silence still restarts into standby; the path stays silent.
        for (int i = 0; i < 4 * 48000; ++i) {
            feeder.feed(0.0f);
        }
        ASSERT_EQ(feeder.deliveries.size(), 2u);
        EXPECT_TRUE(isReset(feeder.deliveries[1].frame));
        EXPECT_TRUE(worker->isStandby());
        feeder.feedUntil(feeder.calls + 2 * 48000);
        EXPECT_EQ(feeder.deliveries.size(), 2u);
        EXPECT_EQ(control->runsStarted(), 2);
    }
}

TEST(PolyphonicWorker, AFailingWarmUpRunFailsTheConstruction) {
    for (const bool offline : {true, false}) {
        auto control = std::make_shared<ModelControl>();
        control->failingRun = 0;
        EXPECT_THROW(makeWorker(48000.0, offline, control), std::runtime_error) << offline;
    }
}

//==============================================================================
// A worker thread held by the test, at 48 kHz: first frame due at 13,254 with its deadline at
// 20,421; frames may be 2,400 samples late; the input of the first window is complete with the
// 38th chunk (call 9,728), that of the second with the 51st (call 13,056).

constexpr std::uint64_t kFirstDue = 13254;
constexpr std::uint64_t kFirstDeadline = 20421;
constexpr std::uint64_t kLateSamples = 2400;
constexpr std::uint64_t kFirstWindowCall = 38 * 256;
constexpr std::uint64_t kSecondWindowCall = 51 * 256;

TEST(PolyphonicWorkerThread, AStalledWorkerMissesTheFirstDeadline) {
    ThreadedRig rig(1); // only the warm-up run
    Feeder feeder{*rig.worker};
    feeder.feedUntil(kFirstDeadline);
    EXPECT_TRUE(feeder.deliveries.empty());
    EXPECT_EQ(rig.worker->droppedFrames(), 0u);
    ASSERT_TRUE(feeder.feed(kLoud));
    EXPECT_TRUE(isReset(feeder.deliveries[0].frame));
    EXPECT_EQ(rig.worker->droppedFrames(), 1u);
    EXPECT_TRUE(rig.worker->isStandby());
}

TEST(PolyphonicWorkerThread, AFrameFoundUpTo50MsLateIsDeliveredOneSampleMoreRestarts) {
    for (const std::uint64_t late : {kLateSamples, kLateSamples + 1}) {
        SCOPED_TRACE(late);
        ThreadedRig rig(1);
        Feeder feeder{*rig.worker};
        feeder.feedUntil(kFirstDue + late - 1);
        ASSERT_TRUE(feeder.deliveries.empty());
        rig.control->waitForRunsStarted(2);
        rig.control->allowRuns(2);
        rig.control->waitForRunsStarted(3); // so the first run's frames are queued
        ASSERT_TRUE(feeder.feed(kLoud));
        const ModelFrame& frame = feeder.deliveries[0].frame;
        if (late == kLateSamples) {
            EXPECT_FALSE(isReset(frame));
            EXPECT_EQ(frame.dueSample, kFirstDue);
            EXPECT_EQ(rig.worker->droppedFrames(), 0u);
        } else {
            EXPECT_TRUE(isReset(frame));
            EXPECT_EQ(rig.worker->droppedFrames(), 1u);
            EXPECT_TRUE(rig.worker->isStandby());
        }
    }
}

TEST(PolyphonicWorkerThread, TheNextFrameIsDueWithin150MsOfTheLastOnesDueSample) {
    ThreadedRig rig(2); // the warm-up and the first run
    Feeder feeder{*rig.worker};
    feeder.feedUntil(kSecondWindowCall);
    rig.control->waitForRunsStarted(3); // the second run is held; the first one's frames are queued
    while (feeder.deliveries.size() < 6 && feeder.calls < kFirstDeadline) {
        feeder.feed(kLoud);
    }
    ASSERT_EQ(feeder.deliveries.size(), 6u);
    for (const Delivery& d : feeder.deliveries) {
        EXPECT_EQ(d.call, d.frame.dueSample);
    }
    const std::uint64_t lastDue = feeder.deliveries.back().frame.dueSample;
    feeder.feedUntil(lastDue + 7200);
    EXPECT_EQ(feeder.deliveries.size(), 6u);
    ASSERT_TRUE(feeder.feed(kLoud));
    EXPECT_TRUE(isReset(feeder.deliveries.back().frame));
    EXPECT_EQ(rig.worker->droppedFrames(), 1u);
}

TEST(PolyphonicWorkerThread, ARestartDuringARunDropsItsFramesAndTheNextGenerationStartsAFreshWindow) {
    ThreadedRig rig(1);
    Feeder feeder{*rig.worker};
    feeder.feedUntil(kFirstWindowCall);
    rig.control->waitForRunsStarted(2); // the first run is under way
    rig.worker->restart();
    EXPECT_TRUE(rig.worker->isStandby());
    rig.control->allowRuns(3); // it ends; the new generation's first run may go, its second is held

    Feeder next{*rig.worker};
    next.feedUntil(kSecondWindowCall);
    rig.control->waitForRunsStarted(4);
    next.feedUntil(kFirstDue);
    EXPECT_TRUE(feeder.deliveries.empty());
    ASSERT_EQ(next.deliveries.size(), 1u);
    EXPECT_FALSE(isReset(next.deliveries[0].frame));
    EXPECT_EQ(next.deliveries[0].frame.dueSample, kFirstDue) << "the generation's own first frame";
    EXPECT_EQ(next.deliveries[0].call, kFirstDue);

    const std::vector<float> window = rig.control->window(2);
    ASSERT_EQ(window.size(), static_cast<std::size_t>(kModelWindowSamples));
    for (std::size_t n = 0; n < 154 * 256; ++n) {
        ASSERT_EQ(window[n], 0.0f) << "nothing of the abandoned window is left, sample " << n;
    }
    EXPECT_NEAR(window.back(), kLoud, 1e-5f);
}

TEST(PolyphonicWorkerThread, AFullInputRingRestartsThePath) {
    ThreadedRig rig(1);
    Feeder feeder{*rig.worker};
    feeder.feedUntil(kFirstWindowCall);
    rig.control->waitForRunsStarted(2); // the worker took 38 chunks and now hangs in its run

    // Each generation sends 79 chunks before its deadline passes; with 38 taken, 41, 120 and
    // 199 chunks wait after three generations, and the fourth can add 56 before the ring is full.
    std::vector<std::uint64_t> resetsAt; // samples counted in the generation that ended
    std::uint64_t counted = kFirstWindowCall;
    while (resetsAt.size() < 4 && feeder.calls < 200000) {
        ++counted;
        if (feeder.feed(kLoud)) {
            ASSERT_TRUE(isReset(feeder.deliveries.back().frame));
            resetsAt.push_back(counted);
            counted = 0;
        }
    }
    const std::vector<std::uint64_t> expected = {kFirstDeadline + 1, kFirstDeadline + 1, kFirstDeadline + 1, 57 * 256};
    EXPECT_EQ(resetsAt, expected);
    EXPECT_EQ(rig.worker->droppedFrames(), 4u);
    EXPECT_TRUE(rig.worker->isStandby());
}

//==============================================================================
// Host blocks against a worker thread, at 48 kHz, on the test's clock.

using HostPace = PolyphonicWorker::HostPace;
constexpr std::int64_t kNanosecondsPerSample = 1'000'000'000 / 48000 + 1; // a little slower than the audio

// Model runs the worker can have made once `samples` of a generation went out in chunks.
int runsFor(std::uint64_t samples) {
    const double ratio = 48000.0 / 22050.0;
    int runs = 0;
    while (static_cast<std::uint64_t>(std::ceil((4420 + 1536 * runs - 1) * ratio - 1e-9)) + 1 <= samples / 256 * 256) {
        ++runs;
    }
    return runs;
}

// As a host at the audio's pace with a worker that keeps up: before each block, the clock
// moves on by the last block's time and the worker has made every run its chunks allowed,
// with time to queue the frames of the last one.
void feedAtAudioPace(PolyphonicWorker& worker, Feeder& feeder, std::int32_t block, std::uint64_t until) {
    int runsSeen = 0;
    while (feeder.calls < until) {
        const int runs = runsFor(feeder.calls);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (static_cast<int>(worker.inferenceCount()) < runs && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (runs > runsSeen) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            runsSeen = runs;
        }
        clockNow += static_cast<std::int64_t>(block) * kNanosecondsPerSample;
        feeder.feedBlock(block, HostPace::realTime);
    }
}

// No frame lost: none dropped, no reset frame, every frame of the generation in order.
void expectEveryFrameInOrder(const PolyphonicWorker& worker, const Feeder& feeder) {
    EXPECT_EQ(worker.droppedFrames(), 0u);
    ASSERT_GE(feeder.deliveries.size(), 200u);
    for (std::size_t i = 0; i < feeder.deliveries.size(); ++i) {
        const Delivery& d = feeder.deliveries[i];
        ASSERT_FALSE(isReset(d.frame)) << "at call " << d.call;
        ASSERT_EQ(d.frame.dueSample, ModelTiming{}.dueSample(i, 48000.0)) << i;
    }
}

TEST(PolyphonicWorkerHostBlocks, AtTheAudiosPaceAFrameDueInTheBlockOfItsAudioComesAtTheNextBlock) {
    // With 16,384 samples the first frame (due at 13,254) falls due in the block that carries
    // its audio; with 512 every frame comes in time.
    for (const std::int32_t block : {512, 4096, 16384, 32768}) {
        SCOPED_TRACE(block);
        ThreadedRig rig(std::numeric_limits<int>::max());
        Feeder feeder{*rig.worker};
        feedAtAudioPace(*rig.worker, feeder, block, 3 * 48000);
        expectEveryFrameInOrder(*rig.worker, feeder);
        for (std::size_t i = 0; i < feeder.deliveries.size(); ++i) {
            const Delivery& d = feeder.deliveries[i];
            EXPECT_GE(d.call, d.frame.dueSample) << i;
            EXPECT_LE(d.call - d.frame.dueSample, static_cast<std::uint64_t>(block) + kLateSamples) << i;
        }
    }
}

TEST(PolyphonicWorkerHostBlocks, AStalledWorkerStillMissesItsDeadlineOneBlockLater) {
    struct StallCase {
        const char* name;
        std::int32_t block;
        HostPace pace;
        std::int64_t clockStepPerReading; // clock moves while the block waits
        std::uint64_t resetAt;            // the call that returns the reset frame
    };
    const StallCase cases[] = {
        {"real time, blocks of 512", 512, HostPace::realTime, 0, kFirstDeadline + 512 + 1},
        {"real time, blocks of 16384", 16384, HostPace::realTime, 0, kFirstDeadline + 16384 + 1},
        // A block that may wait gives up after the wait's limit, at the first frame's due sample.
        {"marked offline, blocks of 512", 512, HostPace::notRealTime, 10'000'000, kFirstDue},
    };
    for (const StallCase& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadedRig rig(1); // only the warm-up run
        clockStep = c.clockStepPerReading;
        Feeder feeder{*rig.worker};
        while (feeder.deliveries.empty() && feeder.calls < 200000) {
            clockNow += static_cast<std::int64_t>(c.block) * kNanosecondsPerSample;
            feeder.feedBlock(c.block, c.pace);
        }
        ASSERT_EQ(feeder.deliveries.size(), 1u);
        EXPECT_TRUE(isReset(feeder.deliveries[0].frame));
        EXPECT_EQ(feeder.deliveries[0].call, c.resetAt);
        EXPECT_EQ(rig.worker->droppedFrames(), 1u);
    }
}

TEST(PolyphonicWorkerHostBlocks, BlocksMarkedOfflineOrAheadOfTheClockWaitForEveryFrame) {
    struct WaitCase {
        const char* name;
        std::int32_t block;
        HostPace pace;
        bool onTime; // every frame at its due sample, as offline
    };
    const WaitCase cases[] = {
        {"marked offline, blocks of 32", 32, HostPace::notRealTime, true},
        {"marked offline, blocks of 16384", 16384, HostPace::notRealTime, true},
        {"real time ahead of the clock, blocks of 512", 512, HostPace::realTime, true},
        // The first blocks are within the margin for one block, so the first frames come late.
        {"real time ahead of the clock, blocks of 16384", 16384, HostPace::realTime, false},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadedRig rig(1);
        // Each run is held until the worker is far behind, then let through.
        std::atomic<bool> done{false};
        std::thread releaser([&] {
            for (int run = 1; !done; ++run) {
                std::this_thread::sleep_for(std::chrono::milliseconds(run == 1 ? 200 : 2));
                rig.control->allowRuns(run + 1);
            }
        });
        Feeder feeder{*rig.worker}; // the clock stands still: the host runs ahead
        while (feeder.calls < 3 * 48000) {
            feeder.feedBlock(c.block, c.pace);
        }
        done = true;
        releaser.join();
        expectEveryFrameInOrder(*rig.worker, feeder);
        for (std::size_t i = 0; c.onTime && i < feeder.deliveries.size(); ++i) {
            EXPECT_EQ(feeder.deliveries[i].call, feeder.deliveries[i].frame.dueSample) << i;
        }
    }
}

} // namespace
} // namespace qvl::basic_pitch
