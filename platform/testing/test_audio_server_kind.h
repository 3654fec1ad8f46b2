#pragma once

#include <string>

namespace qvl::platform::testing {

/** The private servers that device tests run against. */
enum class TestAudioServerKind { jackd, pipewire };

/** "jackd" or "PipeWire", as test names and figures show it. */
const char* testAudioServerName(TestAudioServerKind kind);

/** What is not installed for the cases of kind, with the Debian packages that bring it;
    empty when they can run. */
std::string missingForTestAudioServer(TestAudioServerKind kind);

} // namespace qvl::platform::testing
