#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qvl::midi {

/** How long the keeper waits before it looks at the device again: half a second while the
    device is up or after a loss, a second once a retry has found nothing, so a server that
    is not there costs one probe a second. */
std::chrono::milliseconds retryDelay(int failedRetriesInARow) noexcept;

/** Brings a device that went down up again, on a thread of its own, while any instance
    follows it: a server that restarts, answers late or starts after the plug-in loaded is
    found again by itself. One look at the device per retryDelay(); a retry is made only when
    the device says it wants one. Neither the host's thread nor the audio thread waits for it. */
class DeviceKeeper {
public:
    class Device {
    public:
        /** Whether the device is down and a retry may bring it up. [keeper thread] */
        virtual bool wantsRetry() = 0;
        /** One bring-up; true when the device is up. Its waits end early once giveUp is true.
            [keeper thread] */
        virtual bool retry(const std::atomic<bool>& giveUp) = 0;

    protected:
        ~Device() = default;
    };

    explicit DeviceKeeper(Device& kept) noexcept : device(kept) {}
    /** stop(). */
    ~DeviceKeeper();
    DeviceKeeper(const DeviceKeeper&) = delete;
    DeviceKeeper& operator=(const DeviceKeeper&) = delete;

    /** One instance more (on) or less (off) follows the device. With none left, no retry
        starts and one under way gives up. The thread starts with the first follower; when it
        cannot start, nothing is retried. [host thread] */
    void follow(bool on) noexcept;
    /** A bring-up of the host's has just ended: the next retry keeps its distance from it. */
    void attempted() noexcept;
    /** Ends the retries and joins the thread; a retry under way gives up at once. */
    void stop() noexcept;

private:
    void run() noexcept;

    Device& device;
    std::mutex mutex; // guards everything below but giveUp
    std::condition_variable wake;
    int followers = 0;
    bool stopping = false;
    int failedInARow = 0;
    std::chrono::steady_clock::time_point lastLook{};
    std::atomic<bool> giveUp{false};
    std::thread thread;
};

} // namespace qvl::midi
