#pragma once

// A processor object made in the test binary itself (not through the bundle), for tests
// that call its audio-thread methods directly.

#include "basic_pitch/windows_onnx_runtime.h"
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

/** Keeps ONNX Runtime (found beside the test binary) loaded until the process ends, as a
    host keeps a module loaded: unloading it would strand the runtime's one-time
    allocations, which the leak checker then reports. */
inline void keepOnnxRuntimeLoaded() {
    static const auto* runtime = [] {
        try {
            return new std::shared_ptr<basic_pitch::WindowsOnnxRuntime>(
                basic_pitch::WindowsOnnxRuntime::instance());
        } catch (...) {
            return new std::shared_ptr<basic_pitch::WindowsOnnxRuntime>(); // set-up will fail and say so
        }
    }();
    (void)runtime;
}

/** An initialised processor with this platform's MIDI backend, not yet set up. */
inline ProcessorInstance makeProcessor() {
    keepOnnxRuntimeLoaded();
    ProcessorInstance processor(new plugin::Processor(midi::createBackend()));
    processor->initialize(nullptr);
    return processor;
}

} // namespace qvl::test
