#pragma once

#include "sdk/vst3/helpers/parameters.h"

namespace qvl::plugin {

// Creates the plug-in's 88 parameters and adds them to parameters in their fixed
// order, all in the root unit.
void registerParameters(Steinberg::Vst::ParameterContainer& parameters);

} // namespace qvl::plugin
