/*
 * Pins the VST3 ABI values in fixed tables: interface id bytes, result codes, speaker, flag and
 * event constants, and factory info records. Any change to byte order or a numeric value fails
 * here. Ids are compared through hexOf, which prints the 16 bytes exactly as they lie in memory,
 * not through the FUID word accessors.
 */
#include <gtest/gtest.h>

#include <string>

#include "sdk/vst3/vst3.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The 16 bytes of an id as 32 upper-case hex digits, in memory order.
std::string hexOf(const char8* id) {
    // Each byte becomes two digits, high nibble first, so byte 0xC0 prints as "C0". Exactly 16
    // bytes are read, so the argument must point at a full id.
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        // The cast keeps bytes above 0x7F non-negative. If char8 is signed, 0xC0 would otherwise
        // shift to a negative index into digits.
        const auto byte = static_cast<unsigned char>(id[i]);
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

} // namespace

// Expected bytes are the reference's four words written out big-endian.
TEST(InterfaceIds, MatchTheLinuxByteOrderOfEveryInterface) {
    struct Case {
        const char* name;
        const char8* id;
        const char* expected;
    };
    const Case cases[] = {
        {"FUnknown", FUnknown::iid, "0000000000000000C000000000000046"},
        {"IPluginBase", IPluginBase::iid, "22888DDB156E45AE8358B34808190625"},
        {"IPluginFactory", IPluginFactory::iid, "7A4D811C52114A1FAED9D2EE0B43BF9F"},
        {"IPluginFactory2", IPluginFactory2::iid, "0007B650F24B4C0BA464EDB9F00B2ABB"},
        {"IPluginFactory3", IPluginFactory3::iid, "4555A2ABC1234E579B12291036878931"},
        {"IPluginCompatibility", IPluginCompatibility::iid, "4AFD4B6A35D7C240A5C31414FB7D15E6"},
        {"IComponent", IComponent::iid, "E831FF31F2D54301928EBBEE25697802"},
        {"IAudioProcessor", IAudioProcessor::iid, "42043F99B7DA453CA569E79D9AAEC33D"},
        {"IProcessContextRequirements", IProcessContextRequirements::iid, "2A654303EF764E3D95B5FE83730EF6D0"},
        {"IAudioPresentationLatency", IAudioPresentationLatency::iid, "309ECE78EB7D4FAE8B2225D909FD08B6"},
        {"IEditController", IEditController::iid, "DCD7BBE37742448DA874AACC979C759E"},
        {"IEditController2", IEditController2::iid, "7F4EFE59F3204967AC27A3AEAFB63038"},
        {"IMidiMapping", IMidiMapping::iid, "DF0FF9F749B74669B63AB7327ADBF5E5"},
        {"INoteExpressionController", INoteExpressionController::iid, "B7F8F85941234872911695814F3721A3"},
        {"IUnitInfo", IUnitInfo::iid, "3D4BD6B5913A4FD2A886E768A5EB92C1"},
        {"IConnectionPoint", IConnectionPoint::iid, "70A4156F6E6E4026989148BFAA60D8D1"},
        {"IMessage", IMessage::iid, "936F033BC6C047DBBB0882F813C1E613"},
        {"IAttributeList", IAttributeList::iid, "1E5F0AEBCC7F4533A254401138AD5EE4"},
        {"IBStream", IBStream::iid, "C3BF6EA2309947529B6BF9901EE33E9B"},
        {"ISizeableStream", ISizeableStream::iid, "04F9549EE02F4E6E87E86A8747F4E17F"},
        {"IParameterChanges", IParameterChanges::iid, "A47796630BB64A56B44384A8466FEB9D"},
        {"IParamValueQueue", IParamValueQueue::iid, "01263A18ED074F6F98C9D3564686F9BA"},
        {"IEventList", IEventList::iid, "3A2C4214346349FEB2C4F397B9695A44"},
        {"IHostApplication", IHostApplication::iid, "58E595CCDB2D49698B6AAF8C36A664E5"},
        {"IComponentHandler", IComponentHandler::iid, "93A0BEA30BD045DB8E890B0CC1E46AC6"},
        {"IComponentHandler2", IComponentHandler2::iid, "F040B4B3A36045ECABCDC045B4D5A2CC"},
        {"IPlugView", IPlugView::iid, "5BC32507D06049EAA6151B522B755B29"},
        {"IPlugFrame", IPlugFrame::iid, "367FAF01AFA946938D4DA2A0ED0882A3"},
        {"IPlugViewContentScaleSupport", IPlugViewContentScaleSupport::iid, "65ED96908AC445258AADEF7A72EA703F"},
        {"IParameterFinder", IParameterFinder::iid, "0F618302215D4587A512073C77B9D383"},
        {"IRunLoop", Linux::IRunLoop::iid, "18C3536697764F1A9C5B83857A871389"},
        {"IEventHandler", Linux::IEventHandler::iid, "561E65C913A0496F813A2C35654D7983"},
        {"ITimerHandler", Linux::ITimerHandler::iid, "10BDD94F41424774821FAD8FECA72CA9"},
    };
    for (const auto& c : cases) {
        // The trace names the interface, so a failed comparison says which id differs.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hexOf(c.id), c.expected);
    }
}

