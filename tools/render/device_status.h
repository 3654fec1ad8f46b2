#pragma once

#include <cstdint>
#include <string>

namespace qvl::render {

/** The line that tells a user where the notes of the plug-in's MIDI device output go, for a
    "qvl.midi.status" value (0 off, 1 running, 2 in use, 3 unsupported, 4 failed). */
std::string deviceStatusLine(std::int64_t status);

/** Prints deviceStatusLine to standard error whenever the status it is shown changes. */
class DeviceStatusReporter {
public:
    void show(std::int64_t status);

private:
    std::int64_t shown = -1;
};

} // namespace qvl::render
