/*
 * Declares the processor-side interfaces and the plain structures that host and plug-in share by
 * memory, with their aliases and constants. Each structure is read field by field by the other
 * side, so the static_asserts at the end pin every size, alignment and offset. ProcessData ties
 * one process call together: it points to an AudioBusBuffers per bus, the parameter change queues,
 * the event lists and an optional ProcessContext. Each interface carries its id for queryInterface
 * and has a protected destructor.
 */
#pragma once

// The processor side: IComponent, IAudioProcessor and its extensions, buses,
// speaker arrangements and the structures of one process call.

#include <bit>
#include <cstddef>

#include "sdk/vst3/events.h"
#include "sdk/vst3/parameters.h"

namespace Steinberg::Vst {

using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using Sample32 = float;
using Sample64 = double;
using SampleRate = double;
using TSamples = int64;
using SpeakerArrangement = uint64; // one bit per speaker
using Speaker = uint64;

// The enum starts at 0, so kNumMediaTypes counts the two media types before it and equals 2.
enum MediaTypes { kAudio = 0, kEvent, kNumMediaTypes };
enum BusDirections { kInput = 0, kOutput };
enum BusTypes { kMain = 0, kAux };
enum IoModes { kSimple = 0, kAdvanced, kOfflineProcessing };
enum ProcessModes { kRealtime = 0, kPrefetch, kOffline };
// These are the values of symbolicSampleSize in ProcessSetup and ProcessData; ProcessData defaults
// to kSample32.
enum SymbolicSampleSizes { kSample32 = 0, kSample64 };

inline constexpr uint32 kNoTail = 0;
inline constexpr uint32 kInfiniteTail = kMaxInt32u;

// Each speaker is one bit of the 64-bit arrangement; the shifts are done in int and fit, since the
// largest shift here is 19.
inline constexpr Speaker kSpeakerL = 1 << 0;
inline constexpr Speaker kSpeakerR = 1 << 1;
inline constexpr Speaker kSpeakerC = 1 << 2;
inline constexpr Speaker kSpeakerLfe = 1 << 3;
inline constexpr Speaker kSpeakerLs = 1 << 4;
inline constexpr Speaker kSpeakerRs = 1 << 5;
inline constexpr Speaker kSpeakerM = 1 << 19; // mono has its own bit, not kSpeakerL

namespace SpeakerArr {

inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kMono = kSpeakerM;
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
// Sets bits 0 to 5, so the value of k51 is 0x3F.
inline constexpr SpeakerArrangement k51 = kSpeakerL | kSpeakerR | kSpeakerC | kSpeakerLfe | kSpeakerLs | kSpeakerRs;

// The channel count is the number of set bits: kMono gives 1, kStereo 2 and k51 6.
constexpr int32 getChannelCount(SpeakerArrangement arrangement) noexcept { return std::popcount(arrangement); }

} // namespace SpeakerArr

struct BusInfo {
    enum BusFlags {
        kDefaultActive = 1 << 0,
        kIsControlVoltage = 1 << 1,
    };

    MediaType mediaType;
    BusDirection direction;
    int32 channelCount; // audio: of the arrangement; events: MIDI channels
    String128 name;
    BusType busType;
    uint32 flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel; // -1 = all channels
};

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

struct AudioBusBuffers {
    int32 numChannels;
    uint64 silenceFlags; // bit n set: channel n is all zeros
    // Both pointer members share the same 8 bytes at offset 16, as the asserts below check.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };

    // Setting channelBuffers64 to null also nulls the storage that channelBuffers32 shares.
    AudioBusBuffers() noexcept : numChannels(0), silenceFlags(0), channelBuffers64(nullptr) {}
};

struct FrameRate {
    enum FrameRateFlags {
        kPullDownRate = 1 << 0,
        kDropRate = 1 << 1,
    };

    uint32 framesPerSecond;
    uint32 flags;
};

struct Chord {
    enum Masks {
        kChordMask = 0x0FFF,
        kReservedMask = 0xF000,
    };

    uint8 keyNote;
    uint8 rootNote;
    // kChordMask covers the low 12 bits of chordMask and kReservedMask the top 4 bits.
    int16 chordMask;
};

struct ProcessContext {
    enum StatesAndFlags {
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kProjectTimeMusicValid = 1 << 9,
        kTempoValid = 1 << 10,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTimeSigValid = 1 << 13,
        kSmpteValid = 1 << 14,
        kClockValid = 1 << 15,
        kContTimeValid = 1 << 17,
        kChordValid = 1 << 18,
    };

