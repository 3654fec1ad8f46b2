#pragma once

#include "tests/host/host_object.h"

#include "sdk/vst3/parameters.h"

#include <deque>
#include <vector>

namespace qvl::test_host {

// The points of one parameter within one block.
class ParamValueQueue final : public OwnedObject<Steinberg::Vst::IParamValueQueue> {
public:
    struct Point {
        Steinberg::int32 sampleOffset;
        Steinberg::Vst::ParamValue value;
    };

    explicit ParamValueQueue(Steinberg::Vst::ParamID id) : id_(id) {}

    Steinberg::Vst::ParamID getParameterId() override { return id_; }
    Steinberg::Vst::ParamID id() const noexcept { return id_; }
    Steinberg::int32 getPointCount() override { return static_cast<Steinberg::int32>(points_.size()); }
    Steinberg::tresult getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                Steinberg::Vst::ParamValue& value) override;
    // Refuses (kResultFalse) a point before the last one, as the points must be in order.
    Steinberg::tresult addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                Steinberg::int32& index) override;

    const std::vector<Point>& points() const noexcept { return points_; }

private:
    Steinberg::Vst::ParamID id_;
    std::vector<Point> points_;
};

// The parameter changes of one block, one queue per parameter id: filled by the test for
// inputParameterChanges, or by the plug-in through addParameterData for the output.
class ParameterChanges final : public OwnedObject<Steinberg::Vst::IParameterChanges> {
public:
    ParameterChanges() = default;

    Steinberg::int32 getParameterCount() override;
    Steinberg::Vst::IParamValueQueue* getParameterData(Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* addParameterData(const Steinberg::Vst::ParamID& id,
                                                       Steinberg::int32& index) override;

    // Test side: appends a point to id's queue (created on first use).
    ParameterChanges& add(Steinberg::Vst::ParamID id, Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value);
    // The queue of id, or null.
    const ParamValueQueue* find(Steinberg::Vst::ParamID id) const noexcept;
    // The last point's value of id's queue, if any.
    bool lastValue(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue& value) const noexcept;
    void clear() noexcept { queues_.clear(); }
    // References the plug-in kept on this list or any of its queues.
    int borrowedReferencesOfAll() const noexcept;

private:
    std::deque<ParamValueQueue> queues_; // stable addresses for the borrowed pointers
};

} // namespace qvl::test_host
