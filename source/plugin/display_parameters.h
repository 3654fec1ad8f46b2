#pragma once

#include <cstdint>

#include "engine/note_records.h"
#include "sdk/vst3/parameters.h"

namespace qvl::plugin {

/** What the processor shows the controller after a block, gathered from its detectors. */
struct DisplaySources {
    NoteList notes;                 // the sounding notes of the active path
    float envelope = 0.0f;          // that path's input envelope
    bool polyphonicStandby = false; // the polyphonic worker waits for sound
    bool percussionOn = false;      // the setting, which holds Polyphony at 0
    std::uint16_t learnedMask = 0;  // of the kit in use
    std::int32_t enableMask = 0;    // the pad enables as set
    std::int32_t recordingPad = -1;
    std::int32_t examplesRecorded = 0;
    std::int32_t captureIndex = -1;
    bool armed = true;
    std::int32_t detectedPad = -1;
    std::int32_t detectedPadHoldSamples = 0;
};

/** Writes the display values (and the pad enables and Polyphony that the processor forces)
    as one point each at sampleOffset, clamped to 0..1, in a fixed order; an id the host
    gives no queue for is skipped. [audio thread] no allocation. */
void writeDisplayParameters(Steinberg::Vst::IParameterChanges& changes, Steinberg::int32 sampleOffset,
                            const DisplaySources& sources) noexcept;

} // namespace qvl::plugin
