#pragma once

// The monophonic note decisions. Their state and steps are members of NoteEngine::Impl
// (note_engine_impl.h), which the frame drives block by block.

namespace qvl {

/** The input threshold as the decisions use it: clamped, non-finite as the minimum. */
float clampedThreshold(float threshold) noexcept;

} // namespace qvl
