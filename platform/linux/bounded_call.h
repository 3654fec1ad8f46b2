#pragma once

#include <chrono>
#include <memory>

namespace qvl::platform {

/** Work for runBounded: it owns everything it touches, since its caller may be gone before
    it ends. */
class BoundedTask {
public:
    virtual ~BoundedTask() = default;
    virtual void run() noexcept = 0;
};

/** Runs task on a thread of its own and waits for it at most timeout; true when it finished
    in time. A task still running then carries on by itself.

    The thread keeps the shared object that holds this code loaded from its start until it
    has left that code: the last reference is given back by the C library once the thread
    function has returned (a thread-specific value's destructor), so a host may unload the
    module while a task is still stuck, and the module goes away only after it came loose.
    Without a thread, or without a hold on a module that can be unloaded, the task runs on
    the calling thread. */
bool runBounded(std::unique_ptr<BoundedTask> task, std::chrono::milliseconds timeout) noexcept;

} // namespace qvl::platform
