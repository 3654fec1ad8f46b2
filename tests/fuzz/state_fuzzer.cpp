// Feeds arbitrary streams to the processor state reader. Besides the sanitizers' findings it
// stops on a broken promise: a refused stream must leave the record alone, and an accepted
// one must be written back byte for byte as it was read.
//
// Each rule by which the reader refuses a stream has its own coverage counter: at -O2 the
// compiler merges several checks into code without branches, so edge coverage alone would
// not tell the refusals apart, and an input that reaches a new one would not be kept. The
// run ends with how often each refusal was reached.

#include "plugin/processor_state.h"
#include "tests/fuzz/piecewise_input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using qvl::plugin::kProcessorStateBytes;
using qvl::plugin::ProcessorState;
using qvl::plugin::StateRefusal;

namespace {

constexpr std::size_t kOutcomes = static_cast<std::size_t>(StateRefusal::preview) + 1; // preview: the last rule

// libFuzzer takes every byte of this section as a coverage counter of the current input.
__attribute__((used, section("__libfuzzer_extra_counters"))) std::uint8_t outcomeCounters[kOutcomes];

const char* outcomeName(StateRefusal refusal) {
    switch (refusal) {
        case StateRefusal::none: return "accepted";
        case StateRefusal::noStream: return "no stream";
        case StateRefusal::readFailed: return "read failed";
        case StateRefusal::shortStream: return "short stream";
        case StateRefusal::version: return "version";
        case StateRefusal::setting: return "setting";
        case StateRefusal::polyphony: return "polyphony";
        case StateRefusal::percussion: return "percussion";
        case StateRefusal::unlearnablePad: return "unlearnable pad";
        case StateRefusal::enableMask: return "enable mask";
        case StateRefusal::unlearnedPadEnabled: return "unlearned pad enabled";
        case StateRefusal::feature: return "feature";
        case StateRefusal::featureLength: return "feature length";
        case StateRefusal::preview: return "preview";
    }
    return "?";
}

struct OutcomeTally {
    unsigned long long runs[kOutcomes] = {};
    ~OutcomeTally() {
        std::fprintf(stderr, "state reader outcomes:\n");
        for (std::size_t i = 0; i < kOutcomes; ++i)
            std::fprintf(stderr, "  %-22s %llu\n", outcomeName(static_cast<StateRefusal>(i)), runs[i]);
    }
};

OutcomeTally tally;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto untouched = std::make_unique<ProcessorState>();
    static auto record = std::make_unique<ProcessorState>();

    qvl::fuzz::PiecewiseInput input(data, size);
    const StateRefusal refusal = qvl::plugin::readProcessorStateExplained(&input, *record);
    const auto outcome = static_cast<std::size_t>(refusal);
    outcomeCounters[outcome] = 1;
    ++tally.runs[outcome];
    if (refusal != StateRefusal::none) {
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
