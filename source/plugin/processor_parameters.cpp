/*
 * Turns normalised host parameter values into the processor's settings and reads them back as
 * EngineSettings, which process rebuilds every sample. applyDueParameters passes each change the
 * cursors hold for a sample to applyParameter. applyParameter clamps the value to [0, 1], treats
 * 0.5 and above as on, and rounds stepped values to their step. Some settings constrain each
 * other: Percussion turns polyphony off, polyphony cannot turn on while Percussion is on and it
 * turns chords off, and the two ends of the input range are kept in order.
 */
#include "plugin/processor.h"

#include <algorithm>
#include <cmath>

#include "plugin/parameter_cursor.h"
#include "plugin/threshold.h"

namespace qvl::plugin {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Each setting is an independent value that publishes nothing else, so the settings are
// stored and loaded relaxed; the read-modify-writes stay atomic against setState.
constexpr auto kRelaxed = std::memory_order_relaxed;

// Rounds half away from zero, as the parameter steps expect (lround(2.5) is 3).
std::int32_t roundStep(double x) noexcept { return static_cast<std::int32_t>(std::lround(x)); }

// Sets or clears one bit with a single atomic operation, so concurrent changes to other bits are
// kept.
void setBit(std::atomic<std::int32_t>& mask, int bit, bool on) noexcept {
    const std::int32_t value = std::int32_t{1} << bit;
    if (on)
        mask.fetch_or(value, kRelaxed);
    else
        mask.fetch_and(~value, kRelaxed);
}

} // namespace

void Processor::applyParameter(ParamID id, ParamValue value) noexcept {
    if (!std::isfinite(value))
        return;
    const double v = std::clamp(value, 0.0, 1.0);
    const bool on = v >= 0.5;

    // IDs 100 to 111 switch bits 0 to 11 of the scale mask.
    if (id >= 100 && id <= 111) {
        setBit(scaleMask, static_cast<int>(id - 100), on);
        return;
    }
    // IDs 121 to 131 switch bits 1 to 11 of the pad mask, so no parameter reaches bit 0.
    if (id >= 121 && id <= 131) {
        // The kit in use's pad: a kit loaded since is taken over before the block's changes.
        const auto pad = static_cast<std::uint16_t>(1u << (id - 120));
        percussionEnableMask =
            static_cast<std::uint16_t>(on ? percussionEnableMask | pad : percussionEnableMask & ~pad);
        return;
    }
    switch (id) {
        case 1: inputProfile.store(roundStep(v), kRelaxed); break;
        case 3:
            thresholdNormalized.store(v, kRelaxed);
            // The gain is derived once here, so makeEngineSettings can read it every sample
            // without converting.
            thresholdGain.store(thresholdToGain(v), kRelaxed);
            break;
        // Stepped values round to the nearest step: 0.5 times 3 is 1.5, which gives stability 2.
        case 4: stability.store(roundStep(v * 3.0), kRelaxed); break;
        // Example: v = 0.5 gives 5.5, which rounds to 6, plus 1 makes 7. The range is 1 to 12.
        case 6: maximumPolyphony.store(roundStep(v * 11.0) + 1, kRelaxed); break;
        case 7: highQualityPolyphony.store(on ? 1 : 0, kRelaxed); break;
        case 8: {
            // Raising the minimum above the maximum lifts the maximum with it; case 9 lowers the
            // minimum in the same way.
            const std::int32_t minimum = roundStep(v * 3.0);
            inputMinimum.store(minimum, kRelaxed);
            if (inputMaximum.load(kRelaxed) < minimum)
                inputMaximum.store(minimum, kRelaxed);
            break;
        }
        case 9: {
            const std::int32_t maximum = roundStep(v * 3.0);
            inputMaximum.store(maximum, kRelaxed);
            if (inputMinimum.load(kRelaxed) > maximum)
                inputMinimum.store(maximum, kRelaxed);
            break;
        }
        case 10: velocityEnabled.store(on, kRelaxed); break;
        case 11: retrigger.store(on, kRelaxed); break;
        case 12: minimumDurationMs.store(roundStep(v * 150.0), kRelaxed); break;
        case 13: holdMs.store(roundStep(v * 250.0), kRelaxed); break;
        // The five steps give shifts from -2 to 2.
        case 18: shiftOctave.store(roundStep(v * 4.0) - 2, kRelaxed); break;
        case 19: chordIndex.store(roundStep(v * 65.0), kRelaxed); break;
        // Chords can turn on only while polyphony is off.
        case 20: chordEnabled.store(on && !polyphony.load(kRelaxed), kRelaxed); break;
        case 21:
            // The exchange is acquire-release because process reads this value with acquire.
            percussion.exchange(on, std::memory_order_acq_rel);
            if (on)
                polyphony.store(false, kRelaxed);
            break;
        case 22: percussionSingleChannel.exchange(on, std::memory_order_acq_rel); break;
        case 23: {
            const bool polyphonyOn = on && !percussion.load(kRelaxed);
            polyphony.store(polyphonyOn, kRelaxed);
            if (polyphonyOn)
                chordEnabled.store(false, kRelaxed);
            break;
        }
        default: break;
    }
}

EngineSettings Processor::makeEngineSettings() const noexcept {
    EngineSettings settings;
    settings.polyphony = polyphony.load(kRelaxed);
    settings.inputProfile = static_cast<std::uint8_t>(inputProfile.load(kRelaxed));
    settings.maximumPolyphony = static_cast<std::uint8_t>(maximumPolyphony.load(kRelaxed));
    settings.scaleMask = static_cast<std::uint16_t>(scaleMask.load(kRelaxed));
    settings.inputThreshold = thresholdGain.load(kRelaxed);
    settings.stability = static_cast<std::uint8_t>(stability.load(kRelaxed));
    // Only the low byte of the value counts.
    settings.highQualityPolyphony = (highQualityPolyphony.load(kRelaxed) & 0xFF) != 0;
    // Example: a minimum of 0 gives note 40, and a minimum of 3 gives note 76.
    settings.lowestNote = inputMinimum.load(kRelaxed) * 12 + 40;
    const std::int32_t top = inputMaximum.load(kRelaxed) * 12;
    // A maximum of 3 gives 36 + 52 = 88. Any lower maximum ends one note below that offset, so a
    // maximum of 2 gives 75.
    settings.highestNote = top + 52 >= 88 ? top + 52 : top + 51;
    settings.velocityEnabled = velocityEnabled.load(kRelaxed);
    settings.retrigger = retrigger.load(kRelaxed);
    settings.minimumDurationMs = minimumDurationMs.load(kRelaxed);
    // A minimum duration of 0 ms turns the check off.
    settings.minimumDurationEnabled = settings.minimumDurationMs != 0;
    settings.chordIndex = chordIndex.load(kRelaxed);
    settings.chordEnabled = chordEnabled.load(kRelaxed);
    settings.shiftOctave = shiftOctave.load(kRelaxed);
    settings.holdMs = holdMs.load(kRelaxed);
    return settings;
}

void Processor::applyDueParameters(ParameterCursors& cursors, std::int32_t sample, std::int32_t numSamples) noexcept {
    // The lambda hands each change due at this sample to applyParameter.
    cursors.applyDue(sample, numSamples, [this](ParamID id, ParamValue value) { applyParameter(id, value); });
}

} // namespace qvl::plugin
