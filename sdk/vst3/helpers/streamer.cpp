/*
 * Encodes numbers as little-endian bytes and moves them through an IBStream. Values are split and
 * rebuilt by shifting, so the byte order of the machine does not matter. Signed and floating-point
 * values are first bit_cast to an unsigned word of the same size, and back after reading. All
 * bytes pass through readRaw or writeRaw, which loop in transferAll until the whole count has
 * moved.
 */
#include "sdk/vst3/helpers/streamer.h"

#include <bit>
#include <cstddef>

namespace Steinberg {

namespace {

template <class Word>
void toLittleEndian(Word word, unsigned char (&bytes)[sizeof(Word)]) {
    // Byte i takes bits 8i to 8i+7, so the uint16 0x1234 becomes the bytes 0x34, 0x12.
    for (std::size_t i = 0; i < sizeof(Word); ++i)
        bytes[i] = static_cast<unsigned char>(word >> (8 * i));
}

template <class Word>
Word fromLittleEndian(const unsigned char (&bytes)[sizeof(Word)]) {
    Word word = 0;
    for (std::size_t i = 0; i < sizeof(Word); ++i)
        word = static_cast<Word>(word | static_cast<Word>(static_cast<Word>(bytes[i]) << (8 * i)));
    return word;
}

template <class Word>
bool readWord(IBStreamer& streamer, Word& word) {
    unsigned char bytes[sizeof(Word)];
    // On failure word is not written, which is why a failed read leaves the caller's value
    // unchanged.
    if (!streamer.readRaw(bytes, sizeof(Word)))
        return false;
    word = fromLittleEndian<Word>(bytes);
    return true;
}

template <class Word>
bool writeWord(IBStreamer& streamer, Word word) {
    unsigned char bytes[sizeof(Word)];
    toLittleEndian(word, bytes);
    return streamer.writeRaw(bytes, sizeof(Word));
}

template <class Value, class Word>
bool readAs(IBStreamer& streamer, Value& value) {
    Word word = 0;
    if (!readWord(streamer, word))
        return false;
    // The unsigned bits are reinterpreted, not converted: the uint32 0xFFFFFFFF read for an int32
    // gives -1.
    value = std::bit_cast<Value>(word);
    return true;
}

// Repeats a read or a write for what a stream left over, until the whole count has passed;
// false when the stream fails or moves nothing.
bool transferAll(IBStream& stream, tresult (IBStream::*transfer)(void*, int32, int32*), char* bytes, int32 numBytes) {
    // A negative count is refused instead of being treated as nothing to do.
    if (numBytes < 0)
        return false;
    int32 done = 0;
    while (done < numBytes) {
        int32 count = 0;
        // A count of zero, or more than was asked for, counts as failure, so a stream that makes
        // no progress cannot loop forever. An 8-byte read answered with 5 bytes and then 3 bytes
        // succeeds after two calls.
        if ((stream.*transfer)(bytes + done, numBytes - done, &count) != kResultOk || count <= 0 ||
            count > numBytes - done)
            return false;
        done += count;
    }
    return true;
}

} // namespace

bool IBStreamer::readRaw(void* buffer, int32 numBytes) {
    return stream != nullptr && transferAll(*stream, &IBStream::read, static_cast<char*>(buffer), numBytes);
}

bool IBStreamer::writeRaw(const void* buffer, int32 numBytes) {
    // IBStream::write takes a mutable buffer but only reads it.
    auto* bytes = static_cast<char*>(const_cast<void*>(buffer));
    return stream != nullptr && transferAll(*stream, &IBStream::write, bytes, numBytes);
}

bool IBStreamer::readInt16u(uint16& value) { return readWord(*this, value); }
bool IBStreamer::readInt32(int32& value) { return readAs<int32, uint32>(*this, value); }
bool IBStreamer::readFloat(float& value) { return readAs<float, uint32>(*this, value); }
bool IBStreamer::readDouble(double& value) { return readAs<double, uint64>(*this, value); }

bool IBStreamer::writeInt16u(uint16 value) { return writeWord(*this, value); }
bool IBStreamer::writeInt32(int32 value) { return writeWord(*this, std::bit_cast<uint32>(value)); }
bool IBStreamer::writeFloat(float value) { return writeWord(*this, std::bit_cast<uint32>(value)); }
bool IBStreamer::writeDouble(double value) { return writeWord(*this, std::bit_cast<uint64>(value)); }

} // namespace Steinberg
