#pragma once

// The host's event loop as the toolkit sees it: timers and file-descriptor watches
// that run on the user-interface thread. Each frame keeps the loop it was opened
// with; its window and the timers of its views run there, so two frames in two
// hosts never share one.

#include <cstdint>
#include <functional>

namespace VSTGUI {

class RunLoop {
public:
    using Callback = std::function<void()>;
    using Handle = std::uint64_t; // 0: refused

    virtual ~RunLoop() = default;

    virtual Handle addTimer(std::uint32_t intervalMs, Callback callback) = 0;
    virtual void removeTimer(Handle handle) = 0;
    // The callback runs when fd is readable.
    virtual Handle addFileWatch(int fd, Callback callback) = 0;
    virtual void removeFileWatch(Handle handle) = 0;
};

} // namespace VSTGUI
