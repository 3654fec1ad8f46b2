#pragma once

// The host's event loop as the toolkit sees it: timers and file-descriptor watches
// that run on the user-interface thread. Whoever embeds a frame installs one before
// opening it; timers and windows take the one installed when they start.

#include <cstdint>
#include <functional>
#include <memory>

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

    static std::shared_ptr<RunLoop> current();
    static void setCurrent(std::shared_ptr<RunLoop> loop);
};

} // namespace VSTGUI
