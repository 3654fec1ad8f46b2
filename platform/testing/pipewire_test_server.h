#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/testing/jack_test_server.h"

namespace qvl::platform::testing {

/** A private PipeWire for a test: a session bus (dbus-daemon --session), pipewire and
    wireplumber, all under a runtime folder of their own, so the machine's own session is
    never touched. A JACK client reaches it only through PipeWire's libjack.so.0
    (jackLibraryFolder()). */
class PipeWireTestServer final : public TestAudioServer {
public:
    /** Whether the programs and PipeWire's libjack are installed; when not, what is missing. */
    static bool installed(std::string& missing);
    /** The folder that holds PipeWire's libjack.so.0, or empty. */
    static std::string jackLibraryFolder();
    /** LD_LIBRARY_PATH for a child process that is to load PipeWire's libjack.so.0. */
    static std::string jackLibrarySearchPath();
    /** Whether the libjack.so.0 this process loads is PipeWire's (it loads it to know). */
    static bool thisProcessLoadsPipeWiresJack();

    ~PipeWireTestServer() override;

    /** Also makes it the server of clients opened in this process (PIPEWIRE_RUNTIME_DIR). */
    bool start(std::string& error) override;
    void stop() override;
    /** Ends pipewire at once; its session manager goes with it. */
    void kill() override;
    void freeze() override;
    void resume() override;
    void directClientsToNoServer() override;

    /** What a child process needs in its environment to use this server through JACK. */
    std::vector<std::pair<std::string, std::string>> clientEnvironment() const;

private:
    std::vector<std::pair<std::string, std::string>> serverEnvironment() const;
    bool startBus(std::string& error);

    std::string folder; // the runtime folder, made by the first start()
    ChildProcess bus;
    ChildProcess pipewire;
    ChildProcess wireplumber;
};

} // namespace qvl::platform::testing
