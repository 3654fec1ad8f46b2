#pragma once

// A byte stream over a growable buffer: what the host hands as state, or what a
// test host uses to save and restore one.

#include <vector>

#include "sdk/vst3/helpers/fobject.h"

namespace Steinberg {

class MemoryStream : public FObject, public IBStream, public ISizeableStream {
public:
    MemoryStream() = default;
    // Starts with a copy of size bytes of data, positioned at 0.
    MemoryStream(const void* data, TSize size);

    tresult queryInterface(const TUID _iid, void** obj) override;
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }

    // Reads what is left up to numBytes; at or past the end it reads 0 bytes and
    // still succeeds. A negative count is refused.
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override;
    // Writes at the position, growing the stream (a gap after a seek past the end
    // reads as zeros). kOutOfMemory when it cannot grow.
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
    // Refuses an unknown mode or a position before the start; may go past the end.
    tresult seek(int64 pos, int32 mode, int64* result) override;
    tresult tell(int64* pos) override;

    tresult getStreamSize(int64& size) override;
    tresult setStreamSize(int64 size) override;

    const char8* getData() const noexcept { return bytes.data(); }
    TSize getSize() const noexcept { return static_cast<TSize>(bytes.size()); }

private:
    std::vector<char8> bytes;
    int64 cursor = 0;
};

} // namespace Steinberg
