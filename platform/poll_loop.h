#pragma once

// A single-threaded event loop over poll(): file-descriptor watches and repeating
// timers, run for a while by its owner. Callbacks may add and remove entries.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

namespace qvl::platform {

class PollLoop {
public:
    using Callback = std::function<void()>;
    using Handle = std::uint64_t;

    Handle addWatch(int fd, Callback callback);
    void removeWatch(Handle handle);
    Handle addTimer(std::uint32_t intervalMs, Callback callback);
    void removeTimer(Handle handle);

    // Runs callbacks as they fall due until the time has passed or done() answers true.
    void runFor(std::chrono::milliseconds duration, const std::function<bool()>& done = {});

    std::size_t watchCount() const { return watches_.size(); }
    std::size_t timerCount() const { return timers_.size(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Watch {
        int fd;
        Callback callback;
    };
    struct Timer {
        std::chrono::milliseconds interval;
        Clock::time_point next;
        Callback callback;
    };

    void runDueTimers();

    std::map<Handle, Watch> watches_;
    std::map<Handle, Timer> timers_;
    Handle lastHandle_ = 0;
};

} // namespace qvl::platform
