#include "platform/linux/bounded_call.h"

#include "platform/linux/module_hold.h"
#include "platform/linux/sigpipe_block.h"

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>

namespace qvl::platform {
namespace {

// The tasks started and not yet finished. Constant-initialised and trivially destroyed, so a
// task that ends while the process exits never meets a destroyed object.
std::atomic<int> unfinishedTasks{0};
// Of those, the ones whose caller stopped waiting; and a count of their signs of life: one
// of them ended, or its call came back.
std::atomic<int> overdueTasks{0};
std::atomic<std::uint64_t> overdueEvents{0};
std::atomic<std::uint64_t> startedTasks{0};

/** A thread-specific key whose values' destructor is dlclose itself: the last reference on the
    module is then dropped from the C library's thread exit, with none of the module's code on
    the stack. There is one key while the module is loaded; the module's unload gives it back,
    which the C library allows from inside that key's own destructor. dlclose's int result is
    ignored on the way; the calling convention allows that. */
class CloseAtThreadExit {
public:
    CloseAtThreadExit() noexcept
        : created(pthread_key_create(&key, reinterpret_cast<void (*)(void*)>(reinterpret_cast<void (*)()>(&dlclose))) ==
                  0) {}
    ~CloseAtThreadExit() {
        if (created)
            pthread_key_delete(key);
    }
    CloseAtThreadExit(const CloseAtThreadExit&) = delete;
    CloseAtThreadExit& operator=(const CloseAtThreadExit&) = delete;

    bool usable() const noexcept { return created; }
    /** Hands the calling thread's reference on the module to its exit. */
    bool handOver(void* handle) const noexcept { return pthread_setspecific(key, handle) == 0; }

private:
    pthread_key_t key{};
    bool created;
};

const CloseAtThreadExit& closeAtThreadExit() noexcept {
    static const CloseAtThreadExit instance;
    return instance;
}

struct Completion {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool overdue = false; // the caller stopped waiting first
};

struct Start {
    std::unique_ptr<BoundedTask> task;
    std::shared_ptr<Completion> completion;
    void* module = nullptr;
};

void* runTask(void* argument) {
    auto* start = static_cast<Start*>(argument);
    // From here on the reference goes with the thread. Should the C library have no room for
    // the value, the module stays loaded for the process: never unmapped under a thread.
    if (start->module != nullptr)
        closeAtThreadExit().handOver(start->module);
    pthread_setname_np(pthread_self(), kBoundedThreadName);
    start->task->run();
    start->task.reset();
    unfinishedTasks.fetch_sub(1, std::memory_order_release);
    {
        const std::lock_guard lock(start->completion->mutex);
        start->completion->done = true;
        if (start->completion->overdue) {
            overdueTasks.fetch_sub(1, std::memory_order_release);
            overdueEvents.fetch_add(1, std::memory_order_release);
        }
    }
    start->completion->finished.notify_all();
    delete start;
    return nullptr;
}

} // namespace

BoundedStart startBounded(std::unique_ptr<BoundedTask>& task, std::chrono::milliseconds timeout,
                          const std::atomic<bool>* giveUp) noexcept {
    const ModuleHold hold = holdThisModule();
    Start* start = nullptr;
    std::shared_ptr<Completion> completion;
    try {
        completion = std::make_shared<Completion>();
        start = new Start{nullptr, completion, hold.handle};
    } catch (...) {
    }
    pthread_t thread{};
    pthread_attr_t attributes;
    bool started = false;
    const bool held = hold.handle != nullptr ? closeAtThreadExit().usable() : !hold.needed;
    if (start != nullptr && held && pthread_attr_init(&attributes) == 0) {
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        start->task = std::move(task);
        unfinishedTasks.fetch_add(1, std::memory_order_relaxed);
        // The thread starts with SIGPIPE blocked, and so does every thread started from it.
        const sigset_t pipe = SigpipeBlock::signals();
        sigset_t callers;
        const bool masked = pthread_sigmask(SIG_BLOCK, &pipe, &callers) == 0;
        started = masked && pthread_create(&thread, &attributes, runTask, start) == 0;
        if (started)
            startedTasks.fetch_add(1, std::memory_order_relaxed);
        if (masked)
            pthread_sigmask(SIG_SETMASK, &callers, nullptr);
        pthread_attr_destroy(&attributes);
        if (!started) {
            unfinishedTasks.fetch_sub(1, std::memory_order_relaxed);
            task = std::move(start->task);
        }
    }
    if (!started) {
        delete start;
        if (hold.handle != nullptr)
            dlclose(hold.handle); // not the last reference: the caller's module is in use
        return BoundedStart::notStarted;
    }
    std::unique_lock lock(completion->mutex);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Whoever sets giveUp does not know this wait: it is looked at every few milliseconds.
    const auto slice = giveUp != nullptr ? std::chrono::milliseconds(5) : timeout;
    while (!completion->done && std::chrono::steady_clock::now() < deadline &&
           (giveUp == nullptr || !giveUp->load(std::memory_order_acquire)))
        completion->finished.wait_for(
            lock, std::min<std::chrono::steady_clock::duration>(slice, deadline - std::chrono::steady_clock::now()));
    if (completion->done)
        return BoundedStart::finished;
    completion->overdue = true;
    overdueTasks.fetch_add(1, std::memory_order_relaxed);
    return BoundedStart::stillRunning;
}

bool runBounded(std::unique_ptr<BoundedTask> task, std::chrono::milliseconds timeout) noexcept {
    switch (startBounded(task, timeout)) {
        case BoundedStart::finished: return true;
        case BoundedStart::stillRunning: return false;
        case BoundedStart::notStarted: break;
    }
    const SigpipeBlock pipe; // the caller's thread, as a task's own would have
    task->run();
    return true;
}

bool waitForBoundedTasks(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* giveUp) noexcept {
    while (unfinishedTasks.load(std::memory_order_acquire) != 0) {
        if (std::chrono::steady_clock::now() >= deadline ||
            (giveUp != nullptr && giveUp->load(std::memory_order_acquire)))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::uint64_t boundedSignsOfLife() noexcept { return overdueEvents.load(std::memory_order_acquire); }

std::uint64_t boundedTasksStarted() noexcept { return startedTasks.load(std::memory_order_relaxed); }

int overdueBoundedTasks() noexcept { return overdueTasks.load(std::memory_order_acquire); }

namespace detail {

void noteAbandonedCallReturned() noexcept { overdueEvents.fetch_add(1, std::memory_order_release); }

} // namespace detail

} // namespace qvl::platform
