#include "platform/linux/jack_library.h"

#include <cstring>
#include <string>

namespace qvl::platform {

bool JackLibrary::load() {
    if (library.isOpen())
        return true;
    std::string error;
    library = DynamicLibrary::open(kFileName, error);
    // Once loaded, the library stays for the process: its client threads and process-wide
    // state are not made to be torn down and loaded again.
    if (!library.isOpen() || !pinLibrary(kFileName))
        return false;
    // PipeWire's says so in its version: "3.0.0.0 (using PipeWire 0.3.65)"; jackd2's is "1.9.21".
    decltype(&jack_get_version_string) versionString = nullptr;
    const char* version = find(versionString, "jack_get_version_string") ? versionString() : nullptr;
    made = version != nullptr && std::strstr(version, "PipeWire") != nullptr ? Maker::pipewire : Maker::jack2;
    return true;
}

bool JackDeviceFunctions::resolve(const JackLibrary& library) noexcept {
    // Every lookup runs, so a missing function never leaves a stale pointer from an earlier load.
    bool found = library.find(clientOpen, "jack_client_open");
    found &= library.find(clientClose, "jack_client_close");
    found &= library.find(portRegister, "jack_port_register");
    found &= library.find(portGetBuffer, "jack_port_get_buffer");
    found &= library.find(midiClearBuffer, "jack_midi_clear_buffer");
    found &= library.find(midiEventWrite, "jack_midi_event_write");
    found &= library.find(setProcessCallback, "jack_set_process_callback");
    found &= library.find(onShutdown, "jack_on_shutdown");
    found &= library.find(onInfoShutdown, "jack_on_info_shutdown");
    found &= library.find(setThreadInitCallback, "jack_set_thread_init_callback");
    found &= library.find(activate, "jack_activate");
    found &= library.find(clientThreadId, "jack_client_thread_id");
    return found;
}

} // namespace qvl::platform
