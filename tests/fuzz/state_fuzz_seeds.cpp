// Writes the fuzzer's seeds into the folder named on the command line: the default state,
// one with every setting changed and learned pads (also in small pieces), that one cut short
// inside the header, the settings and the features, and that one spoiled in every way the
// reader refuses, so that the run starts with each refusal reached.

#include "plugin/processor_state.h"
#include "sdk/vst3/helpers/memory_stream.h"
#include "tests/plugin/state_samples.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

bool writeSeed(const std::string& path, std::uint8_t pieceSize, const char* bytes, std::size_t length) {
    std::ofstream file(path, std::ios::binary);
    file.put(static_cast<char>(pieceSize));
    file.write(bytes, static_cast<std::streamsize>(length));
    return static_cast<bool>(file);
}

bool writeSeed(const std::string& path, std::uint8_t pieceSize, const Steinberg::MemoryStream& state,
               Steinberg::TSize length) {
    return writeSeed(path, pieceSize, state.getData(), static_cast<std::size_t>(length));
}

// "enable mask names an unlearned pad" becomes "refused-enable-mask-names-an-unlearned-pad".
std::string seedName(const char* corruption) {
    std::string name = "refused-";
    for (const char* c = corruption; *c != '\0'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '-';
    return name;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: state_fuzz_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const auto defaults = std::make_unique<qvl::plugin::ProcessorState>();
    const auto learned = qvl::test::nonDefaultState();
    Steinberg::MemoryStream defaultStream;
    Steinberg::MemoryStream learnedStream;
    if (!qvl::plugin::writeProcessorState(&defaultStream, *defaults) ||
        !qvl::plugin::writeProcessorState(&learnedStream, *learned))
        return 1;

    bool ok = writeSeed(folder + "/defaults", 0, defaultStream, defaultStream.getSize());
    ok = ok && writeSeed(folder + "/learned", 0, learnedStream, learnedStream.getSize());
    ok = ok && writeSeed(folder + "/learned-in-pieces", 3, learnedStream, learnedStream.getSize());
    for (Steinberg::TSize cut : {Steinberg::TSize{2}, Steinberg::TSize{70}, Steinberg::TSize{5000}})
        ok = ok && writeSeed(folder + "/learned-cut-" + std::to_string(cut), 0, learnedStream, cut);

    const auto* data = reinterpret_cast<const std::uint8_t*>(learnedStream.getData());
    const qvl::test::Bytes valid(data, data + learnedStream.getSize());
    for (const qvl::test::Corruption& corruption : qvl::test::corruptions()) {
        qvl::test::Bytes bytes = valid;
        corruption.spoil(bytes);
        ok = ok && writeSeed(folder + "/" + seedName(corruption.name), 0, reinterpret_cast<const char*>(bytes.data()),
                             bytes.size());
    }
    return ok ? 0 : 1;
}