    // Holds StatesAndFlags bits; the enum gives no meaning to bits 0, 4 to 7 and 16.
    uint32 state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;
    TSamples continousTimeSamples; // spelling as hosts know it
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};

// One block; everything reachable from it is valid only during the process call.
struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples; // 0 in a call that only flushes parameter changes
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges; // may be null
    IEventList* inputEvents;                   // may be null
    IEventList* outputEvents;                  // may be null
    ProcessContext* processContext;            // may be null

    // Pointers start null and counts start at zero, so a default ProcessData describes an empty
    // block of 32-bit samples.
    ProcessData() noexcept
        : processMode(0),
          symbolicSampleSize(kSample32),
          numSamples(0),
          numInputs(0),
          numOutputs(0),
          inputs(nullptr),
          outputs(nullptr),
          inputParameterChanges(nullptr),
          outputParameterChanges(nullptr),
          inputEvents(nullptr),
          outputEvents(nullptr),
          processContext(nullptr) {}
};

class IComponent : public IPluginBase {
public:
    // kResultFalse when there is no separate controller; may come before initialize.
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;

    // Hosts and plug-ins ask for this interface by this exact value, so it must not change.
    static constexpr TUIDValue iid = makeTUID(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

protected:
    // The destructor is protected and non-virtual, so an interface pointer cannot be deleted
    // directly and the object's lifetime goes through addRef and release.
    ~IComponent() = default;
};

class IAudioProcessor : public FUnknown {
public:
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                       int32 numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    // May arrive on the audio thread.
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32 getTailSamples() = 0;

    static constexpr TUIDValue iid = makeTUID(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

protected:
    ~IAudioProcessor() = default;
};

class IProcessContextRequirements : public FUnknown {
public:
    // Bits 0 to 10, ORed together in the result of getProcessContextRequirements: for example,
    // kNeedTempo | kNeedTimeSignature gives 0xC0.
    enum Flags {
        kNeedSystemTime = 1 << 0,
        kNeedContinousTimeSamples = 1 << 1,
        kNeedProjectTimeMusic = 1 << 2,
        kNeedBarPositionMusic = 1 << 3,
        kNeedCycleMusic = 1 << 4,
        kNeedSamplesToNextClock = 1 << 5,
        kNeedTempo = 1 << 6,
        kNeedTimeSignature = 1 << 7,
        kNeedChord = 1 << 8,
        kNeedFrameRate = 1 << 9,
        kNeedTransportState = 1 << 10,
    };

    // Asked once between initialize and setActive.
    virtual uint32 getProcessContextRequirements() = 0;

    static constexpr TUIDValue iid = makeTUID(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

protected:
    ~IProcessContextRequirements() = default;
};

class IAudioPresentationLatency : public FUnknown {
public:
    virtual tresult setAudioPresentationLatencySamples(BusDirection dir, int32 busIndex, uint32 latencyInSamples) = 0;

