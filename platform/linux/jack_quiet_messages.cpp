#include "platform/linux/jack_quiet_messages.h"

#include "platform/linux/bounded_call.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace qvl::platform {
namespace {

using MessageHandler = void (*)(const char*);

// How long a set-up waits for jackd2's message thread to run the thread-init callback; it
// does so as soon as the scheduler lets it.
constexpr auto kMessageThreadTimeout = std::chrono::milliseconds(250);

thread_local int ownCallDepth = 0;
thread_local bool ownJackThread = false;
enum class Lineage : unsigned char { unknown, ours, other };
thread_local Lineage lineage = Lineage::unknown;

// jackd2's message thread, as its run of the thread-init callback showed it. While one of
// our set-ups waits for that run, every run of the callback is that thread's: our client's
// own threads run it only once the client is activated.
std::atomic<pid_t> messageThread{0};
std::atomic<int> settingUp{0};
std::atomic<bool> messageThreadUnknown{false}; // a set-up did not see it run: mark nothing
std::atomic<std::uint64_t> messageThreadRuns{0};

// Constant-initialised and trivially destroyed: libjack may call the handlers at any time.
std::mutex installMutex;
int users = 0;
MessageHandler* errorHandlerVariable = nullptr; // libjack's own variables
MessageHandler* infoHandlerVariable = nullptr;
decltype(&jack_set_error_function) setErrorFunction = nullptr;
decltype(&jack_set_info_function) setInfoFunction = nullptr;
std::atomic<MessageHandler> earlierError{nullptr};
std::atomic<MessageHandler> earlierInfo{nullptr};

// Threads libjack started inside one of our bounded calls carry that call's thread name.
bool bornOfOurCall() {
    if (lineage == Lineage::unknown) {
        char name[16] = {};
        const bool named = pthread_getname_np(pthread_self(), name, sizeof name) == 0;
        lineage = named && std::strcmp(name, kBoundedThreadName) == 0 ? Lineage::ours : Lineage::other;
    }
    return lineage == Lineage::ours && gettid() != messageThread.load(std::memory_order_acquire);
}

// Runs on libjack's threads, which it cancels asynchronously: not noexcept, as below.
bool isOwnMessage() { return ownCallDepth > 0 || ownJackThread || bornOfOurCall(); }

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
void markOwnJackThread(void*) {
    if (settingUp.load(std::memory_order_acquire) > 0) {
        messageThread.store(gettid(), std::memory_order_release);
        messageThreadRuns.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    if (!messageThreadUnknown.load(std::memory_order_acquire) &&
        gettid() != messageThread.load(std::memory_order_acquire))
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
                         bool messageThreadRunsIt) {
    const std::uint64_t runsBefore = messageThreadRuns.load(std::memory_order_acquire);
    settingUp.fetch_add(1, std::memory_order_acq_rel);
    const int result = setThreadInit(client, markOwnJackThread, nullptr);
    bool seen = !messageThreadRunsIt || result != 0;
    const auto giveUp = std::chrono::steady_clock::now() + kMessageThreadTimeout;
    while (!seen && std::chrono::steady_clock::now() < giveUp) {
        seen = messageThreadRuns.load(std::memory_order_acquire) != runsBefore;
        if (!seen)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    settingUp.fetch_sub(1, std::memory_order_acq_rel);
    if (messageThreadRunsIt && result == 0)
        messageThreadUnknown.store(!seen, std::memory_order_release);
    return result;
}

} // namespace qvl::platform
