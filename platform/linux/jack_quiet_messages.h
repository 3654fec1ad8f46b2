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

/** What the thread-init callback of one of our clients is given. */
struct OwnJackThreadMark {
    std::atomic<bool> beingSet{false}; // our jack_set_thread_init_callback is running
};

/** Sets client's thread-init callback, so that what libjack writes on
    the threads it runs for this client (its notification thread and its process thread)
    is ours. The mark ends with the thread; mark must live as long as the client.

    jackd2's libjack also runs that callback once on its message-buffer thread, one for the
    whole process, which passes on what every client's realtime threads write, a host's
    too. It does so while jack_set_thread_init_callback runs, and a callback run then
    marks nothing: that thread is never ours. So what our own process thread writes on a
    real-time server, which goes through that thread too, reaches the earlier handler;
    libjack writes nothing there while the server runs, nor when it is killed. */
int setOwnJackThreadInit(decltype(&jack_set_thread_init_callback) setThreadInit, jack_client_t* client,
                         OwnJackThreadMark& mark);

} // namespace qvl::platform
