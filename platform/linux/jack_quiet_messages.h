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

/** The threads this process had when one of our clients was opened, but the client's own.
    jackd2's libjack also hands a client's thread-init callback to its message thread, one
    for the whole process, which passes on what every client's realtime threads write, a
    host's too. That thread runs it whenever it gets to it, even long after the set-up. The
    client's own threads that run it are its notification thread, the last thread its open
    starts, and its process thread, started by the activation; the message thread is there
    before the open, or started first by it when it is the process's first client. So a
    thread in this list that runs the callback is the message thread, whenever it runs it.

    Lists live in a few slots for as long as the process, as the message thread may run a
    callback with one long after its client has gone. */
class ThreadsBeforeOpen;

/** Lists the threads just before an open; call addAllButNewest() on it once the open has
    returned. A list that cannot be made (too many threads, no /proc) says "every thread was
    there", and the callback then marks none as ours. Not for a realtime thread. */
ThreadsBeforeOpen* takeThreadsBeforeOpen() noexcept;

/** Sets client's thread-init callback, so that what libjack writes on the threads it runs
    for this client is ours. Call it before the client is activated. With before (jackd2's
    libjack), a thread in that list is the message thread and is never ours; without
    (PipeWire's, which has no message thread), every thread that runs the callback is ours.
    What libjack writes on a thread started from one of our bounded calls (they carry its
    name, kBoundedThreadName) is ours from the start, too, except on the message thread once
    it has run one of our callbacks. */
int setOwnJackThreadInit(decltype(&jack_set_thread_init_callback) setThreadInit, jack_client_t* client,
                         const ThreadsBeforeOpen* before);

/** Sets the thread-init callback of a client that is never activated (jackd2's libjack):
    only the message thread runs it, and it marks that thread as not ours. */
int setMessageThreadInit(decltype(&jack_set_thread_init_callback) setThreadInit, jack_client_t* client);

} // namespace qvl::platform
