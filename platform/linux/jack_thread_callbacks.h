#pragma once

// What runs on libjack's own threads. libjack cancels them asynchronously when a client
// closes, at whatever instruction they are; the unwinding then ends the process in
// std::terminate at any frame whose exception table has no entry for that instruction, and
// a build with sanitizers gives every function such a table. So this code is built without
// exception tables (jack_thread_callbacks.cpp), which lets a cancellation unwind through it
// from anywhere; what it calls is inline here, libjack's or the C library's.

#include "platform/linux/jack_library.h"
#include "platform/linux/word_ring.h"

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>

namespace qvl::platform {

/** What the process and shutdown callbacks share with the sending side. Everything the
    callbacks read is written before the release store of attached; each process cycle ends
    with a release step of cycles, so the owner can free it after closing the client. It
    keeps its own copy of the functions: a close still pending may outlive the transport. */
struct Delivery {
    JackDeviceFunctions jack;
    jack_port_t* port = nullptr;
    WordRing ring;
    std::atomic<bool> attached{false};
    std::atomic<bool> serverGone{false};
    std::atomic<pthread_t> processThread{};   // the process callback's thread, once activated
    std::atomic<pid_t> notificationThread{0}; // the thread id of libjack's notification thread, once it reported
    std::atomic<std::uint64_t> cycles{0};
    bool threadInitSet = false;   // set up with the client
    Delivery* nextLost = nullptr; // in LostClients
    void* module = nullptr;       // LostClients' hold on this module, or null
};

/** The process callback: the ring's words into the port. [JACK process thread] no
    allocation, no locks. */
int deliverWords(jack_nframes_t frameCount, void* delivery);
/** The shutdown callbacks: the info one, then the plain one. */
void noteServerGoneFirst(jack_status_t, const char*, void* delivery);
void noteServerGoneAgain(void* delivery);

/** The thread ids of the process at one moment. Written by one set-up at a time per slot
    and read by the thread-init callback on libjack's threads, so every entry is atomic. */
class ThreadsBeforeOpen {
public:
    static constexpr int kCapacity = 4096;

    /** Lists the threads. [not for a realtime thread] */
    void take() noexcept;
    /** Adds the threads born since take() but the newest of them. [not for a realtime thread] */
    void addAllButNewest() noexcept;
    bool has(pid_t thread) const;

private:
    static constexpr int kEveryThread = -1; // not listed: every thread counts as there before
    std::atomic<int> count{kEveryThread};
    std::atomic<pid_t> threads[kCapacity];
};

namespace jack_messages {

using MessageHandler = void (*)(const char*);

/** The handlers installed before ours, which hear what is not ours. */
extern std::atomic<MessageHandler> earlierError;
extern std::atomic<MessageHandler> earlierInfo;

/** Ours, as libjack's error and info handlers. */
void quietError(const char* message);
void quietInfo(const char* message);

/** What this thread writes from now on is ours, until as many leaves. */
void enterOwnCall() noexcept;
void leaveOwnCall() noexcept;

/** Thread-init callbacks: before is the client's ThreadsBeforeOpen or null. */
void markOwnJackThread(void* before);
void markMessageThread(void*);

} // namespace jack_messages
} // namespace qvl::platform
