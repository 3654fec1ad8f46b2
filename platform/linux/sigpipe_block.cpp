/*
 * Blocks SIGPIPE on the calling thread for the object's life; the destructor drains, by a
 * zero-timeout sigtimedwait, any SIGPIPE raised meanwhile, then restores the earlier mask.
 */
#include "platform/linux/sigpipe_block.h"

#include <pthread.h>
#include <time.h>

namespace qvl::platform {

sigset_t SigpipeBlock::signals() noexcept {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    return pipe;
}

SigpipeBlock::SigpipeBlock() noexcept {
    const sigset_t pipe = signals();
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    if (pthread_sigmask(SIG_BLOCK, &pipe, &previous) != 0)
        return;
    changed = true;
    // A SIGPIPE that was already blocked or pending beforehand belongs to someone else, so the
    // destructor leaves it to the restored mask.
    wasPendingOrBlocked = sigismember(&previous, SIGPIPE) == 1 || sigismember(&pending, SIGPIPE) == 1;
}

SigpipeBlock::~SigpipeBlock() {
    if (!changed)
        return;
    if (!wasPendingOrBlocked) {
        const sigset_t pipe = signals();
        const timespec now{};
        while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace qvl::platform
