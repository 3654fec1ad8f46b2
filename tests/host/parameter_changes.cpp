/*
 * Implements the host's in-memory parameter-change lists. The test fills queues through add, and
 * the plug-in reads them through getParameterCount, getParameterData and getPoint. For output, the
 * plug-in creates queues with addParameterData and appends with addPoint. Queues live in a deque,
 * so pointers handed to the plug-in stay valid while more queues are added.
 */
#include "tests/host/parameter_changes.h"

namespace qvl::test_host {

using namespace Steinberg;
using namespace Steinberg::Vst;

tresult ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    if (index < 0 || index >= getPointCount()) {
        return kInvalidArgument;
    }
    sampleOffset = points_[static_cast<std::size_t>(index)].sampleOffset;
    value = points_[static_cast<std::size_t>(index)].value;
    return kResultOk;
}

tresult ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    // Offsets must not fall. An equal offset is accepted, so two points at offset 10 are both
    // kept, while 5 after 10 is refused and index is left untouched.
    if (!points_.empty() && sampleOffset < points_.back().sampleOffset) {
        return kResultFalse;
    }
    index = getPointCount();
    points_.push_back({sampleOffset, value});
    return kResultOk;
}

int32 ParameterChanges::getParameterCount() { return static_cast<int32>(queues_.size()); }

IParamValueQueue* ParameterChanges::getParameterData(int32 index) {
    if (index < 0 || index >= getParameterCount()) {
        return nullptr;
    }
    return &queues_[static_cast<std::size_t>(index)];
}

// There is one queue per id. A second request for the same id returns the existing queue and its
// index.
IParamValueQueue* ParameterChanges::addParameterData(const ParamID& id, int32& index) {
    for (std::size_t i = 0; i < queues_.size(); ++i) {
        if (queues_[i].getParameterId() == id) {
            index = static_cast<int32>(i);
            return &queues_[i];
        }
    }
    index = getParameterCount();
    return &queues_.emplace_back(id);
}

ParameterChanges& ParameterChanges::add(ParamID id, int32 sampleOffset, ParamValue value) {
    int32 index = 0;
    // Every queue is a ParamValueQueue from this list's own deque, so the downcast from the
    // interface pointer holds.
    auto* queue = static_cast<ParamValueQueue*>(addParameterData(id, index));
    int32 pointIndex = 0;
    queue->addPoint(sampleOffset, value, pointIndex);
    return *this;
}

const ParamValueQueue* ParameterChanges::find(ParamID id) const noexcept {
    for (const auto& queue : queues_) {
        if (queue.id() == id) {
            return &queue;
        }
    }
    return nullptr;
}

bool ParameterChanges::lastValue(ParamID id, ParamValue& value) const noexcept {
    const ParamValueQueue* queue = find(id);
    if (queue == nullptr || queue->points().empty()) {
        return false;
    }
    // Only the last point counts: with 0.1 at offset 0 and 0.9 at offset 10, this gives 0.9.
    value = queue->points().back().value;
    return true;
}

// Sums this list's own count and every queue's count, so a test can check after a block that the
// plug-in let go of all of them.
int ParameterChanges::borrowedReferencesOfAll() const noexcept {
    int count = borrowedReferences();
    for (const auto& queue : queues_) {
        count += queue.borrowedReferences();
    }
    return count;
}

} // namespace qvl::test_host
