// Feeds arbitrary streams to the processor state reader. Besides the sanitizers' findings it
// stops on a broken promise: a refused stream must leave the record alone, and an accepted
// one must be written back byte for byte as it was read.

#include "plugin/processor_state.h"
#include "tests/fuzz/piecewise_input.h"

#include <cstdlib>
#include <cstring>
#include <memory>

using qvl::plugin::kProcessorStateBytes;
using qvl::plugin::ProcessorState;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto untouched = std::make_unique<ProcessorState>();
    static auto record = std::make_unique<ProcessorState>();

    qvl::fuzz::PiecewiseInput input(data, size);
    if (!qvl::plugin::readProcessorState(&input, *record)) {
        if (std::memcmp(record.get(), untouched.get(), sizeof(ProcessorState)) != 0)
            std::abort();
        return 0;
    }
    Steinberg::MemoryStream rewritten;
    if (!qvl::plugin::writeProcessorState(&rewritten, *record) || rewritten.getSize() != kProcessorStateBytes ||
        std::memcmp(rewritten.getData(), data + 1, kProcessorStateBytes) != 0)
        std::abort();
    std::memcpy(record.get(), untouched.get(), sizeof(ProcessorState));
    return 0;
}
