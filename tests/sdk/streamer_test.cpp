/*
 * These tests check that IBStreamer writes and reads values as little-endian bytes even when the
 * stream moves only a few bytes per call. They also check that a short, failing or missing stream
 * makes the read or write return false and leaves the target value unchanged. PiecewiseStream
 * wraps MemoryStream, caps each transfer at pieceSize bytes, counts the bytes that pass, and
 * refuses calls once failAfter is reached. kEncoded holds the bytes the round trip must produce.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "sdk/vst3/helpers/memory_stream.h"
#include "sdk/vst3/helpers/streamer.h"

using namespace Steinberg;

namespace {

// A memory stream that hands over at most pieceSize bytes per call, as some hosts do,
// and fails every call once failAfter bytes have passed.
class PiecewiseStream : public MemoryStream {
public:
    // The stream starts with initial's bytes as content. failAfter defaults to the largest int64,
    // so a stream built without it never fails.
    PiecewiseStream(const std::string& initial, int32 piece, int64 failAfterBytes = std::numeric_limits<int64>::max())
        : MemoryStream(initial.data(), static_cast<TSize>(initial.size())),
          pieceSize(piece),
          failAfter(failAfterBytes) {}

    // The budget is checked before each call, so the call that reaches failAfter still succeeds
    // and only later calls fail. With piece 1 and failAfter 2, two reads pass and the third is
    // refused.
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        if (passed >= failAfter)
            return kResultFalse;
        // With numBytes 8 and pieceSize 3, only 3 bytes move, so IBStreamer must keep calling
        // until it has all 8.
        const tresult result = MemoryStream::read(buffer, std::min(numBytes, pieceSize), numBytesRead);
        passed += *numBytesRead;
        return result;
    }
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override {
        if (passed >= failAfter)
            return kResultFalse;
        const tresult result = MemoryStream::write(buffer, std::min(numBytes, pieceSize), numBytesWritten);
        passed += *numBytesWritten;
        return result;
    }

    // Gives the stream content as getSize() bytes for a byte-wise comparison with kEncodedBytes.
    std::string bytes() const { return std::string(getData(), static_cast<std::size_t>(getSize())); }

private:
    int32 pieceSize;
    int64 failAfter;
    int64 passed = 0;
};

const char kEncoded[] =
    "\x34\x12"                          // uint16 0x1234
    "\xfe\xff\xff\xff"                  // int32 -2
    "\x00\x00\xc0\x3f"                  // float 1.5
    "\x00\x00\x00\x00\x00\x00\xf0\xbf"; // double -1.0
// sizeof minus one drops the literal's terminator, and the explicit length keeps the embedded zero
// bytes that a C-string constructor would stop at.
const std::string kEncodedBytes(kEncoded, sizeof(kEncoded) - 1);

} // namespace

TEST(IBStreamer, WritesLittleEndianInPiecesAndReadsItBack) {
    // A piece size of 1 moves one byte per call, 3 splits every value, and 64 is larger than any
    // value.
    for (int32 pieceSize : {1, 3, 64}) {
        SCOPED_TRACE(pieceSize);
        PiecewiseStream out("", pieceSize);
        IBStreamer writer(&out);
        ASSERT_TRUE(writer.writeInt16u(0x1234));
        ASSERT_TRUE(writer.writeInt32(-2));
        ASSERT_TRUE(writer.writeFloat(1.5f));
        ASSERT_TRUE(writer.writeDouble(-1.0));
        // Comparing bytes rather than values shows that the order is little-endian whatever the
        // host's order.
        EXPECT_EQ(out.bytes(), kEncodedBytes);

        PiecewiseStream in(kEncodedBytes, pieceSize);
        IBStreamer reader(&in);
        uint16 u = 0;
        int32 i = 0;
        float f = 0.0f;
        double d = 0.0;
        ASSERT_TRUE(reader.readInt16u(u) && reader.readInt32(i) && reader.readFloat(f) && reader.readDouble(d));
        EXPECT_EQ(u, 0x1234);
        EXPECT_EQ(i, -2);
        EXPECT_EQ(f, 1.5f);
        EXPECT_EQ(d, -1.0);
    }
}

TEST(IBStreamer, AnEndedOrFailingStreamLeavesTheValueAlone) {
    // Three bytes cannot fill an int32, so the read fails and value keeps 7.
    PiecewiseStream shortStream(std::string("\x01\x02\x03", 3), 1);
    IBStreamer fromShort(&shortStream);
    int32 value = 7;
    EXPECT_FALSE(fromShort.readInt32(value));
    EXPECT_EQ(value, 7);

    // failAfter 2 with pieces of 1 lets two bytes of the double through before the stream refuses.
    // That budget is then spent, so the following write on the same stream fails too.
    PiecewiseStream failing(std::string(8, '\0'), 1, 2);
    double d = 3.0;
    EXPECT_FALSE(IBStreamer(&failing).readDouble(d));
    EXPECT_EQ(d, 3.0);
    EXPECT_FALSE(IBStreamer(&failing).writeInt32(1));

    // With a null stream, every read and write returns false.
    IBStreamer none(nullptr);
    EXPECT_FALSE(none.readInt32(value));
    EXPECT_FALSE(none.writeInt32(value));
}
