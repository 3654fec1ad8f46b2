/*
 * Tests MemoryStream, an in-memory IBStream with one position shared by reads and writes. Reads
 * stop at the current size. Seeking past the end is allowed, and a later write fills the gap with
 * zeros. Bad arguments are refused without moving the position. The stream also answers
 * ISizeableStream for size queries and truncation.
 */
#include <gtest/gtest.h>

#include "sdk/vst3/helpers/memory_stream.h"

using namespace Steinberg;

TEST(MemoryStream, WritesReadsAndSharesOnePosition) {
    IPtr<MemoryStream> stream = owned(new MemoryStream);
    char data[] = "abcdef";
    int32 written = 0;
    ASSERT_EQ(stream->write(data, 6, &written), kResultOk);
    EXPECT_EQ(written, 6);
    int64 position = -1;
    ASSERT_EQ(stream->tell(&position), kResultOk);
    EXPECT_EQ(position, 6);

    // seek reports the new position through its last argument when that argument is non-null.
    ASSERT_EQ(stream->seek(2, IBStream::kIBSeekSet, &position), kResultOk);
    EXPECT_EQ(position, 2);
    char read[8] = {};
    int32 count = 0;
    ASSERT_EQ(stream->read(read, 3, &count), kResultOk);
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(read, "cde");

    // Only what is left is read; at the end a read gives 0 bytes and succeeds.
    ASSERT_EQ(stream->read(read, 8, &count), kResultOk);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(stream->read(read, 8, &count), kResultOk);
    EXPECT_EQ(count, 0);

    // Overwriting in the middle keeps the size.
    stream->seek(-2, IBStream::kIBSeekEnd, nullptr);
    char patch[] = "XY";
    stream->write(patch, 2, nullptr);
    EXPECT_EQ(stream->getSize(), 6);
    EXPECT_EQ(std::string(stream->getData(), 6), "abcdXY");
}

TEST(MemoryStream, SeeksRelativeAndFillsGapsWithZeros) {
    MemoryStream stream;
    char one = '1';
    stream.write(&one, 1, nullptr);
    int64 position = 0;
    // Position 1 + 3 = 4 lies past the 1-byte end. The write there makes the size 5 and leaves
    // bytes 1 to 3 as zeros.
    ASSERT_EQ(stream.seek(3, IBStream::kIBSeekCur, &position), kResultOk);
    EXPECT_EQ(position, 4);
    stream.write(&one, 1, nullptr);
    ASSERT_EQ(stream.getSize(), 5);
    EXPECT_EQ(std::string(stream.getData(), 5), std::string("1\0\0\0"
                                                            "1",
                                                            5));
}

TEST(MemoryStream, RefusesBadArgumentsAndKeepsItsPosition) {
    MemoryStream stream("abc", 3);
    int64 position = 0;
    // -1 from the start and -4 from the end of a 3-byte stream both land before 0. Mode 7 is not a
    // seek mode.
    EXPECT_EQ(stream.seek(-1, IBStream::kIBSeekSet, &position), kInvalidArgument);
    EXPECT_EQ(stream.seek(-4, IBStream::kIBSeekEnd, &position), kInvalidArgument);
    EXPECT_EQ(stream.seek(0, 7, &position), kInvalidArgument);
    EXPECT_EQ(stream.tell(nullptr), kInvalidArgument);
    char buffer[4];
    EXPECT_EQ(stream.read(buffer, -1, nullptr), kInvalidArgument);
    EXPECT_EQ(stream.read(nullptr, 2, nullptr), kInvalidArgument);
    EXPECT_EQ(stream.write(buffer, -1, nullptr), kInvalidArgument);
    // All the refused calls left the position at 0, so the following read still gets "abc".
    stream.tell(&position);
    EXPECT_EQ(position, 0);

    int32 count = 0;
    ASSERT_EQ(stream.read(buffer, 3, &count), kResultOk);
    EXPECT_EQ(std::string(buffer, 3), "abc");
}

TEST(MemoryStream, AnswersItsSizeThroughISizeableStream) {
    IPtr<MemoryStream> stream = owned(new MemoryStream("abcdef", 6));
    // ISizeableStream is found by querying through the IBStream base, the way a host holding only
    // the stream would do it.
    FUnknownPtr<ISizeableStream> sizeable(static_cast<IBStream*>(stream.get()));
    ASSERT_TRUE(sizeable);
    int64 size = 0;
    ASSERT_EQ(sizeable->getStreamSize(size), kResultOk);
    EXPECT_EQ(size, 6);
    // Shrinking to 2 bytes cuts off "cdef". A read at position 4, beyond the new end, then returns
    // 0 bytes and still succeeds.
    ASSERT_EQ(sizeable->setStreamSize(2), kResultOk);
    EXPECT_EQ(stream->getSize(), 2);
    EXPECT_EQ(sizeable->setStreamSize(-1), kInvalidArgument);

    // Reading past a truncated end finds nothing.
    stream->seek(4, IBStream::kIBSeekSet, nullptr);
    char buffer[4];
    int32 count = -1;
    ASSERT_EQ(stream->read(buffer, 4, &count), kResultOk);
    EXPECT_EQ(count, 0);
}
