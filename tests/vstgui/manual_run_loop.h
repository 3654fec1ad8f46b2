/*
 * Gives tests a RunLoop whose clock moves only when advance() is called. Timers are kept by handle
 * with the time each is next due; advance() repeatedly picks the earliest one due by the end of
 * the span, moves the clock to it, reschedules it and fires it, then searches again, so timers
 * added or removed by a callback take effect at once. File watches are accepted with handle 0 and
 * never fire.
 */
#pragma once

// A run loop that tests drive by hand: advance() fires every timer whose interval
// has passed.

#include <cstdint>
#include <map>

#include "sdk/vstgui/run_loop.h"

namespace qvl::test {

class ManualRunLoop : public VSTGUI::RunLoop {
public:
    Handle addTimer(std::uint32_t intervalMs, Callback callback) override {
        // Handles count up from 1 and are not reused; the first firing is one interval after the
        // current clock.
        timers[++lastHandle] = {intervalMs, now + intervalMs, std::move(callback)};
        return lastHandle;
    }
    void removeTimer(Handle handle) override { timers.erase(handle); }
    Handle addFileWatch(int, Callback) override { return 0; }
    void removeFileWatch(Handle) override {}

    void advance(std::uint64_t ms) {
        const std::uint64_t end = now + ms;
        for (;;) {
            auto due = timers.end();
            for (auto it = timers.begin(); it != timers.end(); ++it)
                if (it->second.next <= end && (due == timers.end() || it->second.next < due->second.next))
                    due = it;
            if (due == timers.end())
                break;
            now = due->second.next;
            // Rescheduling before the call lets a timer fire many times in one span: interval 33
            // over 330 ms fires at 33, 66, up to 330, ten times, since a due time equal to the end
            // counts.
            due->second.next += due->second.interval;
            Callback callback = due->second.callback; // the timer may remove itself
            callback();
        }
        // The clock ends exactly at the end of the span, even when nothing fired.
        now = end;
    }
    size_t timerCount() const { return timers.size(); }

private:
    struct Timer {
        std::uint64_t interval;
        std::uint64_t next;
        Callback callback;
    };
    std::map<Handle, Timer> timers;
    Handle lastHandle{0};
    std::uint64_t now{0};
};

} // namespace qvl::test
