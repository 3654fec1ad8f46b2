#include "sdk/vstgui/cvstguitimer.h"

namespace VSTGUI {

namespace {

std::shared_ptr<RunLoop>& installedRunLoop() {
    static std::shared_ptr<RunLoop> loop;
    return loop;
}

} // namespace

std::shared_ptr<RunLoop> RunLoop::current() { return installedRunLoop(); }

void RunLoop::setCurrent(std::shared_ptr<RunLoop> loop) { installedRunLoop() = std::move(loop); }

IdStringPtr CVSTGUITimer::kMsgTimer = "timer fired";

CVSTGUITimer::CVSTGUITimer(CBaseObject* object, uint32_t interval, bool doStart)
    : fireTime(interval), timerObject(object) {
    if (doStart)
        start();
}

CVSTGUITimer::CVSTGUITimer(CallbackFunc func, uint32_t interval, bool doStart)
    : fireTime(interval), callback(std::move(func)) {
    if (doStart)
        start();
}

CVSTGUITimer::~CVSTGUITimer() { stop(); }

bool CVSTGUITimer::start() {
    if (isRunning())
        return true;
    runLoop = RunLoop::current();
    if (!runLoop)
        return false;
    handle = runLoop->addTimer(fireTime, [this] { fire(); });
    if (handle == 0)
        runLoop.reset();
    return handle != 0;
}

bool CVSTGUITimer::stop() {
    if (!isRunning())
        return false;
    runLoop->removeTimer(handle);
    handle = 0;
    runLoop.reset();
    return true;
}

bool CVSTGUITimer::setFireTime(uint32_t newFireTime) {
    fireTime = newFireTime;
    if (isRunning()) {
        stop();
        return start();
    }
    return true;
}

void CVSTGUITimer::fire() {
    // The callback may drop the last other reference to the timer.
    SharedPointer<CVSTGUITimer> keepAlive(this);
    if (callback)
        callback(this);
    else if (timerObject)
        timerObject->notify(this, kMsgTimer);
}

} // namespace VSTGUI
