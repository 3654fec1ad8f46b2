#pragma once

#include "midi/midi_device_status.h"
#include "sdk/vst3/helpers/edit_controller.h"

namespace qvl::plugin {

// The plug-in's edit controller: the parameter table with its interlocks, and the
// requests to the processor over the connection point. [host main thread]
class Controller : public Steinberg::Vst::EditControllerEx1 {
public:
    Controller();
    ~Controller() override;

    static Steinberg::FUnknown* createInstance(void* context);

    Steinberg::tresult initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult terminate() override;
    Steinberg::tresult notify(Steinberg::Vst::IMessage* message) override;
    // Shows the settings and the learned pads of a state the processor wrote, read with the
    // processor's own reader; a state it refuses changes nothing (kResultFalse). The host is
    // not told of these writes.
    Steinberg::tresult setComponentState(Steinberg::IBStream* state) override;
    // Stores value with the interlocks between parameters; refuses NaN and infinity.
    Steinberg::tresult setParamNormalized(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::IPlugView* createView(Steinberg::FIDString name) override;

    // Cancels (0), records (2 to 12) or forgets (-12 to -1) a percussion pad, with the
    // local effects on the percussion display values; other commands do nothing.
    void sendPercussionCommand(Steinberg::int32 command);
    // Enters (-3) or leaves (-1) the pad preview, or plays pad 1 to 11; others do nothing.
    void sendPercussionPlay(Steinberg::int32 slot);
    // Asks the processor for its device status, answered through notify.
    void queryMidiStatus();
    // Switches the processor's MIDI device output; an undeliverable request shows as failed.
    void sendMidiEnabled(bool enabled);

    // The last MidiDeviceStatus the processor reported, as its integer value.
    Steinberg::int64 getMidiStatus() const { return midiStatus; }

private:
    // Sends messageID with one integer attribute (none when attribute is null); the
    // peer's answer, or kResultFalse when the host gives no message.
    Steinberg::tresult sendRequest(const char* messageID, const char* attribute, Steinberg::int64 value);
    // Sends "qvl.midi.set"; true when the processor took it.
    bool requestMidiEnabled(bool enabled);
    void markMidiFailed();
    void forgetPercussionPad(int pad);
    void clearPercussionRecording();
    Steinberg::tresult setBaseValue(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value);
    // The base store without interlocks, for a finite value only.
    void setBaseValueIfFinite(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value);

    Steinberg::int64 midiStatus = static_cast<Steinberg::int64>(midi::MidiDeviceStatus::off);
};

} // namespace qvl::plugin
