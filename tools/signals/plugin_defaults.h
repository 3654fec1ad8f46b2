#pragma once

// The engine settings a new instance of the plug-in plays with: its parameters' defaults, which
// differ from EngineSettings{} in the Stability, Low. Tests and benchmarks that speak of a
// player's default settings use these.

#include "engine/engine_settings.h"

namespace qvl::signals {

inline EngineSettings pluginDefaultSettings(std::uint8_t inputProfile = 0) {
    EngineSettings settings{};
    settings.stability = 1;
    settings.inputProfile = inputProfile;
    return settings;
}

} // namespace qvl::signals
