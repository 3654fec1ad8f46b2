/*
 * BufferStream reads and writes one byte vector at a single shared position. A nonzero piece size
 * caps every transfer, so callers must loop until they have all their bytes. A capacity refuses
 * writes beyond it, and seeking past the end is allowed: reads there return no bytes, and writes
 * grow the vector.
 */
#include "tests/host/buffer_stream.h"

#include <algorithm>
#include <cstring>

namespace qvl::test_host {

using namespace Steinberg;

int32 BufferStream::pieceOf(int32 numBytes) const noexcept {
    return pieceSize_ > 0 ? std::min(numBytes, pieceSize_) : numBytes;
}

tresult BufferStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    if (numBytesRead != nullptr) {
        *numBytesRead = 0;
    }
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) {
        return kInvalidArgument;
    }
    // A position past the end leaves 0 available, and the read still succeeds with 0 bytes.
    const int64 available = std::max<int64>(0, static_cast<int64>(bytes_.size()) - position_);
    // Piece size 3, 10 bytes asked, 5 left: count is 3.
    const auto count = static_cast<int32>(std::min<int64>(pieceOf(numBytes), available));
    if (count > 0) {
        std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(count));
        position_ += count;
    }
    if (numBytesRead != nullptr) {
        *numBytesRead = count;
    }
    return kResultOk;
}

tresult BufferStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    if (numBytesWritten != nullptr) {
        *numBytesWritten = 0;
    }
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) {
        return kInvalidArgument;
    }
    // The piece is cut before the capacity check: with capacity 4, position 2 and piece 3, a
    // 10-byte write becomes 3 and is refused since 5 exceeds 4.
    numBytes = pieceOf(numBytes);
    if (capacity_ >= 0 && position_ + numBytes > capacity_) {
        return kResultFalse;
    }
    const auto end = static_cast<std::size_t>(position_ + numBytes);
    if (end > bytes_.size()) {
        // After a seek past the end, resize fills the gap with zeros.
        bytes_.resize(end);
    }
    if (numBytes > 0) {
        std::memcpy(bytes_.data() + position_, buffer, static_cast<std::size_t>(numBytes));
    }
    position_ += numBytes;
    if (numBytesWritten != nullptr) {
        *numBytesWritten = numBytes;
    }
    return kResultOk;
}

tresult BufferStream::seek(int64 pos, int32 mode, int64* result) {
    int64 target = 0;
    switch (mode) {
        case IBStream::kIBSeekSet: target = pos; break;
        case IBStream::kIBSeekCur: target = position_ + pos; break;
        case IBStream::kIBSeekEnd: target = static_cast<int64>(bytes_.size()) + pos; break;
        default: return kInvalidArgument;
    }
    // A negative target leaves the position unchanged.
    if (target < 0) {
        return kInvalidArgument;
    }
    position_ = target;
    if (result != nullptr) {
        *result = position_;
    }
    return kResultOk;
}

tresult BufferStream::tell(int64* pos) {
    if (pos == nullptr) {
        return kInvalidArgument;
    }
    *pos = position_;
    return kResultOk;
}

tresult BufferStream::getStreamSize(int64& size) {
    size = static_cast<int64>(bytes_.size());
    return kResultOk;
}

tresult BufferStream::setStreamSize(int64 size) {
    if (size < 0) {
        return kInvalidArgument;
    }
    // Shrinking does not move position_; reads beyond the new end then get 0 bytes.
    bytes_.resize(static_cast<std::size_t>(size));
    return kResultOk;
}

} // namespace qvl::test_host
