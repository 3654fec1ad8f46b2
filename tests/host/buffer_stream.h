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
    Steinberg::tresult write(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult tell(Steinberg::int64* pos) override;
    Steinberg::tresult getStreamSize(Steinberg::int64& size) override;
    Steinberg::tresult setStreamSize(Steinberg::int64 size) override;

    // Answers each read and write with at most bytes, as hosts that hand their data over in
    // pieces do (0: no limit).
    void setPieceSize(Steinberg::int32 bytes) noexcept { pieceSize_ = bytes; }
    // Refuses (kResultFalse) a write that would take the stream past bytes, as a full disk does.
    void setCapacity(Steinberg::int64 bytes) noexcept { capacity_ = bytes; }

    const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }
    Steinberg::int64 position() const noexcept { return position_; }
    void rewind() noexcept { position_ = 0; }

private:
    Steinberg::int32 pieceOf(Steinberg::int32 numBytes) const noexcept;

    std::vector<std::uint8_t> bytes_;
    Steinberg::int64 position_ = 0;
    Steinberg::int32 pieceSize_ = 0;
    Steinberg::int64 capacity_ = -1;
};

} // namespace qvl::test_host
