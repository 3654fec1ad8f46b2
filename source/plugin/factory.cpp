/*
 * Builds the VST 3 plug-in factory for the host, registering the audio processor and its edit
 * controller under their class ids with many instances allowed. The factory is created once and
 * kept in gPluginFactory. Later calls return that same object with one more reference.
 */
#include "plugin/factory.h"

#include "plugin/controller.h"
#include "plugin/plugin_ids.h"
#include "plugin/processor.h"
#include "sdk/vst3/helpers/plugin_factory.h"

namespace qvl::plugin {
namespace {

constexpr const char* kVendor = "Vantrel";
constexpr const char* kVersion = "1.0.0";

// A function-local static, built on first call, so the pointer given to registerClass stays valid
// for the program's life.
const Steinberg::PClassInfo2& processorClassInfo() {
    static const Steinberg::PClassInfo2 info(
        kProcessorUID.toTUID(), Steinberg::PClassInfo::kManyInstances, Steinberg::Vst::kVstAudioEffectClass, "QUORVEL",
        0, Steinberg::Vst::PlugType::kFxAnalyzer, "", kVersion, Steinberg::Vst::kVstVersionString);
    return info;
}

const Steinberg::PClassInfo2& controllerClassInfo() {
    static const Steinberg::PClassInfo2 info(kControllerUID.toTUID(), Steinberg::PClassInfo::kManyInstances,
                                             Steinberg::Vst::kVstComponentControllerClass, "QUORVEL Controller", 0, "",
                                             "", kVersion, Steinberg::Vst::kVstVersionString);
    return info;
}

} // namespace

Steinberg::IPluginFactory* getPluginFactory() {
    // gPluginFactory is cleared when the host releases the factory's last reference.
    if (Steinberg::gPluginFactory != nullptr) {
        // Each caller gets its own reference to release.
        Steinberg::gPluginFactory->addRef();
        return Steinberg::gPluginFactory;
    }
    // No exception may reach the host: without memory it gets no factory.
    try {
        // owned adopts the new object's initial reference, so a throw from registerClass releases
        // the factory as the pointer leaves scope. take() then hands that reference to
        // gPluginFactory without adding another.
        Steinberg::IPtr<Steinberg::CPluginFactory> factory = Steinberg::owned(
            new Steinberg::CPluginFactory(Steinberg::PFactoryInfo(kVendor, "", "", Steinberg::PFactoryInfo::kUnicode)));
        factory->registerClass(&processorClassInfo(), Processor::createInstance);
        factory->registerClass(&controllerClassInfo(), Controller::createInstance);
        Steinberg::gPluginFactory = factory.take();
    } catch (...) {
        return nullptr;
    }
    return Steinberg::gPluginFactory;
}

} // namespace qvl::plugin
