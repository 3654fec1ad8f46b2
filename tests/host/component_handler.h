#pragma once

#include "tests/host/host_object.h"

#include "sdk/vst3/controller.h"

#include <functional>
#include <string>
#include <vector>

namespace qvl::test_host {

// The IComponentHandler (and IComponentHandler2) given to the controller. It records every
// call in order and answers kResultOk.
class ComponentHandler final
    : public SharedObject<Steinberg::Vst::IComponentHandler, Steinberg::Vst::IComponentHandler2> {
public:
    enum class Kind {
        beginEdit,
        performEdit,
        endEdit,
        restartComponent,
        setDirty,
        requestOpenEditor,
        startGroupEdit,
        finishGroupEdit
    };
    struct Call {
        Kind kind;
        Steinberg::Vst::ParamID id = 0;         // edits
        Steinberg::Vst::ParamValue value = 0.0; // performEdit
        Steinberg::int32 flags = 0;             // restartComponent; setDirty state as 0/1
        std::string name;                       // requestOpenEditor
    };

    static Ref<ComponentHandler> create();

    Steinberg::tresult beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::tresult endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult restartComponent(Steinberg::int32 flags) override;
    Steinberg::tresult setDirty(Steinberg::TBool state) override;
    Steinberg::tresult requestOpenEditor(Steinberg::FIDString name) override;
    Steinberg::tresult startGroupEdit() override;
    Steinberg::tresult finishGroupEdit() override;

    const std::vector<Call>& calls() const noexcept { return calls_; }
    std::vector<Call> callsOf(Kind kind) const;
    void clear() noexcept { calls_.clear(); }
    // Runs inside each beginEdit, performEdit and endEdit after it is recorded, as a host
    // that reacts at once does.
    void onEdit(std::function<void(const Call&)> reaction) { onEdit_ = std::move(reaction); }

private:
    ComponentHandler() = default;
    Steinberg::tresult recordEdit(const Call& call);

    std::vector<Call> calls_;
    std::function<void(const Call&)> onEdit_;
};

} // namespace qvl::test_host
