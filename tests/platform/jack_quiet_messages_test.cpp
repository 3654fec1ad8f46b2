// Whose libjack messages are ours: the thread-init callback on threads that were there before
// a client's open (jackd2's message thread, which passes on a host's realtime messages too) and
// on threads born after it (the client's own), whenever the callback runs.

#include "platform/linux/jack_quiet_messages.h"
#include "platform/linux/bounded_call.h"
#include "platform/linux/jack_thread_callbacks.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

namespace messages = qvl::platform::jack_messages;

std::atomic<int> heard{0};
void countMessage(const char*) { heard.fetch_add(1); }

// What a client's jack_set_thread_init_callback was given.
JackThreadInitCallback initCallback = nullptr;
void* initArgument = nullptr;
int keepInitCallback(jack_client_t*, JackThreadInitCallback callback, void* argument) {
    initCallback = callback;
    initArgument = argument;
    return 0;
}

/** A thread that runs what it is handed, one job at a time, under a name. */
class Worker {
public:
    explicit Worker(const char* name)
        : thread([this, name] {
              pthread_setname_np(pthread_self(), name);
              std::unique_lock lock(mutex);
              while (!stopping) {
                  woken.wait(lock, [&] { return stopping || job != nullptr; });
                  if (job != nullptr) {
                      job();
                      job = nullptr;
                      woken.notify_all();
                  }
              }
          }) {}
    ~Worker() {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        woken.notify_all();
        thread.join();
    }
    void run(std::function<void()> work) {
        std::unique_lock lock(mutex);
        job = std::move(work);
        woken.notify_all();
        woken.wait(lock, [&] { return job == nullptr; });
    }

private:
    std::mutex mutex;
    std::condition_variable woken;
    std::function<void()> job;
    bool stopping = false;
    std::thread thread;
};

/** Whether the earlier handler hears a message written on worker. */
bool heardOn(Worker& worker) {
    const int before = heard.load();
    worker.run([] { messages::quietError("a message"); });
    return heard.load() == before + 1;
}

TEST(JackQuietMessages, AThreadThatWasThereBeforeTheOpenIsNeverOursWhenEverItRunsTheCallback) {
    messages::earlierError.store(countMessage);
    // When the thread was born: before the client's open, inside it as its first thread (the
    // message thread of a process's first client) or its last (the notification thread), or
    // after it (the process thread).
    enum class Born { beforeTheOpen, firstInTheOpen, lastInTheOpen, afterTheOpen };
    enum class Runs { nothing, clientsCallback, clientsCallbackAfterLaterSetUps, probesCallback };
    struct Case {
        const char* story;
        const char* name;
        Born born;
        Runs runs;
        bool jackd2; // PipeWire's libjack has no message thread: no list
        bool heard;
    };
    const char* const bounded = qvl::platform::kBoundedThreadName;
    const Case cases[] = {
        {"a host's thread", "host", Born::beforeTheOpen, Runs::nothing, true, true},
        {"a thread started by one of our calls", bounded, Born::beforeTheOpen, Runs::nothing, true, false},
        {"the message thread, started by a host", "host", Born::beforeTheOpen, Runs::clientsCallback, true, true},
        {"the message thread, started by our probe", bounded, Born::beforeTheOpen, Runs::clientsCallback, true, true},
        {"the message thread, started by this open", bounded, Born::firstInTheOpen, Runs::clientsCallback, true, true},
        {"the message thread, late", bounded, Born::beforeTheOpen, Runs::clientsCallbackAfterLaterSetUps, true, true},
        {"the message thread, late, started by this open", bounded, Born::firstInTheOpen,
         Runs::clientsCallbackAfterLaterSetUps, true, true},
        {"the message thread, from the probe", bounded, Born::beforeTheOpen, Runs::probesCallback, true, true},
        {"the client's notification thread", bounded, Born::lastInTheOpen, Runs::clientsCallback, true, false},
        {"the client's notification thread, before it runs the callback", bounded, Born::lastInTheOpen, Runs::nothing,
         true, false},
        {"the client's process thread", "host", Born::afterTheOpen, Runs::clientsCallback, true, false},
        {"PipeWire's client thread", "host", Born::beforeTheOpen, Runs::clientsCallback, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        std::unique_ptr<Worker> thread;
        std::unique_ptr<Worker> notification; // the open's last thread, when the case's is its first
        if (c.born == Born::beforeTheOpen)
            thread = std::make_unique<Worker>(c.name);
        qvl::platform::ThreadsBeforeOpen* const before = c.jackd2 ? qvl::platform::takeThreadsBeforeOpen() : nullptr;
        if (c.born == Born::firstInTheOpen) {
            thread = std::make_unique<Worker>(c.name);
            notification = std::make_unique<Worker>(bounded);
        } else if (c.born == Born::lastInTheOpen) {
            thread = std::make_unique<Worker>(c.name);
        } else if (c.jackd2) {
            notification = std::make_unique<Worker>(bounded);
        }
        if (before != nullptr)
            before->addAllButNewest();
        if (c.runs == Runs::probesCallback)
            qvl::platform::setMessageThreadInit(keepInitCallback, nullptr);
        else
            qvl::platform::setOwnJackThreadInit(keepInitCallback, nullptr, before);
        const JackThreadInitCallback callback = initCallback;
        void* const argument = initArgument;
        if (c.born == Born::afterTheOpen)
            thread = std::make_unique<Worker>(c.name);
        if (c.runs == Runs::clientsCallbackAfterLaterSetUps) // other bring-ups come and go first
            for (int setUp = 0; setUp < 3; ++setUp) {
                qvl::platform::ThreadsBeforeOpen* const later = qvl::platform::takeThreadsBeforeOpen();
                Worker laterNotification(bounded);
                later->addAllButNewest();
                qvl::platform::setOwnJackThreadInit(keepInitCallback, nullptr, later);
            }
        if (c.runs != Runs::nothing)
            thread->run([&] { callback(argument); });
        EXPECT_EQ(heardOn(*thread), c.heard);
    }
}

} // namespace
