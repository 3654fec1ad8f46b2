#include "platform/linux/jack_quiet_messages.h"

#include "platform/linux/jack_thread_callbacks.h"

#include <dirent.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace qvl::platform {

using jack_messages::earlierError;
using jack_messages::earlierInfo;
using jack_messages::MessageHandler;
using jack_messages::quietError;
using jack_messages::quietInfo;

namespace {

// A slot is taken again only after further set-ups, each of which replaces the callback the
// message thread is to run: a late run only ever reads the newest snapshots.
constexpr unsigned kSnapshots = 8;
ThreadsBeforeOpen threadsBeforeOpen[kSnapshots];
std::atomic<unsigned> nextSnapshot{0};

// Constant-initialised and trivially destroyed: libjack may call the handlers at any time.
std::mutex installMutex;
int users = 0;
MessageHandler* errorHandlerVariable = nullptr; // libjack's own variables
MessageHandler* infoHandlerVariable = nullptr;
decltype(&jack_set_error_function) setErrorFunction = nullptr;
decltype(&jack_set_info_function) setInfoFunction = nullptr;

} // namespace

namespace {

/** Calls found(tid) for each thread of the process; false when they cannot all be listed. */
template <class Found>
bool forEachThread(Found found) noexcept {
    DIR* const tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return false;
    bool complete = true;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        if (!found(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)))) {
            complete = false;
            break;
        }
    }
    ::closedir(tasks);
    return complete;
}

} // namespace

void ThreadsBeforeOpen::take() noexcept {
    count.store(kEveryThread, std::memory_order_relaxed);
    int listed = 0;
    const bool complete = forEachThread([&](pid_t thread) {
        if (listed == kCapacity)
            return false;
        threads[listed++].store(thread, std::memory_order_relaxed);
        return true;
    });
    if (complete)
        count.store(listed, std::memory_order_release);
}

void ThreadsBeforeOpen::addAllButNewest() noexcept {
    const int before = count.load(std::memory_order_acquire);
    if (before == kEveryThread)
        return;
    // Thread ids are handed out in rising order, so the newest is the largest of those born
    // since; the id space wraps around only every few ten thousand threads of the machine.
    int listed = before;
    pid_t newest = 0;
    int newestAt = -1;
    const bool complete = forEachThread([&](pid_t thread) {
        for (int i = 0; i < before; ++i)
            if (threads[i].load(std::memory_order_relaxed) == thread)
                return true;
        if (listed == kCapacity)
            return false;
        if (thread > newest) {
            newest = thread;
            newestAt = listed;
        }
        threads[listed++].store(thread, std::memory_order_relaxed);
        return true;
    });
    if (!complete) {
        count.store(kEveryThread, std::memory_order_release);
        return;
    }
    if (newestAt >= 0) { // the client's notification thread: moved out of the list
        threads[newestAt].store(threads[listed - 1].load(std::memory_order_relaxed), std::memory_order_relaxed);
        --listed;
    }
    count.store(listed, std::memory_order_release);
}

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

OwnJackCalls::OwnJackCalls() noexcept { jack_messages::enterOwnCall(); }

OwnJackCalls::~OwnJackCalls() { jack_messages::leaveOwnCall(); }

ThreadsBeforeOpen* takeThreadsBeforeOpen() noexcept {
    ThreadsBeforeOpen& slot = threadsBeforeOpen[nextSnapshot.fetch_add(1, std::memory_order_relaxed) % kSnapshots];
    slot.take();
    return &slot;
}

int setOwnJackThreadInit(decltype(&jack_set_thread_init_callback) setThreadInit, jack_client_t* client,
                         const ThreadsBeforeOpen* before) {
    return setThreadInit(client, jack_messages::markOwnJackThread, const_cast<ThreadsBeforeOpen*>(before));
}

int setMessageThreadInit(decltype(&jack_set_thread_init_callback) setThreadInit, jack_client_t* client) {
    return setThreadInit(client, jack_messages::markMessageThread, nullptr);
}

} // namespace qvl::platform
