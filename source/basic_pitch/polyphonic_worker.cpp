#include "basic_pitch/polyphonic_worker.h"

#include <atomic>

namespace qvl::basic_pitch {

// Placeholder until the model path lands: always in standby, never delivers a frame.
struct PolyphonicWorker::Impl {
    double sampleRate;
    bool offline;
};

PolyphonicWorker::PolyphonicWorker(double sampleRate, bool offline)
    : impl(std::make_unique<Impl>(Impl{sampleRate, offline})) {}

PolyphonicWorker::~PolyphonicWorker() = default;

bool PolyphonicWorker::feed(float, ModelFrame&, float) noexcept { return false; }
void PolyphonicWorker::restart() noexcept {}
void PolyphonicWorker::setHighQuality(bool) noexcept {}
bool PolyphonicWorker::isStandby() const noexcept { return true; }
bool PolyphonicWorker::hasFailed() const noexcept { return false; }
std::uint64_t PolyphonicWorker::droppedFrames() const noexcept { return 0; }
std::uint64_t PolyphonicWorker::inferenceCount() const noexcept { return 0; }

} // namespace qvl::basic_pitch
