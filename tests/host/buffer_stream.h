#pragma once

#include "tests/host/host_object.h"

#include "sdk/vst3/base.h"

#include <cstdint>
#include <vector>

namespace qvl::test_host {

// An IBStream (with ISizeableStream) over a byte vector, owned by the test; used for
// getState/setState and the component-state transfer. Read and write share one position.
class BufferStream final : public OwnedObject<Steinberg::IBStream, Steinberg::ISizeableStream> {
public:
    BufferStream() = default;
    explicit BufferStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    Steinberg::tresult read(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    Steinberg::tresult write(void* buffer, Steinberg::int32 numBytes,
                             Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult tell(Steinberg::int64* pos) override;
    Steinberg::tresult getStreamSize(Steinberg::int64& size) override;
    Steinberg::tresult setStreamSize(Steinberg::int64 size) override;

    const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }
    Steinberg::int64 position() const noexcept { return position_; }
    void rewind() noexcept { position_ = 0; }

private:
    std::vector<std::uint8_t> bytes_;
    Steinberg::int64 position_ = 0;
};

} // namespace qvl::test_host
