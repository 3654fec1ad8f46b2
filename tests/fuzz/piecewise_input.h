#pragma once

// A fuzzing input as a host's state stream: its first byte says in pieces of how many bytes
// the stream answers each read (0: all at once), the rest is the stream's content.

#include "sdk/vst3/helpers/memory_stream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace qvl::fuzz {

class PiecewiseInput final : public Steinberg::MemoryStream {
public:
    PiecewiseInput(const std::uint8_t* data, std::size_t size)
        : MemoryStream(size > 0 ? data + 1 : data, size > 0 ? static_cast<Steinberg::TSize>(size - 1) : 0),
          pieceSize(size > 0 ? data[0] : 0) {}

    Steinberg::tresult read(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override {
        return MemoryStream::read(buffer, pieceSize > 0 ? std::min(numBytes, pieceSize) : numBytes, numBytesRead);
    }

private:
    Steinberg::int32 pieceSize;
};

} // namespace qvl::fuzz
