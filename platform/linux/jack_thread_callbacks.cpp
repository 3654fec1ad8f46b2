// Built without exception tables: see the header.

#include "platform/linux/jack_thread_callbacks.h"

#include "platform/linux/bounded_thread_name.h"

#include <pthread.h>
#include <unistd.h>

#include <cstring>

namespace qvl::platform {

int deliverWords(jack_nframes_t frameCount, void* argument) {
    auto& delivery = *static_cast<Delivery*>(argument);
    if (!delivery.attached.load(std::memory_order_acquire))
        return 0;
    void* buffer = delivery.jack.portGetBuffer(delivery.port, frameCount);
    delivery.jack.midiClearBuffer(buffer);
    std::uint32_t word = 0;
    while (delivery.ring.front(word)) {
        const jack_midi_data_t bytes[3] = {static_cast<jack_midi_data_t>(word >> 16 & 0xFF),
                                           static_cast<jack_midi_data_t>(word >> 8 & 0xFF),
                                           static_cast<jack_midi_data_t>(word & 0xFF)};
        if (delivery.jack.midiEventWrite(buffer, 0, bytes, sizeof bytes) != 0)
            break; // the port buffer is full: the rest waits for the next cycle
        delivery.ring.pop();
    }
    delivery.cycles.fetch_add(1, std::memory_order_acq_rel);
    return 0;
}

namespace {

// libjack reports a lost server up to twice, first through the info callback, then through
// the plain one: from the notification thread (on a server's last notification, and when the
// server's socket closes) and from the process thread.
void noteServerGone(Delivery& delivery) {
    const pthread_t process = delivery.processThread.load(std::memory_order_acquire);
    if (process == pthread_t{} || pthread_equal(process, pthread_self()) == 0)
        delivery.notificationThread.store(gettid(), std::memory_order_release);
    delivery.serverGone.store(true, std::memory_order_release);
}

} // namespace

void noteServerGoneFirst(jack_status_t, const char*, void* argument) {
    noteServerGone(*static_cast<Delivery*>(argument));
}

void noteServerGoneAgain(void* argument) { noteServerGone(*static_cast<Delivery*>(argument)); }

bool ThreadsBeforeOpen::has(pid_t thread) const {
    const int listed = count.load(std::memory_order_acquire);
    if (listed == kEveryThread)
        return true;
    for (int i = 0; i < listed; ++i)
        if (threads[i].load(std::memory_order_relaxed) == thread)
            return true;
    return false;
}

namespace jack_messages {

std::atomic<MessageHandler> earlierError{nullptr};
std::atomic<MessageHandler> earlierInfo{nullptr};

namespace {

thread_local int ownCallDepth = 0;
thread_local bool ownJackThread = false;
enum class Lineage : unsigned char { unknown, ours, other };
thread_local Lineage lineage = Lineage::unknown;

// Threads libjack started inside one of our bounded calls carry that call's thread name.
bool bornOfOurCall() {
    if (lineage == Lineage::unknown) {
        char name[16] = {};
        const bool named = pthread_getname_np(pthread_self(), name, sizeof name) == 0;
        lineage = named && std::strcmp(name, kBoundedThreadName) == 0 ? Lineage::ours : Lineage::other;
    }
    return lineage == Lineage::ours;
}

bool isOwnMessage() { return ownCallDepth > 0 || ownJackThread || bornOfOurCall(); }

} // namespace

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

void enterOwnCall() noexcept { ++ownCallDepth; }

void leaveOwnCall() noexcept { --ownCallDepth; }

// The message thread passes on what every client's realtime threads write: never ours,
// whatever thread it was started from.
void markMessageThread(void*) {
    ownJackThread = false;
    lineage = Lineage::other;
}

void markOwnJackThread(void* before) {
    if (before != nullptr && static_cast<const ThreadsBeforeOpen*>(before)->has(gettid()))
        markMessageThread(nullptr);
    else
        ownJackThread = true;
}

} // namespace jack_messages
} // namespace qvl::platform