    static constexpr TUIDValue iid = makeTUID(0x309ECE78, 0xEB7D4FAE, 0x8B2225D9, 0x09FD08B6);

protected:
    ~IAudioPresentationLatency() = default;
};

// Each size, alignment and offset below is the one the other side of the interface reads, so
// reordering a field, changing its type or packing differently fails the build.
static_assert(sizeof(SpeakerArrangement) == 8);
// Mono is bit 19 (0x80000); stereo is bits 0 and 1 (0x3).
static_assert(SpeakerArr::kMono == 0x80000 && SpeakerArr::kStereo == 0x3);

// Three int32 fields take 12 bytes, the 256-byte name ends at 268, and busType and flags bring the
// size to 276.
static_assert(sizeof(BusInfo) == 276 && alignof(BusInfo) == 4);
static_assert(offsetof(BusInfo, mediaType) == 0);
static_assert(offsetof(BusInfo, direction) == 4);
static_assert(offsetof(BusInfo, channelCount) == 8);
static_assert(offsetof(BusInfo, name) == 12);
static_assert(offsetof(BusInfo, busType) == 268);
static_assert(offsetof(BusInfo, flags) == 272);

static_assert(sizeof(RoutingInfo) == 12 && alignof(RoutingInfo) == 4);
static_assert(offsetof(RoutingInfo, mediaType) == 0);
static_assert(offsetof(RoutingInfo, busIndex) == 4);
static_assert(offsetof(RoutingInfo, channel) == 8);

// Three int32 fields end at 12; the double needs 8-byte alignment, so 4 bytes of padding put
// sampleRate at 16 and the size at 24.
static_assert(sizeof(ProcessSetup) == 24 && alignof(ProcessSetup) == 8);
static_assert(offsetof(ProcessSetup, processMode) == 0);
static_assert(offsetof(ProcessSetup, symbolicSampleSize) == 4);
static_assert(offsetof(ProcessSetup, maxSamplesPerBlock) == 8);
static_assert(offsetof(ProcessSetup, sampleRate) == 16);

// Four bytes of padding after numChannels put the 8-byte silenceFlags at 8; the union follows at
// 16.
static_assert(sizeof(AudioBusBuffers) == 24 && alignof(AudioBusBuffers) == 8);
static_assert(offsetof(AudioBusBuffers, numChannels) == 0);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8);
static_assert(offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(offsetof(AudioBusBuffers, channelBuffers64) == 16);

// Five int32 fields end at 20 and are padded to 24 for the first pointer; seven 8-byte pointers
// then end at 80, which assumes 8-byte pointers.
static_assert(sizeof(ProcessData) == 80 && alignof(ProcessData) == 8);
static_assert(offsetof(ProcessData, processMode) == 0);
static_assert(offsetof(ProcessData, symbolicSampleSize) == 4);
static_assert(offsetof(ProcessData, numSamples) == 8);
static_assert(offsetof(ProcessData, numInputs) == 12);
static_assert(offsetof(ProcessData, numOutputs) == 16);
static_assert(offsetof(ProcessData, inputs) == 24);
static_assert(offsetof(ProcessData, outputs) == 32);
static_assert(offsetof(ProcessData, inputParameterChanges) == 40);
static_assert(offsetof(ProcessData, outputParameterChanges) == 48);
static_assert(offsetof(ProcessData, inputEvents) == 56);
static_assert(offsetof(ProcessData, outputEvents) == 64);
static_assert(offsetof(ProcessData, processContext) == 72);

static_assert(sizeof(FrameRate) == 8 && alignof(FrameRate) == 4);
static_assert(offsetof(FrameRate, framesPerSecond) == 0);
static_assert(offsetof(FrameRate, flags) == 4);

// Two uint8 fields are followed by an int16 aligned to 2, for a size of 4.
static_assert(sizeof(Chord) == 4 && alignof(Chord) == 2);
static_assert(offsetof(Chord, keyNote) == 0);
static_assert(offsetof(Chord, rootNote) == 1);
static_assert(offsetof(Chord, chordMask) == 2);

// Padding after the uint32 state puts sampleRate at 8. Chord at 88 takes 4 bytes and frameRate at
// 96 takes 8. samplesToNextClock ends at 108, which is rounded up to 112.
static_assert(sizeof(ProcessContext) == 112 && alignof(ProcessContext) == 8);
static_assert(offsetof(ProcessContext, state) == 0);
static_assert(offsetof(ProcessContext, sampleRate) == 8);
static_assert(offsetof(ProcessContext, projectTimeSamples) == 16);
static_assert(offsetof(ProcessContext, systemTime) == 24);
static_assert(offsetof(ProcessContext, continousTimeSamples) == 32);
static_assert(offsetof(ProcessContext, projectTimeMusic) == 40);
static_assert(offsetof(ProcessContext, barPositionMusic) == 48);
static_assert(offsetof(ProcessContext, cycleStartMusic) == 56);
static_assert(offsetof(ProcessContext, cycleEndMusic) == 64);
static_assert(offsetof(ProcessContext, tempo) == 72);
static_assert(offsetof(ProcessContext, timeSigNumerator) == 80);
static_assert(offsetof(ProcessContext, timeSigDenominator) == 84);
static_assert(offsetof(ProcessContext, chord) == 88);
static_assert(offsetof(ProcessContext, smpteOffsetSubframes) == 92);
static_assert(offsetof(ProcessContext, frameRate) == 96);
static_assert(offsetof(ProcessContext, samplesToNextClock) == 104);

} // namespace Steinberg::Vst
