/*
 * Implements MemoryStream over a std::vector. The vector's size is the stream size, and cursor is
 * the read/write position, which seek may place past the end. read copies only what lies before
 * the end. write grows the vector to cover cursor + numBytes. setStreamSize resizes the vector
 * directly without moving the cursor.
 */
#include "sdk/vst3/helpers/memory_stream.h"

#include <new>
#include <stdexcept>

namespace Steinberg {

MemoryStream::MemoryStream(const void* data, TSize size) {
    if (data && size > 0) {
        const auto* first = static_cast<const char8*>(data);
        bytes.assign(first, first + size);
    }
}

tresult MemoryStream::queryInterface(const TUID _iid, void** obj) {
    if (obj && _iid && queryInterfaces<IBStream, ISizeableStream>(this, _iid, obj))
        return kResultOk;
    return FObject::queryInterface(_iid, obj);
}

tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    if (numBytes < 0 || (numBytes > 0 && !buffer))
        return kInvalidArgument;
    // A cursor at or past the end leaves nothing to read. With size 10, cursor 8 and numBytes 5,
    // count is 2 and the cursor ends at 10.
    const int64 available = cursor < getSize() ? getSize() - cursor : 0;
    const int32 count = static_cast<int32>(numBytes < available ? numBytes : available);
    if (count > 0) {
        std::memcpy(buffer, bytes.data() + cursor, static_cast<std::size_t>(count));
        cursor += count;
    }
    if (numBytesRead)
        *numBytesRead = count;
    return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    if (numBytes < 0 || (numBytes > 0 && !buffer))
        return kInvalidArgument;
    // Zeroed first so that every failure path reports 0 bytes written.
    if (numBytesWritten)
        *numBytesWritten = 0;
    const int64 end = cursor + numBytes;
    try {
        // Growing value-initializes the new bytes, so writing 2 bytes after a seek to 10 on a
        // 4-byte stream gives size 12 with bytes 4 to 9 zero. Allocation failures are turned into
        // kOutOfMemory instead of an exception leaving the method.
        if (end > getSize())
            bytes.resize(static_cast<std::size_t>(end));
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (const std::length_error&) {
        return kOutOfMemory;
    }
    if (numBytes > 0)
        std::memcpy(bytes.data() + cursor, buffer, static_cast<std::size_t>(numBytes));
    cursor = end;
    if (numBytesWritten)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
    int64 origin = 0;
    switch (mode) {
        case kIBSeekSet: origin = 0; break;
        case kIBSeekCur: origin = cursor; break;
        case kIBSeekEnd: origin = getSize(); break;
        default: return kInvalidArgument;
    }
    // Positions far beyond any real stream are refused before they could overflow.
    constexpr int64 kLimit = int64{1} << 62;
    // A refused seek leaves the cursor where it was.
    if (pos > kLimit || pos < -kLimit || origin + pos < 0)
        return kInvalidArgument;
    cursor = origin + pos;
    if (result)
        *result = cursor;
    return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
    if (!pos)
        return kInvalidArgument;
    *pos = cursor;
    return kResultOk;
}

tresult MemoryStream::getStreamSize(int64& size) {
    size = getSize();
    return kResultOk;
}

tresult MemoryStream::setStreamSize(int64 size) {
    if (size < 0)
        return kInvalidArgument;
    try {
        // The cursor is not adjusted, so shrinking the stream below it makes later reads return 0
        // bytes until a seek moves the cursor back.
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (const std::length_error&) {
        return kOutOfMemory;
    }
    return kResultOk;
}

} // namespace Steinberg
