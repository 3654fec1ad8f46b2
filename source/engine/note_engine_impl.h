#pragma once

// The note engine's implementation object, shared by the frame (note_engine.cpp) and the
// monophonic decisions (mono_decisions.cpp).

#include <cstdint>
#include <memory>
#include <optional>

#include "basic_pitch/polyphonic_tracker.h"
#include "basic_pitch/polyphonic_worker.h"
#include "engine/decimation_filter.h"
#include "engine/engine_settings.h"
#include "engine/mono_note_state.h"
#include "engine/note_engine.h"
#include "engine/note_records.h"
#include "engine/offset_filter.h"
#include "engine/output_stage.h"
#include "engine/period_choice.h"
#include "engine/pitch_detector.h"
#include "engine/pitch_smoother.h"

namespace qvl {

inline constexpr std::int32_t kBlockSamples = 128;
inline constexpr float kEnvelopeCoefficient = 0.008f;
inline constexpr float kInputClamp = 4.0f;
inline constexpr double kOffsetCornerHz = 30.0; // E2 keeps 99 % of its level; a rumble at 10 Hz keeps 11 %
inline constexpr std::int32_t kLastMonoNoteId = 0x7FFFFFFE;

struct NoteEngine::Impl {
    /** Builds the worker and the analysis for sampleRate. [setup thread] allocates; may throw. */
    void configure(double sampleRate, bool offline);
    /** The analysis half of configure(): decimation filter and pitch detector, no worker. */
    void configureAnalysis(double sampleRate);

    void reset() noexcept;
    void processSample(float sample, const EngineSettings& settings, std::int32_t sampleOffset,
                       NoteEventBatch& batch) noexcept;

    // Monophonic note decisions.
    void analyseBlock(const EngineSettings& settings) noexcept;
    bool checkFastOnset(const EngineSettings& settings) noexcept;
    float periodicityAt(float frequency) const noexcept;
    /** The frequency a block observes: periodChoice's choice for the detector's lock and the note
        it belongs to, the lock itself when the window is too irregular to be observed. The
        detector is re-locked on a period the choice moves to. confidence receives
        periodicityAt of the result (for a new pitch in a plucked attack, the worse of it at the
        frequency and at half of it), 0 when the result explains no pitch of its own. */
    float anchoredFrequency(float periodicity, float& confidence) noexcept;
    void startMonoNote(std::int32_t k, std::uint64_t stamp, float level, bool keepLevels) noexcept;
    NoteSlot makeNoteSlot(std::int32_t k, float threshold) const noexcept;
    /** Forgets the decisions' notes (the settings-change restart and reset share it). */
    void clearMonoDecisions() noexcept;

    std::optional<PitchDetector> pitchDetector; // present exactly when prepared
    float firTaps[kFirTaps] = {};
    float delayLine[2 * kFirTaps] = {};            // each sample twice, so that the taps read one unbroken stretch
    OffsetFilter offsetFilter;                     // after the low-pass, before the pitch detector and the ring
    float analysisRing[kAnalysisRingSamples] = {}; // what the pitch detector reads
    PeriodChoice periodChoice;
    float periodicityObservations[kNoteCount] = {};
    float pitchObservations[kNoteCount] = {};
    float levelObservations[kNoteCount] = {};
    std::unique_ptr<basic_pitch::PolyphonicWorker> worker;
    basic_pitch::PolyphonicTracker tracker;
    MonoNoteState monoStates[kNoteCount] = {};
    NoteList detected{};
    OutputStage outputStage;
    PitchSmoother smoother;
    EngineSettings lastSettings{};
    float decimatedRate = static_cast<float>(kAnalysisRate);
    float envelope = 0.0f;
    float analysedLevel = 0.0f; // the envelope of what the ring holds, without the offset
    float energy = 0.0f;        // squared decimated samples since the last block end
    float previousBlockLevel = 0.0f;
    std::int32_t attackWindowBlocks = 0;
    std::int32_t strikeWindowBlocks = 0; // the same window after a struck attack, on every profile
    std::int32_t lockLossBlocks = 0;
    std::int32_t fastOnsetNote = -1;
    bool fastOnsetArmed = true;
    std::int32_t decimationFactor = 4;
    std::int32_t decimationCounter = 0;
    std::int32_t delayIndex = 0;
    std::int32_t ringIndex = 0;
    std::int32_t ringFill = 0;
    std::int32_t blockCounter = 0;
    std::int32_t nextMonoNoteId = 1;
    std::uint64_t blockClock = 0; // half blocks
    bool hasLastSettings = false;

private:
    bool reactToSettings(const EngineSettings& settings, std::int32_t sampleOffset, NoteEventBatch& batch) noexcept;
    std::int32_t takeMonoNoteId() noexcept;
    void restartNotes(std::int32_t sampleOffset, NoteEventBatch& batch) noexcept;
    bool decimate(float clamped, const EngineSettings& settings) noexcept;
};

} // namespace qvl
