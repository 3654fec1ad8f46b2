/*
 * Runs a private PipeWire for a test: a session bus, pipewire and wireplumber, each given an
 * environment that puts its sockets, configuration and state under one temporary runtime folder.
 * start() makes that folder once, starts the bus if it is not already running, then pipewire,
 * waits for pipewire's socket, then starts wireplumber, and finally points this process's clients
 * at the folder. stop(), kill(), freeze() and resume() act only on pipewire and wireplumber. The
 * bus and the folder outlive them so that a later start() reuses both, and only the destructor
 * ends the bus and removes the folder.
 */
#include "platform/testing/pipewire_test_server.h"

#include "platform/linux/jack_library.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace qvl::platform::testing {
namespace {

// Bounds both the bus's wait and pipewire's wait; the error text in waitForSocket repeats this
// value, so the two must change together.
constexpr auto kStartTimeout = std::chrono::seconds(20);

/** Whether a program accepts connections on the Unix socket at path. */
bool socketAnswers(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating NUL; a path too long to fit counts as not
    // answering, so the caller waits until the program ends or the timeout runs out.
    if (path.size() + 1 > sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A successful connect is enough to show the program listens; the connection is closed at once
    // without sending anything.
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answered;
}

/** Waits until the program answers on its socket; false with the reason in error when it
    ended or did not answer in time. */
bool waitForSocket(ChildProcess& program, const std::string& name, const std::string& path, std::string& error) {
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    // Polls every 10 ms. An exit is checked before the deadline so that a program that died is
    // reported with its exit status rather than as a timeout.
    while (!socketAnswers(path)) {
        int status = 0;
        if (program.hasExited(status)) {
            error = name + " ended while starting (status " + std::to_string(status) + ")";
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            error = name + " did not answer within 20 s";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

bool PipeWireTestServer::installed(std::string& missing) {
    // Cleared first so that the reason lists only what this call finds, each item after the first
    // preceded by ", ".
    missing.clear();
    for (const char* program : {"dbus-daemon", "pipewire", "wireplumber"})
        if (findOnPath(program).empty())
            missing += std::string(missing.empty() ? "" : ", ") + program;
    if (jackLibraryFolder().empty())
        missing += std::string(missing.empty() ? "" : ", ") + "PipeWire's libjack.so.0 (pipewire-jack)";
    return missing.empty();
}

std::string PipeWireTestServer::jackLibraryFolder() {
    // The first of these folders holding a readable libjack.so.0 wins; the order only matters on a
    // machine that has more than one.
    for (const char* folder :
         {"/usr/lib/x86_64-linux-gnu/pipewire-0.3/jack", "/usr/lib64/pipewire-0.3/jack", "/usr/lib/pipewire-0.3/jack"})
        if (::access((std::string(folder) + "/libjack.so.0").c_str(), R_OK) == 0)
            return folder;
    return {};
}

bool PipeWireTestServer::thisProcessLoadsPipeWiresJack() {
    // Actually loads the library to ask who made it; a library that fails to load counts as not
    // PipeWire's.
    JackLibrary library;
    return library.load() && library.maker() == JackLibrary::Maker::pipewire;
}

PipeWireTestServer::~PipeWireTestServer() {
    // The servers end before the bus they talk on, and the folder goes last because their sockets
    // lie in it; removal errors are ignored so the destructor never throws.
    stop();
    bus.stop();
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

std::string PipeWireTestServer::jackLibrarySearchPath() {
    // PipeWire's folder comes first so its libjack.so.0 is found before any other on the inherited
    // path; an unset or empty inherited path is not appended, which avoids a trailing colon.
    const char* libraryPath = std::getenv("LD_LIBRARY_PATH");
    std::string search = jackLibraryFolder();
    if (libraryPath != nullptr && libraryPath[0] != '\0')
        search += std::string(":") + libraryPath;
    return search;
}

std::vector<std::pair<std::string, std::string>> PipeWireTestServer::clientEnvironment() const {
    // A client needs only the runtime folder and the library path, not the bus or the XDG folders.
    return {{"PIPEWIRE_RUNTIME_DIR", folder}, {"LD_LIBRARY_PATH", jackLibrarySearchPath()}};
}

// Everything the servers keep, and the session bus they talk on, lies in the runtime folder.
std::vector<std::pair<std::string, std::string>> PipeWireTestServer::serverEnvironment() const {
    return {{"XDG_RUNTIME_DIR", folder},
            {"PIPEWIRE_RUNTIME_DIR", folder},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder + "/bus"},
            {"XDG_CONFIG_HOME", folder + "/config"},
            {"XDG_STATE_HOME", folder + "/state"},
            {"XDG_DATA_HOME", folder + "/data"},
            {"HOME", folder}};
}

bool PipeWireTestServer::startBus(std::string& error) {
    // The bus survives stop() and kill(), so a restart after either reuses it rather than starting
    // a second one on the same socket.
    if (bus.running())
        return true;
    ChildProcess::Options options;
    options.environment = serverEnvironment();
    const std::string socket = folder + "/bus";
    if (!bus.start(findOnPath("dbus-daemon"), {"--session", "--nofork", "--address=unix:path=" + socket}, options,
                   error))
        return false;
    return waitForSocket(bus, "dbus-daemon", socket, error);
}

bool PipeWireTestServer::start(std::string& error) {
    // Ends any earlier pipewire and wireplumber first, so calling start() again or after kill()
    // replaces them.
    stop();
    // mkdtemp replaces the trailing XXXXXX in place. The folder is made only once, so every later
    // start() uses the same socket paths.
    if (folder.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvl-pipewire-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            error = std::string("no runtime folder: ") + std::strerror(errno);
            return false;
        }
        folder = pattern;
    }
    if (!startBus(error))
        return false;
    ChildProcess::Options options;
    options.environment = serverEnvironment();
    // Only pipewire's socket is waited for; wireplumber is started without waiting. On any failure
    // stop() ends whichever of the two did start, while the bus is left running.
    if (!pipewire.start(findOnPath("pipewire"), {}, options, error) ||
        !waitForSocket(pipewire, "pipewire", folder + "/pipewire-0", error) ||
        !wireplumber.start(findOnPath("wireplumber"), {}, options, error)) {
        stop();
        return false;
    }
    // Set only after success, so a failed start() leaves clients pointed wherever they were.
    setEnvironment("PIPEWIRE_RUNTIME_DIR", folder);
    return true;
}

void PipeWireTestServer::stop() {
    pipewire.signal(SIGCONT); // a frozen server could not act on the request to end
    // The session manager goes before the server it manages.
    wireplumber.stop();
    pipewire.stop();
}

void PipeWireTestServer::kill() {
    // When the signal cannot be sent, nothing more is done.
    if (!pipewire.signal(SIGKILL))
        return;
    pipewire.stop(); // reaps it
    // wireplumber served the killed server, so it is ended too.
    wireplumber.stop();
}

// Only pipewire is stopped; wireplumber and the bus keep running.
void PipeWireTestServer::freeze() { pipewire.freeze(); }

void PipeWireTestServer::resume() { pipewire.resume(); }

void PipeWireTestServer::directClientsToNoServer() {
    // A path where no server has a socket, so clients opened from now on connect to nothing; the
    // next start() points them back at the folder.
    setEnvironment("PIPEWIRE_RUNTIME_DIR", "/nonexistent/qvl-test-nobody-runs-this");
}

} // namespace qvl::platform::testing
