#pragma once

#include "platform/linux/jack_library.h"

#include <atomic>

namespace qvl::platform {

/** Keeps libjack's error and info messages about this module's own clients off the terminal.

    libjack has one error and one info handler for the whole process. While any of our clients
    or pending closes lives, ours are installed; a message is ours when libjack writes it on a
    thread inside one of our own calls (OwnJackCalls) or on a thread libjack runs for one of
    our clients (setOwnJackThreadInit). Every other message goes to the handler that was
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

/** Sets client's thread-init callback, so that what libjack writes on the threads it runs
    for this client (its notification thread and its process thread) is ours. Call it before
    the client is activated. What libjack writes on a thread started from one of our bounded
    calls (they carry its name, kBoundedThreadName) is ours from the start, too.

    jackd2's libjack (messageThreadRunsIt) also runs that callback once on its message
    thread, one for the whole process, which passes on what every client's realtime threads
    write, a host's too; it may do so after jack_set_thread_init_callback has returned. This
    waits until it has, and that thread is never ours, even when it was started from one of
    our calls. Should it not come in time, the callback marks no thread until a later set-up
    sees it: what is not known to be ours reaches the earlier handler. */
int setOwnJackThreadInit(decltype(&jack_set_thread_init_callback) setThreadInit, jack_client_t* client,
                         bool messageThreadRunsIt);

} // namespace qvl::platform
