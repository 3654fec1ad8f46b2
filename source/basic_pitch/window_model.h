#pragma once

#include "basic_pitch/model_constants.h"

#include <memory>
#include <span>

namespace qvl::basic_pitch {

class InferenceSession;

/** The transcription model as the polyphonic worker runs it: one window in, the note
    activations, onset activations and pitch contour out, frame-major, in one array.
    The product runs an InferenceSession; tests give the worker stand-ins. A failed run throws. */
class WindowModel {
public:
    virtual ~WindowModel() = default;
    virtual void run(std::span<const float, kModelWindowSamples> window,
                     std::span<float, kModelOutputValues> outputs) = 0;
};

/** The model behind session. */
std::unique_ptr<WindowModel> makeSessionModel(std::unique_ptr<InferenceSession> session);

} // namespace qvl::basic_pitch
