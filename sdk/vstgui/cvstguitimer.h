#pragma once

// A repeating timer on a run loop, normally the one of the frame its owner belongs
// to; it notifies its object with kMsgTimer or calls its function. The timer does not
// keep the loop alive: once the loop is gone, the timer no longer runs.

#include <functional>
#include <memory>

#include "sdk/vstgui/run_loop.h"
#include "sdk/vstgui/vstguibase.h"

namespace VSTGUI {

class CVSTGUITimer : public CBaseObject {
public:
    using CallbackFunc = std::function<void(CVSTGUITimer*)>;

    // The timer does not own the object it notifies.
    CVSTGUITimer(CBaseObject* timerObject, uint32_t fireTime = 100, bool doStart = false,
                 std::weak_ptr<RunLoop> loop = {});
    CVSTGUITimer(std::weak_ptr<RunLoop> loop, CallbackFunc callback, uint32_t fireTime = 100, bool doStart = true);
    ~CVSTGUITimer() override;

    // Stops the timer; a later start runs it on loop.
    void setRunLoop(std::weak_ptr<RunLoop> loop);
    // False without a run loop or when the loop refuses the timer.
    bool start();
    bool stop();
    bool isRunning() const { return handle != 0; }
    // A running timer restarts with the new interval.
    bool setFireTime(uint32_t newFireTime);
    uint32_t getFireTime() const { return fireTime; }

    static IdStringPtr kMsgTimer;

private:
    void fire();

    uint32_t fireTime;
    CBaseObject* timerObject{nullptr};
    CallbackFunc callback;
    std::weak_ptr<RunLoop> runLoop;
    RunLoop::Handle handle{0};
};

} // namespace VSTGUI
