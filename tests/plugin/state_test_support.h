/*
 * Round-trips a ProcessorState through an in-memory BufferStream for the state tests. written
 * serializes a state and fails the current test if writing fails. readFrom parses bytes back, and
 * refusalOf returns the StateRefusal from the explained reader. The first two pass a piece size to
 * the stream, zero by default.
 */
#pragma once

// States written to and read from test streams, for the state tests.

#include "plugin/processor_state.h"
#include "tests/host/buffer_stream.h"
#include "tests/plugin/state_samples.h"

#include <gtest/gtest.h>

namespace qvl::test {

using qvl::plugin::kProcessorStateBytes;
using qvl::plugin::ProcessorState;
using qvl::plugin::readProcessorState;
using qvl::plugin::writeProcessorState;
using qvl::test_host::BufferStream;

inline Bytes written(const ProcessorState& state, Steinberg::int32 pieceSize = 0) {
    BufferStream stream;
    stream.setPieceSize(pieceSize);
    EXPECT_TRUE(writeProcessorState(&stream, state));
    return stream.bytes();
}

inline bool readFrom(const Bytes& bytes, ProcessorState& state, Steinberg::int32 pieceSize = 0) {
    BufferStream stream(bytes);
    stream.setPieceSize(pieceSize);
    return readProcessorState(&stream, state);
}

inline plugin::StateRefusal refusalOf(const Bytes& bytes, ProcessorState& state) {
    BufferStream stream(bytes);
    return plugin::readProcessorStateExplained(&stream, state);
}

} // namespace qvl::test
