#include "engine/percussion_detector.h"

#include <algorithm>

namespace qvl {

void PercussionDetector::prepare(double hostSampleRate) noexcept {
    sampleRate = hostSampleRate;
    reset();
}

void PercussionDetector::reset() noexcept {
    recordingPad = -1;
    completedPad = -1;
    previewPad = -1;
    captureIndex = -1;
    examplesRecorded = 0;
    armed = true;
    previewPosition = 0.0;
    fastEnvelope = 0.0f;
}

void PercussionDetector::process(float, float, std::uint16_t, bool, bool, std::int32_t, std::int32_t,
                                 NoteEventBatch& events) noexcept {
    events.count = 0;
}

void PercussionDetector::releaseAll(std::int32_t, NoteEventBatch&) noexcept {}

NoteList PercussionDetector::soundingNotes() const noexcept {
    NoteList notes;
    notes.level = fastEnvelope;
    return notes;
}

void PercussionDetector::startRecording(std::int32_t pad) noexcept {
    if (pad < 1 || pad > 11)
        return;
    previewPosition = 0.0;
    previewPad = -1;
    examplesRecorded = 0;
    completedPad = -1;
    recordingPad = pad;
    captureIndex = -1;
    armed = fastEnvelope < 0.0001f;
}

void PercussionDetector::cancelRecording() noexcept {
    recordingPad = -1;
    examplesRecorded = 0;
    completedPad = -1;
    captureIndex = -1;
    armed = false;
}

void PercussionDetector::forgetPad(std::int32_t pad) noexcept {
    if (pad < 0 || pad > 11)
        return;
    kit.learnedMask = static_cast<std::uint16_t>(kit.learnedMask & ~(1u << pad));
    std::fill(&kit.features[pad][0][0], &kit.features[pad][0][0] + kPercussionExamples * kPercussionFeatures,
              0.0f);
    std::fill(kit.previews[pad], kit.previews[pad] + kPercussionPreviewSamples, 0.0f);
    if (previewPad == pad) {
        previewPad = -1;
        previewPosition = 0.0;
    }
    if (recordingPad == pad) {
        recordingPad = -1;
        examplesRecorded = 0;
        captureIndex = -1;
    }
}

void PercussionDetector::startPreview(std::int32_t pad) noexcept {
    const bool learned = pad >= 1 && pad <= 11 && (kit.learnedMask & (1u << pad)) != 0;
    previewPad = learned && recordingPad < 0 ? pad : -1;
    previewPosition = 0.0;
}

float PercussionDetector::nextPreviewSample() noexcept {
    if (previewPad < 0)
        return 0.0f;
    const double position = previewPosition;
    const auto index = static_cast<std::size_t>(position);
    const float frac = static_cast<float>(position - static_cast<double>(index));
    const float* preview = kit.previews[previewPad];
    const float next = index + 1 < kPercussionPreviewSamples ? preview[index + 1] : 0.0f;
    const float value = (1.0f - frac) * preview[index] + frac * next;
    previewPosition = position + kPercussionCaptureRate / sampleRate;
    const double gain =
        std::min((static_cast<double>(kPercussionPreviewSamples) - position) / kPercussionPreviewFade, 1.0);
    if (previewPosition >= static_cast<double>(kPercussionPreviewSamples))
        previewPad = -1;
    return value * static_cast<float>(gain);
}

} // namespace qvl
