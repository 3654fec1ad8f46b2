#include "plugin/processor.h"

#include <algorithm>

#include "plugin/param_ids.h"

namespace qvl::plugin {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr double kLearnedMaskScale = 4095.0;
constexpr double kPadScale = 12.0;

// One point at the block's last sample; skipped when the host gives no queue.
void addOutputParameter(ProcessData& data, ParamID id, double value) noexcept {
    int32 index = 0;
    IParamValueQueue* queue = data.outputParameterChanges->addParameterData(id, index);
    if (queue != nullptr)
        queue->addPoint(data.numSamples - 1, std::clamp(value, 0.0, 1.0), index);
}

} // namespace

// The percussion status: learned pads, the training's progress, the detected pad and the
// pad enables. The pitched display values do not reach the controller yet.
void Processor::writeOutputParameters(ProcessData& data) noexcept {
    if (data.outputParameterChanges == nullptr || data.numSamples <= 0)
        return;
    const PercussionDetector& detector = percussionDetector;
    const std::uint16_t learnedMask = detector.kit.learnedMask;
    const bool waitingForQuiet = detector.recordingPad >= 0 && detector.captureIndex < 0 && !detector.armed;
    addOutputParameter(data, toParamID(ParamId::learnedPercussionSounds), learnedMask / kLearnedMaskScale);
    addOutputParameter(data, toParamID(ParamId::recordingPercussionSound), (detector.recordingPad + 1) / kPadScale);
    addOutputParameter(data, toParamID(ParamId::recordedPercussionExamples), detector.examplesRecorded / kPadScale);
    addOutputParameter(data, toParamID(ParamId::percussionWaitingForQuiet), waitingForQuiet ? 1.0 : 0.0);
    addOutputParameter(data, toParamID(ParamId::detectedPercussionSound),
                       detectedPadHoldSamples >= 1 ? (detectedPad + 1) / kPadScale : 0.0);
    const std::int32_t enableMask = percussionEnableMask.load(std::memory_order_relaxed);
    for (int pad = 1; pad < kPercussionPadCount; ++pad) {
        const bool enabled = (learnedMask & (1u << pad)) != 0 && (enableMask & (1 << pad)) != 0;
        addOutputParameter(data, percussionEnableID(pad), enabled ? 1.0 : 0.0);
    }
}

} // namespace qvl::plugin
