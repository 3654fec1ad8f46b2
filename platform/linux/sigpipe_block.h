#pragma once

#include <signal.h>

namespace qvl::platform {

/** While it lives, SIGPIPE stays blocked on the calling thread, and one raised meanwhile is
    discarded: a write to a socket whose peer has gone then fails with EPIPE instead of ending
    the process, whatever action the host left for the signal. For a host's thread that has
    to call into a library that writes to sockets. */
class SigpipeBlock {
public:
    SigpipeBlock() noexcept;
    ~SigpipeBlock();
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

    /** SIGPIPE alone, for a mask. */
    static sigset_t signals() noexcept;

private:
    sigset_t previous{};
    bool changed = false;            // the mask was set, and previous is to come back
    bool wasPendingOrBlocked = true; // then nothing raised meanwhile is ours to discard
};

} // namespace qvl::platform
