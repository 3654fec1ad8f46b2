#pragma once

#include "midi/midi_device_status.h"

#include <cstdint>

namespace qvl::plugin {

// Messages between controller and processor over the connection point.
// Every attribute is a 64-bit integer.

// Controller to processor: switch the MIDI device output; answered with kMidiStatusMessage.
inline constexpr const char* kMidiSetMessage = "qvl.midi.set";
inline constexpr const char* kMidiEnabledAttribute = "enabled";
// Controller to processor: ask for the device status; answered with kMidiStatusMessage.
inline constexpr const char* kMidiQueryMessage = "qvl.midi.query";
// Processor to controller: the sender's MidiDeviceStatus.
inline constexpr const char* kMidiStatusMessage = "qvl.midi.status";
inline constexpr const char* kMidiStatusAttribute = "status";
// Controller to processor: record, cancel or forget a percussion pad.
inline constexpr const char* kPercussionMessage = "qvl.percussion";
inline constexpr const char* kPercussionCommandAttribute = "command";
// Controller to processor: enter or leave the pad preview, or play a pad.
inline constexpr const char* kPercussionPlayMessage = "qvl.percussion.play";
inline constexpr const char* kPercussionSlotAttribute = "slot";

// "command": 0 cancels the running recording, 2 to 12 record pad command - 1,
// -12 to -1 forget pad -command - 1. Everything else is refused.
inline constexpr std::int32_t kPercussionCancelRecording = 0;

constexpr bool isPercussionRecordCommand(std::int64_t command) noexcept { return command >= 2 && command <= 12; }
constexpr bool isPercussionForgetCommand(std::int64_t command) noexcept { return command >= -12 && command <= -1; }
constexpr bool isPercussionCommand(std::int64_t command) noexcept {
    return command == kPercussionCancelRecording || isPercussionRecordCommand(command) ||
           isPercussionForgetCommand(command);
}
constexpr int padToRecord(std::int64_t recordCommand) noexcept { return static_cast<int>(recordCommand - 1); }
constexpr int padToForget(std::int64_t forgetCommand) noexcept { return static_cast<int>(-forgetCommand - 1); }

// "slot": enter or leave preview mode, or 1 to 11 to play that pad's preview.
inline constexpr std::int32_t kPercussionPreviewEnter = -3;
inline constexpr std::int32_t kPercussionPreviewLeave = -1;

constexpr bool isPercussionPlaySlot(std::int64_t slot) noexcept {
    return slot == kPercussionPreviewEnter || slot == kPercussionPreviewLeave || (slot >= 1 && slot <= 11);
}

// Processor-internal values of its pending requests (1 to 11: record that pad).
inline constexpr std::int32_t kPercussionNoCommand = -1;
inline constexpr std::int32_t kPercussionCancelPending = -2;
inline constexpr std::int32_t kPercussionNoPreviewRequest = -2;

// Valid "status" values: the MidiDeviceStatus range.
constexpr bool isMidiDeviceStatus(std::int64_t status) noexcept {
    return status >= static_cast<std::int64_t>(midi::MidiDeviceStatus::off) &&
           status <= static_cast<std::int64_t>(midi::MidiDeviceStatus::failed);
}

} // namespace qvl::plugin
