#include "plugin/processor.h"

#include "plugin/message_ids.h"

namespace qvl::plugin {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The controller's percussion requests (record, cancel, forget, preview) and the kit
// take-over are not served yet: a block starts with none taken.
Processor::BlockRequests Processor::takeBlockStartRequests(NoteEventBatch&, std::uint64_t,
                                                           IEventList*) noexcept {
    return {kPercussionNoCommand, kPercussionNoPreviewRequest};
}

void Processor::applySampleRequests(std::int32_t, bool, const BlockRequests&, NoteEventBatch&, std::uint64_t,
                                    IEventList*) noexcept {}

void Processor::takeCompletedPad() noexcept {}

} // namespace qvl::plugin
