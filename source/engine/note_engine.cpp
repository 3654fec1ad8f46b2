#include "engine/note_engine.h"

#include <algorithm>

namespace qvl {

// Placeholder until the detector and decisions land: prepares and accepts samples,
// detects nothing.
struct NoteEngine::Impl {
    bool prepared = false;
    NoteList detected{};
};

NoteEngine::NoteEngine() : impl(std::make_unique<Impl>()) {}

NoteEngine::~NoteEngine() = default;

bool NoteEngine::prepare(double sampleRate, bool /*offline*/) {
    if (std::find(std::begin(kAcceptedSampleRates), std::end(kAcceptedSampleRates), sampleRate) ==
        std::end(kAcceptedSampleRates)) {
        return false;
    }
    auto fresh = std::make_unique<Impl>();
    fresh->prepared = true;
    impl = std::move(fresh);
    return true;
}

void NoteEngine::reset() noexcept { impl->detected = NoteList{}; }

void NoteEngine::processSample(float, const EngineSettings&, std::int32_t, NoteEventBatch& batch) noexcept {
    batch.count = 0;
}

NoteList NoteEngine::outputNotes() const noexcept { return NoteList{}; }

const NoteList& NoteEngine::detectedNotes() const noexcept { return impl->detected; }

bool NoteEngine::isPolyphonicStandby() const noexcept { return false; }

bool NoteEngine::hasPolyphonicFailed() const noexcept { return false; }

std::uint64_t NoteEngine::droppedPolyphonicFrames() const noexcept { return 0; }

} // namespace qvl
