// The module's exported entry points; everything else stays hidden.

#include "plugin/factory.h"
#include "plugin/module_resources.h"

extern "C" __attribute__((visibility("default"))) Steinberg::IPluginFactory* GetPluginFactory() {
    return qvl::plugin::getPluginFactory();
}

extern "C" __attribute__((visibility("default"))) bool ModuleEntry(void*) { return qvl::plugin::enterModule(); }

extern "C" __attribute__((visibility("default"))) bool ModuleExit() { return qvl::plugin::exitModule(); }
