/*
 * Waits in poll() on registered descriptors and fires repeating timers, both kept in ordered maps
 * keyed by handles from one shared counter. Each pass of runFor rebuilds the pollfd list, sleeps
 * until the earliest timer or the end, dispatches ready descriptors, then runs due timers. Each
 * dispatch looks its entry up again by handle, since callbacks may add or remove entries.
 */
#include "platform/poll_loop.h"

#include <poll.h>

#include <algorithm>
#include <vector>

namespace qvl::platform {

// A negative descriptor gets handle 0, which no entry has because the counter is incremented
// before use.
PollLoop::Handle PollLoop::addWatch(int fd, Callback callback) {
    if (fd < 0)
        return 0;
    // Watches and timers draw from the same counter, so a handle names one entry in either map:
    // addWatch then addTimer give 1 and 2.
    watches_[++lastHandle_] = {fd, std::move(callback)};
    return lastHandle_;
}

void PollLoop::removeWatch(Handle handle) { watches_.erase(handle); }

PollLoop::Handle PollLoop::addTimer(std::uint32_t intervalMs, Callback callback) {
    // At least 1 ms, so an interval of 0 cannot make a timer fire on every pass.
    const std::chrono::milliseconds interval(std::max<std::uint32_t>(1, intervalMs));
    timers_[++lastHandle_] = {interval, Clock::now() + interval, std::move(callback)};
    return lastHandle_;
}

void PollLoop::removeTimer(Handle handle) { timers_.erase(handle); }

void PollLoop::runDueTimers() {
    const Clock::time_point now = Clock::now();
    // Due handles are gathered first, because a callback may insert into or erase from timers_
    // while the map is being walked.
    std::vector<Handle> due;
    for (const auto& [handle, timer] : timers_)
        if (timer.next <= now)
            due.push_back(handle);
    for (Handle handle : due) {
        auto it = timers_.find(handle); // an earlier callback may have removed it
        if (it == timers_.end())
            continue;
        // Steps one interval from the last deadline to keep the cadence, but never into the past:
        // next 100, interval 10, now 135 gives 135, one late run rather than several.
        it->second.next = std::max(it->second.next + it->second.interval, now);
        // Copied, since the callback may remove its own timer and destroy the stored function
        // while it runs.
        Callback callback = it->second.callback;
        callback();
    }
}

void PollLoop::runFor(std::chrono::milliseconds duration, const std::function<bool()>& done) {
    const Clock::time_point end = Clock::now() + duration;
    while (!(done && done())) {
        const Clock::time_point now = Clock::now();
        if (now >= end)
            return;
        Clock::time_point wake = end;
        for (const auto& [handle, timer] : timers_)
            wake = std::min(wake, timer.next);
        std::vector<pollfd> fds;
        std::vector<Handle> handles;
        for (const auto& [handle, watch] : watches_) {
            fds.push_back({watch.fd, POLLIN, 0});
            handles.push_back(handle);
        }
        // Rounded up: a wait cut short would spin through the last millisecond before a timer.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
        // A deadline already passed gives a wait of 0, a poll that does not block; an error or
        // timeout skips dispatch but still runs timers.
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait)));
        for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            auto it = watches_.find(handles[i]);
            if (it == watches_.end())
                continue;
            Callback callback = it->second.callback;
            callback();
        }
        runDueTimers();
    }
}

} // namespace qvl::platform
