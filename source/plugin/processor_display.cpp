#include "plugin/processor.h"

namespace qvl::plugin {

// The display values (detected pitches, envelope, percussion status) do not reach the
// controller yet.
void Processor::writeOutputParameters(Steinberg::Vst::ProcessData&) noexcept {}

} // namespace qvl::plugin
