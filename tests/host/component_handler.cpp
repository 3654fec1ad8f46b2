/*
 * Records every IComponentHandler and IComponentHandler2 call the controller makes, in the order
 * it makes them, as Call entries that a test reads back through calls or callsOf. Every call
 * answers kResultOk. Only the three edit calls go through recordEdit, which also runs the test's
 * onEdit reaction after recording.
 */
#include "tests/host/component_handler.h"

namespace qvl::test_host {

using namespace Steinberg;
using namespace Steinberg::Vst;

Ref<ComponentHandler> ComponentHandler::create() { return Ref<ComponentHandler>::adopt(new ComponentHandler); }

tresult ComponentHandler::recordEdit(const Call& call) {
    // Recording comes first, so any edit that the reaction itself makes lands after this one in
    // calls_.
    calls_.push_back(call);
    if (onEdit_) {
        // A copy: the reaction may replace itself.
        const std::function<void(const Call&)> reaction = onEdit_;
        reaction(call);
    }
    return kResultOk;
}

tresult ComponentHandler::beginEdit(ParamID id) { return recordEdit({Kind::beginEdit, id}); }

tresult ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized) {
    return recordEdit({Kind::performEdit, id, valueNormalized});
}

tresult ComponentHandler::endEdit(ParamID id) { return recordEdit({Kind::endEdit, id}); }

tresult ComponentHandler::restartComponent(int32 flags) {
    calls_.push_back({Kind::restartComponent, 0, 0.0, flags});
    return kResultOk;
}

tresult ComponentHandler::setDirty(TBool state) {
    // TBool is folded to 0 or 1, so any nonzero state reads back as 1.
    calls_.push_back({Kind::setDirty, 0, 0.0, state != 0 ? 1 : 0});
    return kResultOk;
}

tresult ComponentHandler::requestOpenEditor(FIDString name) {
    // A null name is kept as an empty string.
    calls_.push_back({Kind::requestOpenEditor, 0, 0.0, 0, name != nullptr ? name : ""});
    return kResultOk;
}

tresult ComponentHandler::startGroupEdit() {
    calls_.push_back({Kind::startGroupEdit});
    return kResultOk;
}

tresult ComponentHandler::finishGroupEdit() {
    calls_.push_back({Kind::finishGroupEdit});
    return kResultOk;
}

// Returns copies in the order they were recorded, or an empty vector when no call of that kind was
// made.
std::vector<ComponentHandler::Call> ComponentHandler::callsOf(Kind kind) const {
    std::vector<Call> found;
    for (const Call& call : calls_) {
        if (call.kind == kind) {
            found.push_back(call);
        }
    }
    return found;
}

} // namespace qvl::test_host
