#pragma once

// Generated piano-like chords of two to six notes with their ground truth, played one after
// another with rests between them.

#include "tools/signals/signals.h"

namespace qvl::bench {

// count chords, each held holdSeconds and followed by restSeconds of silence, after leadInSeconds.
signals::Rendering chordSequence(int count, double sampleRate, double holdSeconds = 1.0, double restSeconds = 0.6,
                                 double leadInSeconds = 0.5);

} // namespace qvl::bench
