/*
 * Runs a repeating timer by registering fire with a run loop it does not own; a nonzero handle is
 * the only mark of a running timer. setRunLoop and setFireTime go through stop first, and fire
 * hands each tick to the callback or, without one, to the notified object.
 */
#include "sdk/vstgui/cvstguitimer.h"

namespace VSTGUI {

IdStringPtr CVSTGUITimer::kMsgTimer = "timer fired";

CVSTGUITimer::CVSTGUITimer(CBaseObject* object, uint32_t interval, bool doStart, std::weak_ptr<RunLoop> loop)
    : fireTime(interval), timerObject(object), runLoop(std::move(loop)) {
    if (doStart)
        start();
}

CVSTGUITimer::CVSTGUITimer(std::weak_ptr<RunLoop> loop, CallbackFunc func, uint32_t interval, bool doStart)
    : fireTime(interval), callback(std::move(func)), runLoop(std::move(loop)) {
    if (doStart)
        start();
}

CVSTGUITimer::~CVSTGUITimer() { stop(); }

void CVSTGUITimer::setRunLoop(std::weak_ptr<RunLoop> loop) {
    stop();
    runLoop = std::move(loop);
}

bool CVSTGUITimer::start() {
    // Starting twice keeps the one registration.
    if (isRunning())
        return true;
    const std::shared_ptr<RunLoop> loop = runLoop.lock();
    if (!loop)
        return false;
    // The lambda holds a bare this, so the registration has to go before the timer does; the
    // destructor's stop sees to that.
    handle = loop->addTimer(fireTime, [this] { fire(); });
    return handle != 0;
}

bool CVSTGUITimer::stop() {
    if (!isRunning())
        return false;
    // A loop that is gone took its registrations with it.
    if (const std::shared_ptr<RunLoop> loop = runLoop.lock())
        loop->removeTimer(handle);
    handle = 0;
    return true;
}

bool CVSTGUITimer::setFireTime(uint32_t newFireTime) {
    fireTime = newFireTime;
    if (isRunning()) {
        stop();
        // If the loop refuses the new interval, the timer stays stopped and this returns false.
        return start();
    }
    return true;
}

void CVSTGUITimer::fire() {
    // The callback may drop the last other reference to the timer, and the notified
    // object its own last one.
    SharedPointer<CVSTGUITimer> keepAlive(this);
    // When a callback is set it takes every tick, and the object is never notified.
    if (callback) {
        callback(this);
    } else if (timerObject) {
        SharedPointer<CBaseObject> notified(timerObject);
        notified->notify(this, kMsgTimer);
    }
}

} // namespace VSTGUI
