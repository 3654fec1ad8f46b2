/*
 * Provides the host's event list, parameter queues and parameter-change list, each held in a fixed
 * array of its own. Each object answers only for its own interface and ignores reference counts,
 * so it lives exactly as long as the test's variable. FixedParameterChanges owns 200 FixedQueue
 * objects and hands out pointers into them. realTimeBlock wires one FixedEventList and one
 * FixedParameterChanges into a ProcessData as its output lists.
 */
#pragma once

// Host lists with fixed storage, for tests that count the processor's own allocations:
// nothing here allocates while the processor fills them.

#include "sdk/vst3/events.h"
#include "sdk/vst3/parameters.h"
#include "sdk/vst3/processing.h"
#include "tests/host/host_object.h"

#include <array>
#include <cstddef>

namespace qvl::test {

using qvl::test_host::sameId;
using Steinberg::FUnknown;
using Steinberg::int32;
using Steinberg::kInvalidArgument;
using Steinberg::kNoInterface;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::tresult;
using Steinberg::TUID;
using Steinberg::uint32;
using Steinberg::Vst::Event;
using Steinberg::Vst::IEventList;
using Steinberg::Vst::IParameterChanges;
using Steinberg::Vst::IParamValueQueue;
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;

// Answers queries for FUnknown and its own interface only. addRef and release always return 1 and
// never delete, and the protected destructor keeps code from deleting through this base.
template <class Interface>
class Borrowed : public Interface {
public:
    tresult queryInterface(const TUID queried, void** obj) override {
        if (sameId(queried, FUnknown::iid) || sameId(queried, Interface::iid)) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }

protected:
    ~Borrowed() = default;
};

// Holds up to 4096 events; once full, addEvent returns kResultFalse and drops the event.
class FixedEventList final : public Borrowed<IEventList> {
public:
    int32 getEventCount() override { return count; }
    // Copies the event out; an index outside 0 to count−1 gives kInvalidArgument.
    tresult getEvent(int32 index, Event& e) override {
        if (index < 0 || index >= count)
            return kInvalidArgument;
        e = events[static_cast<std::size_t>(index)];
        return kResultOk;
    }
    tresult addEvent(Event& e) override {
        if (count >= static_cast<int32>(events.size()))
            return kResultFalse;
        events[static_cast<std::size_t>(count++)] = e;
        return kResultOk;
    }

    std::array<Event, 4096> events{};
    int32 count = 0;
};

// One parameter's points, at most 16; a 17th addPoint returns kResultFalse and leaves index unset.
class FixedQueue final : public Borrowed<IParamValueQueue> {
public:
    ParamID getParameterId() override { return id; }
    int32 getPointCount() override { return count; }
    tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) override {
        if (index < 0 || index >= count)
            return kInvalidArgument;
        sampleOffset = offsets[static_cast<std::size_t>(index)];
        value = values[static_cast<std::size_t>(index)];
        return kResultOk;
    }
    tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) override {
        if (count >= static_cast<int32>(offsets.size()))
            return kResultFalse;
        offsets[static_cast<std::size_t>(count)] = sampleOffset;
        values[static_cast<std::size_t>(count)] = value;
        index = count++;
        return kResultOk;
    }

    ParamID id = 0;
    std::array<int32, 16> offsets{};
    std::array<ParamValue, 16> values{};
    int32 count = 0;
};

class FixedParameterChanges final : public Borrowed<IParameterChanges> {
public:
    int32 getParameterCount() override { return count; }
    IParamValueQueue* getParameterData(int32 index) override {
        return index >= 0 && index < count ? &queues[static_cast<std::size_t>(index)] : nullptr;
    }
    // A parameter already present gets its own queue back, so points for one id collect in one
    // queue. A new id takes the next of 200 queues, and null comes back once all are used.
    IParamValueQueue* addParameterData(const ParamID& id, int32& index) override {
        for (int32 i = 0; i < count; ++i) {
            if (queues[static_cast<std::size_t>(i)].id == id) {
                index = i;
                return &queues[static_cast<std::size_t>(i)];
            }
        }
        if (count >= static_cast<int32>(queues.size()))
            return nullptr;
        queues[static_cast<std::size_t>(count)].id = id;
        index = count;
        return &queues[static_cast<std::size_t>(count++)];
    }

    // Test shorthand for one point. index serves as the out-parameter of both calls and is then
    // discarded; returning itself lets calls chain.
    FixedParameterChanges& add(ParamID id, int32 offset, ParamValue value) {
        int32 index = 0;
        addParameterData(id, index)->addPoint(offset, value, index);
        return *this;
    }

    std::array<FixedQueue, 200> queues{};
    int32 count = 0;
};

/** A real-time block of numSamples from one input bus to one output bus, into fixed lists. */
inline Steinberg::Vst::ProcessData realTimeBlock(int32 numSamples, Steinberg::Vst::AudioBusBuffers& input,
                                                 Steinberg::Vst::AudioBusBuffers& output, FixedEventList& events,
                                                 FixedParameterChanges& outputChanges) {
    // Sets only what a real-time block needs: 32-bit float samples, one bus each way, and the
    // fixed lists as output events and output parameter changes.
    Steinberg::Vst::ProcessData data;
    data.processMode = Steinberg::Vst::kRealtime;
    data.symbolicSampleSize = Steinberg::Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.inputs = &input;
    data.numOutputs = 1;
    data.outputs = &output;
    data.outputParameterChanges = &outputChanges;
    data.outputEvents = &events;
    return data;
}

} // namespace qvl::test
