/*
 * Keeps one retry thread per device. follow() counts followers and starts the thread on the first
 * one. run() sleeps until a follower exists and the delay since lastLook has passed, then asks the
 * device and retries outside the lock. attempted() and every look reset lastLook, so host
 * bring-ups and retries stay spaced. stop() wakes the thread and joins it.
 */
#include "midi/device_keeper.h"

#include <pthread.h>
#include <signal.h>

namespace qvl::midi {

std::chrono::milliseconds retryDelay(int failedRetriesInARow) noexcept {
    return std::chrono::milliseconds(failedRetriesInARow == 0 ? 500 : 1000);
}

DeviceKeeper::~DeviceKeeper() { stop(); }

void DeviceKeeper::follow(bool on) noexcept {
    {
        const std::lock_guard lock(mutex);
        if (stopping)
            return;
        followers += on ? 1 : -1;
        // The device's retry reads giveUp without the mutex, so it turns true the moment the last
        // follower leaves.
        giveUp.store(followers <= 0, std::memory_order_release);
        if (on && !thread.joinable()) {
            // The thread calls libjack, which writes to sockets: a server gone meanwhile must
            // not raise SIGPIPE on it, whatever the host's thread has. It inherits the mask.
            sigset_t pipe, callers;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const bool masked = pthread_sigmask(SIG_BLOCK, &pipe, &callers) == 0;
            if (masked) {
                try {
                    thread = std::thread(&DeviceKeeper::run, this);
                } catch (...) { // no thread: nothing is retried, switch-ons still work
                }
                // The caller's own mask comes back whether or not the thread started.
                pthread_sigmask(SIG_SETMASK, &callers, nullptr);
            }
        }
    }
    wake.notify_all();
}

void DeviceKeeper::attempted() noexcept {
    const std::lock_guard lock(mutex);
    lastLook = std::chrono::steady_clock::now();
}

void DeviceKeeper::stop() noexcept {
    {
        const std::lock_guard lock(mutex);
        stopping = true;
        giveUp.store(true, std::memory_order_release);
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void DeviceKeeper::run() noexcept {
    std::unique_lock lock(mutex);
    while (!stopping) {
        if (followers <= 0) {
            wake.wait(lock);
            continue;
        }
        const auto due = lastLook + retryDelay(failedInARow);
        if (std::chrono::steady_clock::now() < due) {
            wake.wait_until(lock, due);
            continue;
        }
        // Unlocked during the retry, so follow(), attempted() and stop() are not held up by it;
        // stop() reaches a retry under way through giveUp.
        lock.unlock();
        const bool wanted = device.wantsRetry();
        // A device that wants no retry counts as up, which resets the delay to 500 ms.
        const bool up = !wanted || device.retry(giveUp);
        lock.lock();
        failedInARow = up ? 0 : failedInARow + 1;
        lastLook = std::chrono::steady_clock::now();
    }
}

} // namespace qvl::midi