TEST(InterfaceIds, CompareAsRawBytes) {
    EXPECT_TRUE(FUnknownPrivate::iidEqual(IComponent::iid, IComponent::iid));
    EXPECT_FALSE(FUnknownPrivate::iidEqual(IComponent::iid, IEditController::iid));

    // Only the last byte differs.
    const TUIDValue a = makeTUID(1, 2, 3, 4);
    // makeTUID words 4 and 5 end up in the last byte, so this shows iidEqual checks the whole id
    // and not just a prefix.
    const TUIDValue b = makeTUID(1, 2, 3, 5);
    EXPECT_FALSE(FUnknownPrivate::iidEqual(a, b));
}

TEST(Constants, KeepTheirBinaryValues) {
    EXPECT_EQ(kNoInterface, -1);
    // kResultOk and kResultTrue share the value 0, so a result cannot distinguish "ok" from
    // "true".
    EXPECT_EQ(kResultOk, 0);
    EXPECT_EQ(kResultTrue, 0);
    EXPECT_EQ(kResultFalse, 1);
    EXPECT_EQ(kInvalidArgument, 2);
    EXPECT_EQ(kNotImplemented, 3);
    EXPECT_EQ(kInternalError, 4);
    EXPECT_EQ(kNotInitialized, 5);
    EXPECT_EQ(kOutOfMemory, 6);

    // kMono is one speaker bit and kStereo is two bits (0x3). Their channel counts follow from the
    // bits set, giving 1 for mono and 6 for 5.1.
    EXPECT_EQ(SpeakerArr::kMono, 0x80000u);
    EXPECT_EQ(SpeakerArr::kStereo, 0x3u);
    EXPECT_EQ(SpeakerArr::getChannelCount(SpeakerArr::kMono), 1);
    EXPECT_EQ(SpeakerArr::getChannelCount(SpeakerArr::k51), 6);

    EXPECT_EQ(PFactoryInfo::kUnicode, 16);
    EXPECT_EQ(PClassInfo::kManyInstances, 0x7FFFFFFF);
    EXPECT_STREQ(kVstAudioEffectClass, "Audio Module Class");
    EXPECT_STREQ(kVstComponentControllerClass, "Component Controller Class");
    EXPECT_STREQ(kVstVersionString, "VST 3.8.1");
    EXPECT_STREQ(kPlatformTypeX11EmbedWindowID, "X11EmbedWindowID");

    // The parameter flags are distinct bits, so they can be combined with | as
    // StringListParameter's default flags are.
    EXPECT_EQ(ParameterInfo::kCanAutomate, 0x1);
    EXPECT_EQ(ParameterInfo::kIsReadOnly, 0x2);
    EXPECT_EQ(ParameterInfo::kIsList, 0x8);
    EXPECT_EQ(ParameterInfo::kIsHidden, 0x10);
    EXPECT_EQ(ParameterInfo::kIsBypass, 0x10000);
    EXPECT_EQ(Event::kIsLive, 1);
    EXPECT_EQ(Event::kLegacyMIDICCOutEvent, 65535);
    EXPECT_EQ(kLatencyChanged, 0x8);
    EXPECT_EQ(kParamIDMappingChanged, 0x800);
    EXPECT_EQ(ProcessContext::kTempoValid, 0x400);
    EXPECT_EQ(ProcessContext::kChordValid, 0x40000);
    EXPECT_EQ(IProcessContextRequirements::kNeedTransportState, 0x400);
    EXPECT_EQ(kInfiniteTail, 0xFFFFFFFFu);
}

TEST(FactoryRecords, CopyTextTruncatedAndTerminated) {
    const std::string longName(100, 'x');
    // The 100-character name keeps only 63 characters plus a terminator. A null vendor becomes the
    // empty string, and the cid is copied byte for byte.
    const PClassInfo2 info(IComponent::iid, PClassInfo::kManyInstances, kVstAudioEffectClass, longName.c_str(), 0,
                           "Fx|Analyzer", nullptr, "1.0.0", kVstVersionString);
    EXPECT_EQ(std::string(info.name), std::string(63, 'x'));
    EXPECT_STREQ(info.subCategories, "Fx|Analyzer");
    EXPECT_STREQ(info.vendor, "");
    EXPECT_EQ(hexOf(info.cid), "E831FF31F2D54301928EBBEE25697802");

    PClassInfoW wide;
    // fromAscii widens the name, version and sdkVersion to UTF-16 with the same 63-character limit
    // (name[63] is the terminator). It keeps category as ASCII and copies cardinality unchanged.
    wide.fromAscii(info);
    EXPECT_EQ(wide.name[0], u'x');
    EXPECT_EQ(wide.name[63], 0);
    EXPECT_EQ(std::u16string(wide.version), u"1.0.0");
    EXPECT_EQ(std::u16string(wide.sdkVersion), u"VST 3.8.1");
    EXPECT_STREQ(wide.category, "Audio Module Class");
    EXPECT_EQ(wide.cardinality, PClassInfo::kManyInstances);
}
