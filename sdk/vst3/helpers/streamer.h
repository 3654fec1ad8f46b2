#pragma once

// Numbers on an IBStream in little-endian byte order, whatever the machine's own order.

#include "sdk/vst3/base.h"

namespace Steinberg {

class IBStreamer {
public:
    // The stream stays the caller's; with a null stream every call fails.
    explicit IBStreamer(IBStream* target) noexcept : stream(target) {}

    // Each answers false when the stream fails or ends before the whole value; a failed
    // read leaves value unchanged.
    bool readInt16u(uint16& value);
    bool readInt32(int32& value);
    bool readFloat(float& value);
    bool readDouble(double& value);
    bool writeInt16u(uint16 value);
    bool writeInt32(int32 value);
    bool writeFloat(float value);
    bool writeDouble(double value);

    // A stream may answer with fewer bytes than asked, as a host delivering its data in
    // pieces does: the rest is asked for again until the stream answers none or fails.
    bool readRaw(void* buffer, int32 numBytes);
    bool writeRaw(const void* buffer, int32 numBytes);

private:
    IBStream* stream;
};

} // namespace Steinberg
