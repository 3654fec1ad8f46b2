#pragma once

#include "sdk/vst3/helpers/fobject.h"

namespace qvl::plugin {

// Class ids of the audio processor and its edit controller. Hosts store them in
// projects: never change them.
inline constexpr Steinberg::FUID kProcessorUID(0x5D77C0B1, 0xE116457B, 0xA6B89429, 0x31F13E71);
inline constexpr Steinberg::FUID kControllerUID(0x099F1D52, 0x70D24C6D, 0xB43A2BC7, 0x9801D032);

} // namespace qvl::plugin
