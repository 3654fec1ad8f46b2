#pragma once

// A processor object made in the test binary itself (not through the bundle), for tests
// that call its audio-thread methods directly.

#include "midi/backend.h"
#include "plugin/processor.h"

#include <memory>

namespace qvl::test {

struct ReleaseProcessor {
    void operator()(plugin::Processor* processor) const noexcept {
        static_cast<Steinberg::Vst::IAudioProcessor*>(processor)->release();
    }
};

using ProcessorInstance = std::unique_ptr<plugin::Processor, ReleaseProcessor>;

/** An initialised processor with this platform's MIDI backend, not yet set up. */
inline ProcessorInstance makeProcessor() {
    ProcessorInstance processor(new plugin::Processor(midi::createBackend()));
    processor->initialize(nullptr);
    return processor;
}

} // namespace qvl::test
