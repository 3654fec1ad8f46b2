/*
 * Fills the display output parameters once per block, at its last sample offset, from the analyser
 * the block last ran. In Percussion mode that is the detector's sounding notes and their level;
 * otherwise it is the note engine's output notes, its detected level and polyphonic standby. The
 * kit's pad, recording, capture and preview state are added either way.
 */
#include "plugin/processor.h"

#include "plugin/display_parameters.h"

namespace qvl::plugin {

void Processor::writeOutputParameters(Steinberg::Vst::ProcessData& data) noexcept {
    // Without an output list or with an empty block nothing is written, since the offset
    // numSamples - 1 needs at least one sample.
    if (data.outputParameterChanges == nullptr || data.numSamples <= 0)
        return;
    DisplaySources sources;
    if (lastPercussion) {
        sources.notes = percussionDetector.soundingNotes();
        sources.envelope = sources.notes.level;
    } else {
        sources.notes = noteEngine.outputNotes();
        sources.envelope = noteEngine.detectedNotes().level;
        sources.polyphonicStandby = noteEngine.isPolyphonicStandby();
    }
    // The switch is read afresh here rather than taken from the mode the block last ran.
    sources.percussionOn = percussion.load(std::memory_order_acquire);
    sources.learnedMask = percussionDetector.kit.learnedMask;
    sources.enableMask = percussionEnableMask;
    sources.recordingPad = percussionDetector.recordingPad;
    sources.examplesRecorded = percussionDetector.examplesRecorded;
    sources.captureIndex = percussionDetector.captureIndex;
    sources.armed = percussionDetector.armed;
    sources.detectedPad = detectedPad;
    sources.detectedPadHoldSamples = detectedPadHoldSamples;
    writeDisplayParameters(*data.outputParameterChanges, data.numSamples - 1, sources);
}

} // namespace qvl::plugin
