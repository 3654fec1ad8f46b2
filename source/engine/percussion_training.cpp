// Training pads from twelve takes, forgetting them, and playing their previews.

#include "engine/percussion_detector.h"

#include <algorithm>
#include <cstring>

namespace qvl {

namespace {

// Pad 0 is never trained or previewed, although forgetPad still accepts it.
bool isLearnablePad(std::int32_t pad) noexcept { return pad >= 1 && pad < static_cast<std::int32_t>(kPercussionPads); }

} // namespace

void PercussionDetector::startRecording(std::int32_t pad) noexcept {
    if (!isLearnablePad(pad))
        return;
    // Starting a training stops any preview and clears the take count, the timers and any earlier
    // completion.
    previewPosition = 0.0;
    previewPad = -1;
    examplesRecorded = 0;
    refractorySamples = 0;
    quietSamples = 0;
    completedPad = -1;
    recordingPad = pad;
    // A value of -1 lies below every peak, so the first take always becomes the best take.
    bestTakePeak = -1.0f;
    captureIndex = -1;
    // Arms at once only when the input is already this quiet. Otherwise the next onset waits until
    // the detector re-arms.
    armed = fastEnvelope < kPercussionStartQuietLevel;
}

void PercussionDetector::cancelRecording() noexcept {
    recordingPad = -1;
    examplesRecorded = 0;
    quietSamples = 0;
    completedPad = -1;
    captureIndex = -1;
    // Unlike startRecording, this leaves the detector disarmed whatever the input level.
    armed = false;
}

void PercussionDetector::forgetPad(std::int32_t pad) noexcept {
    if (pad < 0 || pad >= static_cast<std::int32_t>(kPercussionPads))
        return;
    kit.learnedMask = static_cast<std::uint16_t>(kit.learnedMask & ~(1u << pad));
    // One pad's 12 by 24 examples are contiguous, so a single fill over 288 values clears them
    // all.
    std::fill(&kit.features[pad][0][0], &kit.features[pad][0][0] + kPercussionExamples * kPercussionFeatures, 0.0f);
    std::fill(std::begin(kit.previews[pad]), std::end(kit.previews[pad]), 0.0f);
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

void PercussionDetector::takeTrainingExample(const PercussionFeatures& features) noexcept {
    // examplesRecorded is below 12 here, because reaching 12 ends the training.
    std::copy(features.begin(), features.end(), trainingFeatures[examplesRecorded]);
    // Among the takes, the capture with the highest peak becomes the pad's preview.
    if (capturePeak > bestTakePeak) {
        std::memcpy(bestTake, captureBuffer, sizeof bestTake);
        bestTakePeak = capturePeak;
    }
    ++examplesRecorded;
    if (examplesRecorded < static_cast<std::int32_t>(kPercussionExamples))
        return;
    // Only the twelfth take writes to the kit. Until then the pad's previous examples, preview and
    // learned bit stay in place.
    std::memcpy(kit.features[recordingPad], trainingFeatures, sizeof trainingFeatures);
    std::memcpy(kit.previews[recordingPad], bestTake, sizeof bestTake);
    kit.learnedMask = static_cast<std::uint16_t>(kit.learnedMask | (1u << recordingPad));
    completedPad = recordingPad;
    recordingPad = -1;
}

void PercussionDetector::startPreview(std::int32_t pad) noexcept {
    const bool learned = isLearnablePad(pad) && (kit.learnedMask & (1u << pad)) != 0;
    // An unlearned pad, or any running training, gives -1 and so stops a preview.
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
    // At the last preview sample, interpolation runs toward 0.
    const float next = index + 1 < kPercussionPreviewSamples ? preview[index + 1] : 0.0f;
    const float value = (1.0f - frac) * preview[index] + frac * next;
    // The step is 16000 / sampleRate. At 48 kHz each output sample advances 1/3, so a full preview
    // lasts 6144 output samples.
    previewPosition = position + kPercussionCaptureRate / sampleRate;
    const double gain =
        std::min((static_cast<double>(kPercussionPreviewSamples) - position) / kPercussionPreviewFade, 1.0);
    // The sample at the final position is still returned. Only the next call returns 0.
    if (previewPosition >= static_cast<double>(kPercussionPreviewSamples))
        previewPad = -1;
    return value * static_cast<float>(gain);
}

} // namespace qvl
