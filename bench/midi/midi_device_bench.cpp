// The device output against a private jackd (dummy driver, 48 kHz, 256-frame periods):
// the delay from a note's due time to its arrival at another JACK client, and the CPU time
// the sender's worker takes per second, idle and while sending. Prints a table; run the
// Release build.

#include "midi/backend.h"
#include "midi/midi_device_sender.h"
#include "platform/testing/jack_test_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using qvl::NoteEvent;
using qvl::midi::MidiDeviceSender;
using qvl::midi::MidiDeviceStatus;
using qvl::platform::testing::JackMidiReceiver;
using qvl::platform::testing::JackTestServer;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000.0;
constexpr int kNotes = 400;                                  // 200 note-ons, 200 note-offs
constexpr auto kNoteSpacing = std::chrono::milliseconds(10); // as a block every 10 ms
constexpr auto kCpuPhase = std::chrono::seconds(4);

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double processCpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

NoteEvent noteEvent(bool off, int pitch) {
    NoteEvent event{};
    event.isOff = off ? 1 : 0;
    event.note.noteId = pitch;
    event.note.pitch = static_cast<std::int16_t>(pitch);
    event.note.velocity = 0.8f;
    return event;
}

/** Plays notes one block apart, each due at its block's start; returns their due times. */
std::vector<std::int64_t> playNotes(MidiDeviceSender& sender, int count) {
    std::vector<std::int64_t> due;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_until(start + i * kNoteSpacing);
        due.push_back(nowNs());
        const std::uint64_t token = sender.beginBlock(true, kRate);
        sender.enqueue(noteEvent(i % 2 == 1, 48 + (i / 2) % 24), token);
    }
    return due;
}

/** Process CPU time per wall second over one phase. */
double cpuPerSecond(const std::function<void()>& phase) {
    const double cpuStart = processCpuSeconds();
    const Clock::time_point wallStart = Clock::now();
    phase();
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    return (processCpuSeconds() - cpuStart) / wall;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

} // namespace

int main() {
    if (JackTestServer::program().empty()) {
        std::printf("jackd is not installed (Debian package jackd2): no figures\n");
        return 0;
    }
    JackTestServer server;
    std::string error;
    if (!server.start(error)) {
        std::printf("jackd did not start: %s\n", error.c_str());
        return 1;
    }
    MidiDeviceSender sender(qvl::midi::createBackend());
    sender.setEnabled(true);
    JackMidiReceiver receiver;
    if (sender.status() != MidiDeviceStatus::running || !receiver.open(error) ||
        !receiver.connectFrom("QUORVEL:Detected notes")) {
        std::printf("the device did not come up (status %d) %s\n", static_cast<int>(sender.status()), error.c_str());
        return 1;
    }

    const std::vector<std::int64_t> due = playNotes(sender, kNotes);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto got = receiver.received();
    // Messages arrive in order; one lost (a client that missed its JACK cycle on a loaded
    // machine) is skipped, so it shifts nothing.
    auto matches = [](std::size_t i, const qvl::platform::testing::ReceivedMidi& message) {
        const NoteEvent played = noteEvent(i % 2 == 1, 48 + static_cast<int>(i / 2) % 24);
        return message.status == (played.isOff != 0 ? 0x80 : 0x90) && message.data1 == played.note.pitch;
    };
    std::vector<double> delaysMs;
    std::size_t next = 0;
    for (const auto& message : got) {
        while (next < due.size() && !matches(next, message))
            ++next;
        if (next == due.size())
            break;
        delaysMs.push_back(static_cast<double>(message.arrivalNs - due[next++]) / 1e6);
    }

    std::printf("MIDI device output over JACK (dummy driver, %d Hz, %d-frame periods = %.2f ms)\n",
                JackTestServer::kSampleRate, JackTestServer::kPeriodFrames, JackTestServer::periodSeconds() * 1e3);
    std::printf("  notes due %d, received %zu, matched %zu\n", kNotes, got.size(), delaysMs.size());
    if (!delaysMs.empty())
        std::printf("  delay from due time to arrival: median %.2f ms, 99th percentile %.2f ms, max %.2f ms\n",
                    percentile(delaysMs, 0.5), percentile(delaysMs, 0.99), percentile(delaysMs, 1.0));

    // The device stays open while the output is off, so the JACK clients' own cost is in the
    // baseline and the difference is the worker's.
    sender.setEnabled(false);
    const double baseline = cpuPerSecond([] { std::this_thread::sleep_for(kCpuPhase); });
    sender.setEnabled(true);
    const double idle = cpuPerSecond([] { std::this_thread::sleep_for(kCpuPhase); });
    const int sendingNotes = static_cast<int>(kCpuPhase / kNoteSpacing);
    const double sending = cpuPerSecond([&] { playNotes(sender, sendingNotes); });
    std::printf(
        "  process CPU per second: output off %.2f ms, on and idle %.2f ms, on and sending 100 notes/s %.2f ms\n",
        baseline * 1e3, idle * 1e3, sending * 1e3);
    std::printf("  sender worker CPU per second: idle %.2f ms, sending %.2f ms (the feeding thread included)\n",
                (idle - baseline) * 1e3, (sending - baseline) * 1e3);
    return 0;
}
