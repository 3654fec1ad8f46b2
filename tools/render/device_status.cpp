/*
 * Turns the processor's numeric MIDI device status into a line for the user, and
 * DeviceStatusReporter prints that line to standard error only when the status differs from the
 * last one it printed.
 */
#include "tools/render/device_status.h"

#include <cstdio>

namespace qvl::render {

std::string deviceStatusLine(std::int64_t status) {
    switch (status) {
        case 0: return "MIDI device output: off";
        case 1: return "MIDI device output: running, the notes play on JACK port \"QUORVEL:Detected notes\"";
        case 2: return "MIDI device output: in use by another process, no other application receives the notes";
        case 3:
            return "MIDI device output: not supported here (no JACK server runs), no other application receives the "
                   "notes";
        case 4:
            return "MIDI device output: failed (its JACK server went away), no other application receives the notes";
        default: return "MIDI device output: unknown status " + std::to_string(status);
    }
}

// shown starts at -1, so the first status of 0 or more is printed and repeats of the same one are
// not.
void DeviceStatusReporter::show(std::int64_t status) {
    if (status == shown)
        return;
    shown = status;
    std::fprintf(stderr, "quorvel-render: %s\n", deviceStatusLine(status).c_str());
}

} // namespace qvl::render
