#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

#include "platform/dynamic_library.h"

namespace qvl::platform {

/** The JACK client library, loaded at run time: the plug-in is never linked against it, so
    hosts on systems without JACK still load the module. */
class JackLibrary {
public:
    /** The library's file name; its ABI has been stable under this name for years. */
    static constexpr const char* kFileName = "libjack.so.0";

    /** Who made the library that loaded. They differ in how a client whose server has gone
        is freed: jackd2's frees it at the process's next jack_client_open, and a close of it
        would touch freed memory; PipeWire's (Debian's pipewire-jack) frees it only in
        jack_client_close. */
    enum class Maker { jack2, pipewire };

    /** Loads the library; false when it is missing. Harmless when already loaded. */
    bool load();
    bool isLoaded() const noexcept { return library.isOpen(); }
    /** Which library loaded; jack2 before load(). */
    Maker maker() const noexcept { return made; }

    /** Points pointer at the function name of the library; false (and null) when it is missing. */
    template <class FunctionPointer>
    bool find(FunctionPointer& pointer, const char* name) const noexcept {
        pointer = reinterpret_cast<FunctionPointer>(library.symbol(name));
        return pointer != nullptr;
    }

private:
    DynamicLibrary library;
    Maker made = Maker::jack2;
};

/** The functions the device transport calls. */
struct JackDeviceFunctions {
    decltype(&jack_client_open) clientOpen = nullptr;
    decltype(&jack_client_close) clientClose = nullptr;
    decltype(&jack_port_register) portRegister = nullptr;
    decltype(&jack_port_get_buffer) portGetBuffer = nullptr;
    decltype(&jack_midi_clear_buffer) midiClearBuffer = nullptr;
    decltype(&jack_midi_event_write) midiEventWrite = nullptr;
    decltype(&jack_set_process_callback) setProcessCallback = nullptr;
    decltype(&jack_on_shutdown) onShutdown = nullptr;
    decltype(&jack_on_info_shutdown) onInfoShutdown = nullptr;
    decltype(&jack_set_thread_init_callback) setThreadInitCallback = nullptr;
    decltype(&jack_activate) activate = nullptr;
    decltype(&jack_client_thread_id) clientThreadId = nullptr;

    /** Finds every function in library; false when one is missing. */
    bool resolve(const JackLibrary& library) noexcept;
};

} // namespace qvl::platform
