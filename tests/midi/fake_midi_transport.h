#pragma once

// A MidiTransport for the tests: any bring-up step can be made to fail, a send can fail
// after a number of words, and the test sees every call, every word and what is still held.

#include "platform/midi_transport.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qvl::test {

enum class TransportStep {
    loadLibrary,
    enterApartment,
    serviceAvailable,
    claimMarker,
    openSession,
    createDevice,
    connect,
    attach,
    open
};

/** What the fake does and what it saw; shared with the test, since the SharedSource owns the
    transport itself. */
struct FakeTransportScript {
    std::optional<TransportStep> failingStep; // this step answers false (under mutex while retries run)
    platform::MarkerClaim markerClaim = platform::MarkerClaim::claimed; // the marker step's answer
    std::optional<std::size_t> wordsBeforeFailure;                      // later sends fail
    std::atomic<bool> lost{false}; // the device went away underneath, as a server that dies

    std::mutex mutex; // sends come from sender threads
    std::vector<std::string> calls;
    std::vector<std::uint32_t> words;
    std::string sessionName, markerName, portName;
    bool markerHeld = false;
    bool sessionOpen = false; // a client, with whatever was made on it
    bool running = false;
    int closes = 0;
    std::chrono::milliseconds bringUpBudget{0};         // the latest bring-up's
    std::vector<std::chrono::milliseconds> lookBudgets; // each look at the service: its bring-up's budget
    std::atomic<int> lookMilliseconds{0};               // how long each look takes, as with a slow server
    std::atomic<int> looksUnderWay{0};

    std::vector<std::uint32_t> sentWords() {
        const std::lock_guard lock(mutex);
        return words;
    }
    void clearWords() {
        const std::lock_guard lock(mutex);
        words.clear();
    }
};

class FakeMidiTransport final : public platform::MidiTransport {
public:
    explicit FakeMidiTransport(std::shared_ptr<FakeTransportScript> script) : s(std::move(script)) {}

    void limitBringUp(std::chrono::milliseconds budget, const std::atomic<bool>*, bool) noexcept override {
        s->bringUpBudget = budget;
    }
    bool loadLibrary() override { return step(TransportStep::loadLibrary, "loadLibrary"); }
    bool enterApartment() override { return step(TransportStep::enterApartment, "enterApartment"); }
    bool serviceAvailable(std::chrono::steady_clock::time_point) override {
        {
            const std::lock_guard lock(s->mutex);
            s->lookBudgets.push_back(s->bringUpBudget);
        }
        ++s->looksUnderWay;
        std::this_thread::sleep_for(std::chrono::milliseconds(s->lookMilliseconds.load()));
        --s->looksUnderWay;
        return step(TransportStep::serviceAvailable, "serviceAvailable");
    }
    platform::MarkerClaim claimMarker(const char* name) override {
        record("claimMarker");
        s->markerName = name;
        s->markerHeld = s->markerClaim == platform::MarkerClaim::claimed;
        return s->markerClaim;
    }
    bool openSession(const char* name) override {
        s->sessionName = name;
        s->sessionOpen = step(TransportStep::openSession, "openSession");
        return s->sessionOpen;
    }
    bool createDevice(const platform::VirtualMidiDeviceDescription& description) override {
        s->portName = description.description;
        return step(TransportStep::createDevice, "createDevice");
    }
    bool connect() override { return step(TransportStep::connect, "connect"); }
    bool attach() override { return step(TransportStep::attach, "attach"); }
    bool open() override {
        s->running = step(TransportStep::open, "open");
        return s->running;
    }

    bool sendWord(std::uint32_t word) noexcept override {
        const std::lock_guard lock(s->mutex);
        if (!s->running || s->lost || (s->wordsBeforeFailure && s->words.size() >= *s->wordsBeforeFailure))
            return false;
        s->words.push_back(word);
        return true;
    }

    bool usable() const noexcept override { return !s->running || !s->lost; }

    void close() noexcept override {
        record("close");
        s->markerHeld = s->sessionOpen = s->running = false;
        s->lost = false;
        ++s->closes;
    }

private:
    void record(const char* call) {
        const std::lock_guard lock(s->mutex);
        s->calls.emplace_back(call);
    }
    bool step(TransportStep which, const char* call) {
        const std::lock_guard lock(s->mutex); // a retry's steps come from the keeper's thread
        s->calls.emplace_back(call);
        return s->failingStep != which;
    }

    std::shared_ptr<FakeTransportScript> s;
};

} // namespace qvl::test
