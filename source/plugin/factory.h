#pragma once

#include "sdk/vst3/factory.h"

namespace qvl::plugin {

// The module's class factory, built on the first call and shared while the host
// holds it; every call hands the caller one reference. [host main thread]
Steinberg::IPluginFactory* getPluginFactory();

} // namespace qvl::plugin
