#include "platform/linux/jack_quiet_messages.h"

#include <atomic>
#include <mutex>

namespace qvl::platform {
namespace {

using MessageHandler = void (*)(const char*);

thread_local int ownCallDepth = 0;
thread_local bool ownJackThread = false;

// Constant-initialised and trivially destroyed: libjack may call the handlers at any time.
std::mutex installMutex;
int users = 0;
MessageHandler* errorHandlerVariable = nullptr; // libjack's own variables
MessageHandler* infoHandlerVariable = nullptr;
decltype(&jack_set_error_function) setErrorFunction = nullptr;
decltype(&jack_set_info_function) setInfoFunction = nullptr;
std::atomic<MessageHandler> earlierError{nullptr};
std::atomic<MessageHandler> earlierInfo{nullptr};

// Runs on libjack's threads, which it cancels asynchronously: not noexcept, as below.
bool isOwnMessage() { return ownCallDepth > 0 || ownJackThread; }

void quietError(const char* message) {
    if (isOwnMessage())
        return;
    if (const MessageHandler earlier = earlierError.load(std::memory_order_acquire))
        earlier(message);
}

void quietInfo(const char* message) {
    if (isOwnMessage())
        return;
    if (const MessageHandler earlier = earlierInfo.load(std::memory_order_acquire))
        earlier(message);
}

// libjack cancels the threads that run it asynchronously, so this is not noexcept: a
// cancellation unwinds instead of terminating.
void markOwnJackThread(void* mark) {
    if (!static_cast<const OwnJackThreadMark*>(mark)->beingSet.load(std::memory_order_acquire))
        ownJackThread = true;
}

} // namespace

bool JackQuietMessages::acquire(const JackLibrary& library) noexcept {
    const std::lock_guard lock(installMutex);
    if (users == 0) {
        const bool found = library.find(setErrorFunction, "jack_set_error_function") &&
                           library.find(setInfoFunction, "jack_set_info_function") &&
                           library.find(errorHandlerVariable, "jack_error_callback") &&
                           library.find(infoHandlerVariable, "jack_info_callback");
        if (!found)
            return false;
        earlierError.store(*errorHandlerVariable, std::memory_order_release);
        earlierInfo.store(*infoHandlerVariable, std::memory_order_release);
        setErrorFunction(quietError);
        setInfoFunction(quietInfo);
    }
    ++users;
    return true;
}

void JackQuietMessages::release() noexcept {
    const std::lock_guard lock(installMutex);
    if (users == 0 || --users > 0)
        return;
    // Someone who installed a handler after ours keeps it.
    if (*errorHandlerVariable == quietError)
        setErrorFunction(earlierError.load(std::memory_order_acquire));
    if (*infoHandlerVariable == quietInfo)
        setInfoFunction(earlierInfo.load(std::memory_order_acquire));
}

OwnJackCalls::OwnJackCalls() noexcept { ++ownCallDepth; }

OwnJackCalls::~OwnJackCalls() { --ownCallDepth; }

int setOwnJackThreadInit(decltype(&jack_set_thread_init_callback) setThreadInit, jack_client_t* client,
                         OwnJackThreadMark& mark) {
    mark.beingSet.store(true, std::memory_order_release);
    const int result = setThreadInit(client, markOwnJackThread, &mark);
    mark.beingSet.store(false, std::memory_order_release);
    return result;
}

} // namespace qvl::platform
