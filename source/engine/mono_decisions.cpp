// Monophonic note decisions, members of NoteEngine::Impl (note_engine_impl.h): block analysis
// every 128 decimated samples, the mid-block fast onset, and the per-pitch note states they drive.

#include <algorithm>
#include <cmath>

#include "engine/note_engine_impl.h"

namespace qvl {

namespace {

constexpr float kStrongObservation = 0.86f;
constexpr float kWeakObservation = 0.75f;
constexpr float kObservedPeriodicity = 0.82f;
constexpr float kObservedConfidence = 0.75f;
constexpr float kLockLossPeriodicity = 0.9f;
constexpr std::int32_t kLockLossLimit = 4;
constexpr float kOnsetPeriodicity = 0.99f;
constexpr float kOnsetConfidence = 0.98f;
constexpr float kConfidenceKeep = 0.45f;
constexpr std::int32_t kMaxRunBlocks = 64;
constexpr std::int32_t kReleaseExtraBlocks = 5;
constexpr std::uint8_t kPluckedProfile = 1;
constexpr std::uint8_t kGeneralProfile = 0;
constexpr float kBlockEnergyScale = 1.0f / static_cast<float>(kBlockSamples);
constexpr float kAttackRise = 1.5f;           // a level this many times the lowest since is a new attack
constexpr float kStrikeRise = 3.0f;           // a block this many times louder than the one before is struck
constexpr float kAttackSteepness = 1.5f;      // an attack rises this many times faster than the level fell
constexpr float kTailFadeDbPerSecond = 30.0f; // a tail fades at least this fast, as in a room ringing 2 s

float midiPitchOf(float frequency) { return 12.0f * std::log2(frequency / 440.0f) + 69.0f; }

std::int32_t blocksFor(float seconds, float decimatedRate) {
    return static_cast<std::int32_t>(std::ceil(seconds * decimatedRate / static_cast<float>(kBlockSamples)));
}

std::int32_t blocksForMs(std::int32_t ms, std::int32_t maxMs, float decimatedRate) {
    const auto clamped = static_cast<float>(std::clamp(ms, 0, maxMs));
    return static_cast<std::int32_t>(std::ceil(clamped * decimatedRate / 128000.0f));
}

std::int32_t minimumDurationBlocks(const EngineSettings& settings, float decimatedRate) {
    return settings.minimumDurationEnabled ? blocksForMs(settings.minimumDurationMs, 150, decimatedRate) : 0;
}

// What a pitch's own sound can still give once its note stopped: the level it was last heard at,
// fading from the stop on; and the lowest level since it was last heard, which its own return as
// a ringing pitch does not lower.
void followTail(MonoNoteState& s, bool heard, float rms, float fade) {
    if (heard && !s.ringing) {
        s.tailLevel = s.unheardLow = rms;
        return;
    }
    if (s.ringing) {
        s.tailLevel *= fade;
    }
    if (!heard) {
        s.unheardLow = std::min(s.unheardLow, rms);
    }
}

// The per-block constants of one analysis.
struct BlockRules {
    std::int32_t attackWindow; // L: attack window and re-attack countdown
    std::int32_t settle;       // K: blocks after an attack before a re-attack counts
    std::int32_t release;      // H: weak blocks that end a note
    std::int32_t required;     // strong blocks that start a note
    float pitchWeight;         // g: weight of a block's pitch in the note's exact pitch
    float extraHysteresis;     // h of the Stability setting
    float reattackRise;        // level rise over the previous block that counts as a re-attack
    float tailFade;            // what a tail keeps of its level from one block to the next
    bool minimumDuration;
    bool retrigger;
};

} // namespace

float NoteEngine::Impl::periodicityAt(float frequency) const noexcept {
    const float period = decimatedRate / frequency;
    if (!(period > 0.0f && period < static_cast<float>(kAnalysisRingSamples))) {
        return 0.0f;
    }
    const auto whole = static_cast<std::int32_t>(period);
    const float fraction = period - static_cast<float>(whole);
    const std::int32_t length = std::clamp(2 * whole, 128, 400);
    if (ringFill < whole + 1 + length) {
        return 0.0f;
    }
    constexpr std::int32_t mask = kAnalysisRingSamples - 1;
    float product = 0.0f;
    float power = 0.0f;
    for (std::int32_t n = 0; n < length; ++n) {
        const float x = analysisRing[(ringIndex - 1 - n) & mask];
        const float delayed = (1.0f - fraction) * analysisRing[(ringIndex - 1 - n - whole) & mask] +
                              fraction * analysisRing[(ringIndex - 2 - n - whole) & mask];
        product += 2.0f * delayed * x;
        power += delayed * delayed + x * x;
    }
    return normalisedCorrelation(product, power, length, analysedLevel);
}

float NoteEngine::Impl::anchoredFrequency(float periodicity, float& confidence) noexcept {
    const float lock = pitchDetector->frequency;
    if (!(periodicity > kObservedPeriodicity)) {
        // A window too irregular to be observed moves nothing; only the lock-loss check, which
        // needs a clearly periodic window, reads the confidence then.
        confidence = periodicityAt(lock);
        return lock;
    }
    // The note the lock belongs to: the sounding one, else one building up its strong blocks.
    std::int32_t anchor = detected.count != 0 ? detected.slots[0].pitch - kLowestNote : -1;
    for (std::int32_t k = 0; anchor < 0 && k < kNoteCount; ++k) {
        anchor = monoStates[k].strongBlocks > 0 ? k : -1;
    }
    const PeriodChoiceInput input{
        .ring = analysisRing,
        .ringIndex = ringIndex,
        .ringFill = ringFill,
        .rate = decimatedRate,
        .level = analysedLevel,
        .lock = lock,
        .windowPeriod = pitchDetector->period(),
        .windowPeriodicity = periodicity,
        .note = anchor >= 0 ? kLowestNote + anchor : -1,
        .notePitch = anchor >= 0 ? monoStates[anchor].exactPitch : 0.0f,
        .noteSounding = detected.count != 0,
    };
    const PeriodChoice::Result choice = periodChoice.choose(input);
    if (choice.moved) {
        pitchDetector->lockOn(choice.frequency);
    }
    // A period that explains no pitch of its own, as the common one of two notes, is not observed.
    // In a plucked attack, where one block can start a note, or after a struck one, a new pitch
    // must repeat at twice its period as well: the body's thump or the hammer's knock, ringing
    // near a subharmonic of the note for a few periods of it, repeats at one long period but dies
    // away before the next.
    const bool onAnchor = anchor >= 0 && std::lround(midiPitchOf(choice.frequency)) == kLowestNote + anchor;
    const bool newInAttack = (attackWindowBlocks > 0 || strikeWindowBlocks > 0) && !onAnchor;
    // A new note over a ringing one repeats clearly only once the ringing note is taken out.
    confidence = choice.risenScore > 0.0f ? choice.risenScore
                 : !choice.explained      ? 0.0f
                 : newInAttack ? std::min(periodicityAt(choice.frequency), periodicityAt(0.5f * choice.frequency))
                               : periodicityAt(choice.frequency);
    return choice.frequency;
}

NoteSlot NoteEngine::Impl::makeNoteSlot(std::int32_t k, float threshold) const noexcept {
    const MonoNoteState& state = monoStates[k];
    NoteSlot slot{};
    slot.noteId = state.noteId;
    slot.pitch = static_cast<std::int16_t>(kLowestNote + k);
    slot.exactPitch = state.exactPitch;
    slot.confidence = state.confidence;
    slot.velocity = velocityFromLevel(envelope, threshold);
    slot.retrigger = state.retriggered ? 1 : 0;
    slot.reattack = state.reattack ? 1 : 0;
    slot.channel = 0;
    return slot;
}

void NoteEngine::Impl::clearMonoDecisions() noexcept {
    std::fill(std::begin(monoStates), std::end(monoStates), MonoNoteState{});
    smoother.active = false;
    lockLossBlocks = 0;
    attackWindowBlocks = strikeWindowBlocks = 0;
    fastOnsetNote = -1;
    fastOnsetArmed = true;
    detected.count = 0;
}

std::int32_t NoteEngine::Impl::takeMonoNoteId() noexcept {
    const std::int32_t id = nextMonoNoteId;
    nextMonoNoteId = nextMonoNoteId >= kLastMonoNoteId ? 1 : nextMonoNoteId + 1;
    return id;
}

void NoteEngine::Impl::startMonoNote(std::int32_t k, std::uint64_t stamp, float level, bool keepLevels) noexcept {
    MonoNoteState& s = monoStates[k];
    s.reattack = s.active || s.ended;
    s.startLatency = stamp - s.runStart;
    s.releasing = false;
    s.active = true;
    s.noteId = takeMonoNoteId();
    if (!keepLevels) {
        s.peakLevel = std::max(level, s.peakLevel);
        s.lastLevel = s.dipLevel = level;
        s.blocksSinceAttack = s.reattackCountdown = 0;
        s.dipSeen = false;
        s.steepestFall = 1.0f;
    }
    s.retriggered = false;
    s.ringing = false;
    fastOnsetArmed = false;
}

bool NoteEngine::Impl::checkFastOnset(const EngineSettings& settings) noexcept {
    const std::int32_t previous = fastOnsetNote;
    fastOnsetNote = -1;
    const float threshold = clampedThreshold(settings.inputThreshold);
    if (!fastOnsetArmed || detected.count != 0 || settings.inputProfile != kGeneralProfile ||
        minimumDurationBlocks(settings, decimatedRate) > 2 || !(envelope > threshold)) {
        return false;
    }
    const float frequency = pitchDetector->frequency;
    if (!(frequency > 0.0f) || !(pitchDetector->periodicity() >= kOnsetPeriodicity) ||
        !(periodicityAt(frequency) >= kOnsetConfidence)) {
        return false;
    }
    const auto note = static_cast<std::int32_t>(std::lround(midiPitchOf(frequency)));
    if (note < kLowestNote || note > kHighestNote) {
        return false;
    }
    fastOnsetNote = note;
    const std::int32_t k = note - kLowestNote;
    if (previous != note || monoStates[k].strongBlocks != 1 || monoStates[k].active) {
        return false;
    }
    monoStates[k].runStart = blockClock - 1;
    startMonoNote(k, blockClock + 1, levelObservations[k], false);
    monoStates[k].blocksSinceAttack = -1;
    detected.slots[0] = makeNoteSlot(k, threshold);
    detected.count = 1;
    detected.level = envelope;
    return true;
}

void NoteEngine::Impl::analyseBlock(const EngineSettings& settings) noexcept {
    blockClock += 2;
    std::fill(std::begin(periodicityObservations), std::end(periodicityObservations), 0.0f);
    std::fill(std::begin(levelObservations), std::end(levelObservations), 0.0f);

    // Level and the plucked attack window.
    const bool plucked = settings.inputProfile == kPluckedProfile;
    const std::int32_t attackWindow = blocksFor(0.06f, decimatedRate);
    const float rms = std::sqrt(energy * kBlockEnergyScale);
    energy = 0.0f;
    if (attackWindowBlocks > 0) {
        --attackWindowBlocks;
    }
    if (strikeWindowBlocks > 0) {
        --strikeWindowBlocks;
    }
    if (plucked && rms > 0.01f && rms > 1.5f * previousBlockLevel) {
        attackWindowBlocks = attackWindow;
    }
    // A struck or plucked attack on any profile; a sung or bowed onset swells more slowly.
    if (rms > 0.01f && rms > kStrikeRise * previousBlockLevel) {
        strikeWindowBlocks = attackWindow;
    }
    previousBlockLevel = rms;

    const float threshold = clampedThreshold(settings.inputThreshold);
    if (threshold >= envelope && detected.count == 0) {
        fastOnsetArmed = true;
    }

    // At most one pitch is observed per block.
    bool strongOnset = false;
    lockLossBlocks = [&] {
        if (!(envelope > threshold) || !(pitchDetector->frequency > 0.0f)) {
            return 0;
        }
        // Before a plucked note sounds, the detector's pulses can find no clear period in its
        // decaying attack while the ring repeats one; a low note's start then lagged a higher
        // one's by a tenth of a second. The window's period, or the lock where the window found
        // none, then counts as periodic as the ring repeats it.
        const float rawPeriod = pitchDetector->period();
        float periodicity = pitchDetector->periodicity();
        if (plucked && detected.count == 0) {
            periodicity = std::max(
                periodicity, periodicityAt(rawPeriod > 0.0f ? decimatedRate / rawPeriod : pitchDetector->frequency));
        }
        float confidence = 0.0f;
        const float frequency = anchoredFrequency(periodicity, confidence);
        strongOnset = periodicity >= kOnsetPeriodicity && confidence >= kOnsetConfidence;
        if (periodicity > kObservedPeriodicity && confidence > kObservedConfidence) {
            if (detected.count == 0) {
                smoother.active = false;
            }
            const std::int32_t note = smoother.update(midiPitchOf(frequency), settings.stability,
                                                      static_cast<float>(kBlockSamples) / decimatedRate);
            if (note >= kLowestNote && note <= kHighestNote) {
                const std::int32_t k = note - kLowestNote;
                periodicityObservations[k] = periodicity;
                pitchObservations[k] = smoother.pitch;
                levelObservations[k] = rms;
            }
            return 0;
        }
        const bool heldFrequencyLost = periodicity >= kLockLossPeriodicity && confidence <= kObservedConfidence &&
                                       rawPeriod > 0.0f &&
                                       periodicityAt(decimatedRate / rawPeriod) > kObservedConfidence;
        if (!heldFrequencyLost) {
            return 0;
        }
        if (lockLossBlocks + 1 < kLockLossLimit) {
            return lockLossBlocks + 1;
        }
        pitchDetector->frequency = 0.0f; // it locks afresh on its next periodic window
        smoother.active = false;
        return 0;
    }();

    const StabilityParameters stability = stabilityParameters(settings.stability);
    const std::int32_t minStart = plucked && attackWindowBlocks > 0 && strongOnset ? 1 : 2;
    const BlockRules rules{
        attackWindow,
        blocksFor(plucked ? 0.08f : 0.1f, decimatedRate),
        blocksForMs(settings.holdMs, 250, decimatedRate) + kReleaseExtraBlocks,
        std::max(minStart, minimumDurationBlocks(settings, decimatedRate)),
        stability.timeConstantSeconds != 0.0f ? 1.0f : 0.45f,
        stability.extraHysteresis,
        plucked ? 1.12f : 1.18f,
        std::pow(10.0f, -kTailFadeDbPerSecond / 20.0f * static_cast<float>(kBlockSamples) / decimatedRate),
        settings.minimumDurationEnabled,
        settings.retrigger,
    };
    const auto release = static_cast<std::uint64_t>(rules.release);

    for (std::int32_t k = 0; k < kNoteCount; ++k) {
        MonoNoteState& s = monoStates[k];
        const float o = periodicityObservations[k];
        s.ended = s.reattack = s.retriggered = false;
        s.confidence = kConfidenceKeep * s.confidence + (1.0f - kConfidenceKeep) * o;
        followTail(s, o >= kWeakObservation, rms, rules.tailFade);

        if (o >= kWeakObservation) {
            s.weakBlocks = 0;
            if (s.strongBlocks == 0 && !s.active) {
                s.exactPitch = pitchObservations[k];
            } else {
                s.exactPitch += (pitchObservations[k] - s.exactPitch) * rules.pitchWeight;
            }
        } else {
            s.weakBlocks = std::min(s.weakBlocks + 1, kMaxRunBlocks);
        }

        if (o >= kStrongObservation) {
            s.strongBlocks = std::min(s.strongBlocks + 1, kMaxRunBlocks);
            if (s.strongBlocks == 1) {
                s.runStart = blockClock;
                if (!s.active) {
                    s.lastLevel = s.peakLevel = rms;
                    s.blocksSinceAttack = s.reattackCountdown = 0;
                    s.dipSeen = false;
                    s.steepestFall = 1.0f;
                }
            }
        } else {
            s.strongBlocks = 0;
        }

        if ((!s.active || s.releasing) && s.strongBlocks > 0) {
            s.peakLevel = s.strongBlocks == 1 ? rms : std::max(rms, s.peakLevel);
        }
        if (!rules.retrigger) {
            s.lastLevel = s.peakLevel = rms;
            s.reattackCountdown = 0;
            s.dipSeen = false;
        }

        // Release.
        if (s.active && !s.releasing && s.weakBlocks >= rules.release) {
            s.releasing = true;
            s.releaseOnReattack = false;
            s.releaseStamp = blockClock - static_cast<std::uint64_t>(2 * s.weakBlocks - 2); // first weak block
        }
        if (s.releasing) {
            bool ends = false;
            if (!s.releaseOnReattack) {
                if (o >= kWeakObservation && blockClock - s.releaseStamp < 2 * release) {
                    s.releasing = false; // the note carries on
                } else {
                    ends = blockClock >= s.releaseStamp + std::max(2 * release - 2, s.startLatency);
                }
            } else {
                ends = blockClock >= s.releaseStamp + s.startLatency;
            }
            if (ends) {
                s.ringing = !s.releaseOnReattack; // a re-attack is the next note, no tail
                s.releasing = false;
                s.active = false;
                s.ended = true;
            }
        }

        // Re-attack on the same pitch: a dip in level followed by a rise.
        if (rules.retrigger && ((s.active && !s.releasing) || (rules.minimumDuration && s.strongBlocks > 0))) {
            s.blocksSinceAttack = std::min(s.blocksSinceAttack + 1, rules.settle);
            if (s.reattackCountdown > 0) {
                --s.reattackCountdown;
            }
            if (rms > 0.0f) {
                if (rms >= s.peakLevel) {
                    s.steepestFall = 1.0f;
                } else if (s.lastLevel > rms) {
                    s.steepestFall = std::max(s.steepestFall, s.lastLevel / rms);
                }
                s.peakLevel = std::max(rms, s.peakLevel);
                if (!s.dipSeen && 0.75f * s.peakLevel > rms) {
                    s.dipLevel = rms;
                    s.dipSeen = true;
                }
                if (s.dipSeen) {
                    s.dipLevel = std::min(rms, s.dipLevel);
                    // A vibrato's or tremolo's swell rises about as fast as its dip fell; an attack
                    // rises far faster than the note's own level fell.
                    if (s.blocksSinceAttack >= rules.settle && rms > kAttackRise * s.dipLevel &&
                        rms > rules.reattackRise * s.lastLevel &&
                        rms > kAttackSteepness * s.steepestFall * s.lastLevel) {
                        s.peakLevel = rms;
                        s.reattackCountdown = rules.attackWindow;
                        s.dipSeen = false;
                        s.steepestFall = 1.0f;
                        s.heardSinceRise = 0;
                    }
                }
                s.lastLevel = rms;
            }
            if (s.reattackCountdown > 0) {
                s.heardSinceRise = o >= kStrongObservation ? s.heardSinceRise + 1 : 0;
            }
            // Without a minimum duration the pitch must be heard after the rise as long as a start
            // needs: at a legato change the new note's attack raises the level while a block or
            // two still hear the old one.
            if (s.reattackCountdown > 0 && o >= kStrongObservation &&
                (rules.minimumDuration || s.heardSinceRise >= rules.required)) {
                if (rules.minimumDuration) {
                    if (s.active && !s.releasing) {
                        s.releasing = true;
                        s.releaseOnReattack = true;
                        s.releaseStamp = blockClock;
                    }
                    s.strongBlocks = 1; // the note builds up its strong blocks again
                    s.runStart = blockClock;
                } else {
                    s.retriggered = true;
                    s.noteId = takeMonoNoteId();
                    s.startLatency = 0;
                }
                s.lastLevel = s.dipLevel = s.peakLevel = rms;
                s.blocksSinceAttack = 0;
                s.reattackCountdown = 0;
                s.dipSeen = false;
                s.steepestFall = 1.0f;
            }
        }
    }

    // Note starts; a start ends the weakest other sounding pitch unless that one holds out. A
    // pitch that ended or was replaced starts again only at a level well above what it can still
    // give, the lowest level since it was last heard or its fading tail: the ringing of an earlier
    // note in a room, or the release of the one just left, is no note.
    for (std::int32_t k = 0; k < kNoteCount; ++k) {
        const MonoNoteState& s = monoStates[k];
        if ((s.active && !s.releasing) || s.strongBlocks < rules.required) {
            continue;
        }
        if (s.ringing && !(rms > kAttackRise * std::min(s.unheardLow, s.tailLevel))) {
            continue;
        }
        std::int32_t weakest = -1;
        for (std::int32_t j = 0; j < kNoteCount; ++j) {
            if (j != k && monoStates[j].active &&
                (weakest < 0 || monoStates[j].confidence < monoStates[weakest].confidence)) {
                weakest = j;
            }
        }
        if (weakest >= 0) {
            if ((rules.extraHysteresis + 1.0f) * periodicityObservations[weakest] >= periodicityObservations[k]) {
                continue;
            }
            MonoNoteState& replaced = monoStates[weakest];
            replaced.active = false;
            replaced.strongBlocks = 0;
            replaced.releasing = false;
            replaced.ringing = true;
            replaced.unheardLow = std::min(replaced.unheardLow, rms);
        }
        startMonoNote(k, blockClock, levelObservations[k], rules.minimumDuration);
    }

    detected.level = envelope;
    detected.count = 0;
    for (std::int32_t k = 0; k < kNoteCount && detected.count < kMaxNotes; ++k) {
        if (monoStates[k].active) {
            detected.append(makeNoteSlot(k, threshold));
        }
    }
}

} // namespace qvl
