/*
 * Turns the processor's per-block detector readings into output parameter points for the
 * controller. writeDisplayParameters takes a DisplaySources snapshot and writes each value through
 * addOutputParameter as one point at a single sample offset, clamped to 0..1. Pad numbers, example
 * counts and note counts are divided by 12, and pitches are divided by 127. strongestNote picks
 * the most confident note for the single-value readouts, next to the per-voice values.
 */
#include "plugin/display_parameters.h"

#include <algorithm>

#include "plugin/param_ids.h"

namespace qvl::plugin {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr double kMidiTop = 127.0;
constexpr double kTwelfths = 12.0; // pads, takes and note counts are shown in twelfths

// The per-voice loop reads slots[v] for every voice, so the voice count must equal the slot
// capacity.
static_assert(static_cast<std::size_t>(kVoiceCount) == kMaxNotes);

void addOutputParameter(IParameterChanges& changes, int32 sampleOffset, ParamID id, double value) noexcept {
    int32 index = 0;
    IParamValueQueue* queue = changes.addParameterData(id, index);
    // A null queue means the host gave none for this id, and the value is dropped. Negative values
    // and NaN both fail value > 0.0 and are written as 0.
    if (queue != nullptr)
        queue->addPoint(sampleOffset, value > 0.0 ? std::min(value, 1.0) : 0.0, index); // NaN as 0
}

// The first of the most confident notes; confidence, pitch and exact pitch 0 when no note
// is more confident than 0.
NoteSlot strongestNote(const NoteList& notes) noexcept {
    NoteSlot strongest;
    strongest.pitch = 0;
    strongest.exactPitch = 0.0f;
    strongest.confidence = 0.0f;
    // The scan stops at kMaxNotes even if count is larger. Because the comparison is strict, the
    // earliest of several equal confidences wins.
    for (std::uint64_t i = 0; i < notes.count && i < kMaxNotes; ++i)
        if (notes.slots[i].confidence > strongest.confidence)
            strongest = notes.slots[i];
    return strongest;
}

} // namespace

void writeDisplayParameters(IParameterChanges& changes, int32 sampleOffset, const DisplaySources& s) noexcept {
    const auto add = [&](ParamID id, double value) { addOutputParameter(changes, sampleOffset, id, value); };
    const auto addValue = [&](ParamId id, double value) { add(toParamID(id), value); };
    addValue(ParamId::inputEnvelope, s.envelope);
    addValue(ParamId::polyphonicStandby, s.polyphonicStandby ? 1.0 : 0.0);
    if (s.percussionOn)
        addValue(ParamId::polyphony, 0.0);
    addValue(ParamId::learnedPercussionSounds, normalizedFromLearnedMask(s.learnedMask));
    // No recording pad (-1) gives 0; pad 2 gives 3/12 = 0.25.
    addValue(ParamId::recordingPercussionSound, (s.recordingPad + 1) / kTwelfths);
    addValue(ParamId::recordedPercussionExamples, s.examplesRecorded / kTwelfths);
    // The recorder is waiting for quiet when a pad is being recorded, no capture has started and
    // it is not yet armed.
    const bool waitingForQuiet = s.recordingPad >= 0 && s.captureIndex < 0 && !s.armed;
    addValue(ParamId::percussionWaitingForQuiet, waitingForQuiet ? 1.0 : 0.0);
    // Pad 0 shows as 1/12, so 0 can mean no detection. The value drops to 0 once the hold count
    // runs out.
    addValue(ParamId::detectedPercussionSound, s.detectedPadHoldSamples >= 1 ? (s.detectedPad + 1) / kTwelfths : 0.0);
    for (int pad = 1; pad < kPercussionPadCount; ++pad) {
        // A pad shows as enabled only when it is both learned in the current kit and enabled.
        const bool shown = (s.learnedMask >> pad & 1) != 0 && (s.enableMask >> pad & 1) != 0;
        add(percussionEnableID(pad), shown ? 1.0 : 0.0);
    }
    for (int v = 0; v < kVoiceCount; ++v) {
        // Slots past count are written as 0, so a voice that stopped shows nothing instead of its
        // old note.
        const bool sounding = static_cast<std::uint64_t>(v) < s.notes.count;
        const NoteSlot& note = s.notes.slots[v];
        // Example: exact pitch 60 gives 60/127 ≈ 0.472.
        add(toParamID(ParamId::detectedPitchFirst, v), sounding ? note.exactPitch / kMidiTop : 0.0);
        add(toParamID(ParamId::outputNoteFirst, v), sounding ? note.pitch / kMidiTop : 0.0);
        add(toParamID(ParamId::confidenceFirst, v), sounding ? note.confidence : 0.0);
    }
    const NoteSlot strongest = strongestNote(s.notes);
    addValue(ParamId::detectedPitch, strongest.exactPitch / kMidiTop);
    addValue(ParamId::outputNote, strongest.pitch / kMidiTop);
    addValue(ParamId::detectionConfidence, strongest.confidence);
    // Three notes give 0.25; more than 12 clamp to 1.
    addValue(ParamId::detectedNoteCount, static_cast<double>(s.notes.count) / kTwelfths);
}

} // namespace qvl::plugin
