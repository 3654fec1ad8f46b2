#pragma once

#include "platform/linux/bounded_thread_name.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace qvl::platform {

/** Work for runBounded: it owns everything it touches, since its caller may be gone before
    it ends. */
class BoundedTask {
public:
    virtual ~BoundedTask() = default;
    virtual void run() noexcept = 0;
};

/** Runs task on a thread of its own and waits for it at most timeout; true when it finished
    in time. A task still running then carries on by itself. The thread, and every thread
    started from it, has SIGPIPE blocked: a task may write to a socket whose peer is gone.

    The thread keeps the shared object that holds this code loaded from its start until it
    has left that code: the last reference is given back by the C library once the thread
    function has returned (a thread-specific value's destructor), so a host may unload the
    module while a task is still stuck, and the module goes away only after it came loose.
    Without a thread, or without a hold on a module that can be unloaded (or a thread key to
    give it back by), the task runs on the calling thread. */
bool runBounded(std::unique_ptr<BoundedTask> task, std::chrono::milliseconds timeout) noexcept;

enum class BoundedStart { finished, stillRunning, notStarted };

/** runBounded, except that without a thread the task is not run but left in task: for work
    that had better not be done at all than without a bound. The wait also ends, as at the
    timeout, as soon as giveUp (when given) is true. */
BoundedStart startBounded(std::unique_ptr<BoundedTask>& task, std::chrono::milliseconds timeout,
                          const std::atomic<bool>* giveUp = nullptr) noexcept;

/** Waits until every task started here has finished (cleanups and frees included), at
    most until deadline or until giveUp (when given) is true; true when none is left. */
bool waitForBoundedTasks(std::chrono::steady_clock::time_point deadline,
                         const std::atomic<bool>* giveUp = nullptr) noexcept;

/** Signs of life of tasks whose callers stopped waiting so far: one ended, or its call came
    back. */
std::uint64_t boundedSignsOfLife() noexcept;
/** How many tasks have been started here so far. */
std::uint64_t boundedTasksStarted() noexcept;
/** How many tasks whose callers stopped waiting have not finished. */
int overdueBoundedTasks() noexcept;

namespace detail {

/** A call whose caller stopped waiting has come back: a sign of life (boundedSignsOfLife). */
void noteAbandonedCallReturned() noexcept;

template <class Result>
struct Handoff {
    std::mutex mutex;
    std::optional<Result> result; // set by the task when it finished in time
    bool abandoned = false;       // set by the caller when it stopped waiting first
};

template <class Result, class Call, class Late>
class HandedOffCall final : public BoundedTask {
public:
    HandedOffCall(std::shared_ptr<Handoff<Result>> shared, Call&& work, Late&& undo)
        : handoff(std::move(shared)), call(std::move(work)), late(std::move(undo)) {}

    void run() noexcept override {
        Result result = call();
        {
            const std::lock_guard lock(handoff->mutex);
            if (!handoff->abandoned) {
                handoff->result = std::move(result);
                return;
            }
        }
        noteAbandonedCallReturned();
        late(result);
    }

private:
    std::shared_ptr<Handoff<Result>> handoff;
    Call call;
    Late late;
};

} // namespace detail

/** What callBounded got: the call's result when it finished in time; or stillRunning, and
    then the late step owns the undoing; or neither, when the call never ran. */
template <class Result>
struct BoundedCallResult {
    std::optional<Result> result;
    bool stillRunning = false;
};

/** call() under startBounded until deadline, or until giveUp (when given) is true. When it
    does not return in time, late(result) runs on its thread once it has, to undo what it
    made, for nobody takes the result any more; both are destroyed there afterwards. Without
    time left, memory or a thread for the task, call() never runs. */
template <class Call, class Late>
BoundedCallResult<std::invoke_result_t<Call&>> callBounded(Call call, Late late,
                                                           std::chrono::steady_clock::time_point deadline,
                                                           const std::atomic<bool>* giveUp = nullptr) noexcept {
    using Result = std::invoke_result_t<Call&>;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero() || (giveUp != nullptr && giveUp->load(std::memory_order_acquire)))
        return {};
    std::shared_ptr<detail::Handoff<Result>> handoff;
    std::unique_ptr<BoundedTask> task;
    try {
        handoff = std::make_shared<detail::Handoff<Result>>();
        task = std::make_unique<detail::HandedOffCall<Result, Call, Late>>(handoff, std::move(call), std::move(late));
    } catch (...) {
        return {};
    }
    if (startBounded(task, left, giveUp) == BoundedStart::notStarted)
        return {};
    const std::lock_guard lock(handoff->mutex);
    handoff->abandoned = !handoff->result.has_value();
    return {std::move(handoff->result), handoff->abandoned};
}

} // namespace qvl::platform
