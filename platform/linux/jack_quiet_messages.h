#pragma once

#include "platform/linux/jack_library.h"

namespace qvl::platform {

/** Keeps libjack's error and info messages about this module's own clients off the terminal.

    libjack has one error and one info handler for the whole process. While any of our clients
    or pending closes lives, ours are installed; a message is ours when libjack writes it on a
    thread inside one of our own calls (OwnJackCalls) or on a thread libjack runs for one of
    our clients (markOwnJackThread). Every other message goes to the handler that was
    installed before ours: a host's own, or libjack's default. When the last user lets go, the
    earlier handlers come back, unless someone has replaced ours since. */
class JackQuietMessages {
public:
    /** Installs the quiet handlers for the first user. False (and nothing installed) when
        the library lacks the handler functions or variables. */
    static bool acquire(const JackLibrary& library) noexcept;
    /** The last user puts the earlier handlers back. Once per successful acquire(). */
    static void release() noexcept;
};

/** While it lives, what libjack writes on this thread is ours. */
class OwnJackCalls {
public:
    OwnJackCalls() noexcept;
    ~OwnJackCalls();
    OwnJackCalls(const OwnJackCalls&) = delete;
    OwnJackCalls& operator=(const OwnJackCalls&) = delete;
};

/** A thread that libjack created for one of our clients: everything it writes is ours.
    The mark ends with the thread. Made for jack_set_thread_init_callback, which libjack
    calls on a client's notification thread and on its process thread; it cancels those
    asynchronously, so this is not noexcept: a cancellation unwinds instead of terminating. */
void markOwnJackThread(void* unused);

} // namespace qvl::platform
