#pragma once

#include <cstdint>

namespace qvl::midi {

/** State of the MIDI device output, as shown to the user. */
enum class MidiDeviceStatus : std::int64_t { off = 0, running = 1, inUse = 2, unsupported = 3, failed = 4 };

} // namespace qvl::midi
