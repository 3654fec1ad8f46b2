/*
 * Names each kind of test audio server and reports what is not installed for it, using the checks
 * of JackTestServer and PipeWireTestServer.
 */
#include "platform/testing/test_audio_server_kind.h"

#include "platform/testing/jack_test_server.h"
#include "platform/testing/pipewire_test_server.h"

namespace qvl::platform::testing {

const char* testAudioServerName(TestAudioServerKind kind) {
    return kind == TestAudioServerKind::jackd ? "jackd" : "PipeWire";
}

std::string missingForTestAudioServer(TestAudioServerKind kind) {
    if (kind == TestAudioServerKind::jackd)
        return JackTestServer::program().empty() ? "jackd is not installed (Debian package jackd2)" : "";
    std::string missing;
    if (PipeWireTestServer::installed(missing))
        return "";
    return "missing for the PipeWire cases: " + missing +
           " (Debian packages pipewire, pipewire-jack, wireplumber, dbus-daemon)";
}

} // namespace qvl::platform::testing
