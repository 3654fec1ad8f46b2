// A module with bounded tasks in it, as the MIDI device's open and close have, for the tests
// that load and unload it.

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

/** The same through callBounded: 1 when it finished in time, 0 when it still runs, -1 when
    it was not run. */
extern "C" [[gnu::visibility("default")]] int qvlCallBoundedSleep(int taskMilliseconds, int waitMilliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
    const auto call = qvl::platform::callBounded(
        [taskMilliseconds] {
            std::this_thread::sleep_for(std::chrono::milliseconds(taskMilliseconds));
            return true;
        },
        [](bool) {}, deadline);
    return call.result.has_value() ? 1 : call.stillRunning ? 0 : -1;
}
