// A module with one bounded task in it, as the MIDI device's close has, for the tests that
// load and unload it.

#include "platform/linux/bounded_call.h"

#include <chrono>
#include <memory>
#include <new>
#include <thread>

namespace {

class Sleep final : public qvl::platform::BoundedTask {
public:
    explicit Sleep(int milliseconds) : duration(milliseconds) {}
    void run() noexcept override { std::this_thread::sleep_for(duration); }

private:
    std::chrono::milliseconds duration;
};

} // namespace

/** Runs a task of taskMilliseconds and waits for it at most waitMilliseconds: 1 when it
    finished in time, 0 when it still runs, -1 without memory for it. */
extern "C" [[gnu::visibility("default")]] int qvlRunBoundedSleep(int taskMilliseconds, int waitMilliseconds) {
    std::unique_ptr<Sleep> task(new (std::nothrow) Sleep(taskMilliseconds));
    if (task == nullptr)
        return -1;
    return qvl::platform::runBounded(std::move(task), std::chrono::milliseconds(waitMilliseconds)) ? 1 : 0;
}
