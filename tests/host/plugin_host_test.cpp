/*
 * Drives PluginHost against fake bundles and, when it is built, against the real bundle. The tests
 * cover bring-up and state transfer, message forwarding, block processing with parameter changes
 * and events, and the reference checks of shutDown. Most tests end by requiring shutDown to report
 * nothing. Each of them thereby also checks that every step answered kResultOk and every reference
 * came back.
 */
#include "tests/host/test_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace qvl::test_host {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kFakePlugin = std::string(QVL_FAKE_BUNDLE_DIR) + "/fake_plugin.vst3";
constexpr ParamID kGainId = 7;

TEST(PluginHost, BringsUpProcessorAndControllerAndTransfersTheState) {
    PluginHost host(kFakePlugin);
    const auto classes = host.module().classes();
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(classes[0].category, "Audio Module Class");
    EXPECT_EQ(classes[0].subCategories, "Fx|Analyzer");
    EXPECT_EQ(classes[1].name, "FAKE Controller");

    // The fake controller sets its gain to 0.25 when it receives the processor's "FAKE" state.
    EXPECT_EQ(host.normalized(kGainId), 0.25);
    const auto parameters = host.parameters();
    ASSERT_EQ(parameters.size(), 1u);
    EXPECT_EQ(parameters[0].title, "Gain");
    EXPECT_EQ(parameters[0].units, "dB");
    EXPECT_EQ(parameters[0].defaultNormalizedValue, 0.5);
    // The controller formats 0.125 with two decimals.
    EXPECT_EQ(host.valueText(kGainId, 0.125), "0.12");
    EXPECT_EQ(host.valueOfText(kGainId, "1"), std::optional<ParamValue>(1.0));
    EXPECT_EQ(host.valueOfText(kGainId, "loud"), std::nullopt);
    // For the unknown id 99, getParamStringByValue fails, and valueText turns that into HostError.
    EXPECT_THROW(host.valueText(99, 0.0), HostError);
    EXPECT_THAT(host.shutDown(), ElementsAre());
}

TEST(PluginHost, ForwardsMessagesBetweenTheSidesAndRecordsTheEdits) {
    PluginHost host(kFakePlugin);
    // The processor answers "fake.ping" through a host message to its proxy, which forwards
    // it to the controller; the controller turns it into a complete edit.
    EXPECT_EQ(host.sendToProcessor("fake.ping", {{"value", 4}}), kResultOk);
    ASSERT_EQ(host.processorProxy().deliveries().size(), 1u);
    EXPECT_EQ(host.processorProxy().deliveries()[0].messageId, "fake.pong");
    EXPECT_EQ(host.processorProxy().deliveries()[0].result, kResultOk);
    // The processor's reply used exactly one message created through the host application.
    EXPECT_EQ(host.hostApplication().messagesCreated(), 1);

    const auto& calls = host.handler().calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, ComponentHandler::Kind::beginEdit);
    EXPECT_EQ(calls[1].kind, ComponentHandler::Kind::performEdit);
    EXPECT_EQ(calls[1].id, kGainId);
    EXPECT_DOUBLE_EQ(calls[1].value, 0.5);
    EXPECT_EQ(calls[2].kind, ComponentHandler::Kind::endEdit);
    // Without the "value" attribute, the fake processor refuses the ping.
    EXPECT_EQ(host.sendToProcessor("fake.ping"), kInvalidArgument);
    EXPECT_THAT(host.shutDown(), ElementsAre());
}

TEST(PluginHost, ProcessesBlocksWithParameterChangesAndEvents) {
    PluginHost host(kFakePlugin);
    // The refused setupProcessing throws before setActive, so the second call starts from an
    // inactive component.
    EXPECT_THROW(host.startProcessing(44100.0, 256), HostError); // the fake takes 48 kHz only
    host.startProcessing(48000.0, 256);

    ParameterChanges changes;
    // Two gain points, at offsets 0 and 10. The output changes then report 0.9, the value of the
    // last point.
    changes.add(kGainId, 0, 0.1).add(kGainId, 10, 0.9);
    // One full channel and one empty channel: the empty one is accepted and its output comes back
    // as zeros.
    const BlockResult loud = host.processBlock(4, {{0.75f, 0.5f, 0.25f, 0.0f}, {}}, &changes);
    ASSERT_EQ(loud.result, kResultOk);
    ASSERT_EQ(loud.outputs.size(), 2u);
    EXPECT_THAT(loud.outputs[0], ElementsAre(0.75f, 0.5f, 0.25f, 0.0f));
    EXPECT_THAT(loud.outputs[1], ElementsAre(0.0f, 0.0f, 0.0f, 0.0f));
    ASSERT_EQ(loud.events.size(), 1u);
    EXPECT_EQ(loud.events[0].noteOn.pitch, 69);
    ASSERT_EQ(loud.outputChanges.size(), 1u);
    EXPECT_EQ(loud.outputChanges[0].second, 0.9);
    EXPECT_EQ(loud.outputSilenceFlags, 0u);
    // The plug-in let go of every reference it took to the input list and its queue during the
    // block.
    EXPECT_EQ(changes.borrowedReferencesOfAll(), 0);
    // The fake copies the input's silence flags to its output.
    EXPECT_EQ(host.processBlock(4, {}, nullptr, nullptr, nullptr, 2).outputSilenceFlags, 2u);

    EventList refusing;
    // The list rejects the fake's note event, so the result has no events and one refusal is
    // counted.
    refusing.refuseAll();
    const BlockResult refused = host.processBlock(4, {{1.0f, 0.0f, 0.0f, 0.0f}}, nullptr, nullptr, &refusing);
    EXPECT_TRUE(refused.events.empty());
    EXPECT_EQ(refusing.refusedCount(), 1);

    // Mono in with stereo out is refused. After mono/mono is accepted, the main output has one
    // channel, and two input channels then throw.
    EXPECT_EQ(host.setBusArrangements(SpeakerArr::kMono, SpeakerArr::kStereo), kResultFalse);
    EXPECT_EQ(host.setBusArrangements(SpeakerArr::kMono, SpeakerArr::kMono), kResultTrue);
    EXPECT_EQ(host.mainChannelCount(kOutput), 1);
    EXPECT_EQ(host.processBlock(2, {{0.5f, 0.5f}}).outputs.size(), 1u);
    EXPECT_THROW(host.processBlock(2, {{0.5f, 0.5f}, {0.5f, 0.5f}}), HostError);
    EXPECT_THAT(host.shutDown(), ElementsAre());
}

TEST(PluginHost, ShutDownNamesReferencesThePluginDidNotGiveBack) {
    PluginHost host(std::string(QVL_FAKE_BUNDLE_DIR) + "/fake_plugin_keeps_context.vst3");
    // This fake bundle keeps the host context past shutdown, which shows up as exactly one
    // problem.
    EXPECT_THAT(host.shutDown(), ElementsAre(HasSubstr("still holds 1 references to the host's IHostApplication")));
}

TEST(PluginHost, ReportsABundleThatIsNoPlugin) {
    try {
        PluginHost host(std::string(QVL_FAKE_BUNDLE_DIR) + "/fake_no_entry.vst3");
        FAIL() << "loaded";
    } catch (const HostError& error) {
        EXPECT_THAT(error.what(), HasSubstr("does not export ModuleEntry"));
    }
}

// The real bundle, brought up and driven the way a DAW does it.
TEST(PluginHost, BringsUpTheBuiltBundleAndGetsEveryReferenceBack) {
    // Skips instead of failing when the real bundle has not been built.
    if (!std::filesystem::exists(Module::modulePathOf(QVL_BUNDLE_PATH))) {
        GTEST_SKIP() << "the bundle is not built";
    }
    PluginHost host(QVL_BUNDLE_PATH);
    const auto classes = host.module().classes();
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(classes[0].name, "QUORVEL");
    EXPECT_EQ(classes[1].name, "QUORVEL Controller");
    EXPECT_FALSE(host.parameters().empty());

    host.startProcessing(48000.0, 512);
    std::vector<float> input(512, 0.25f);
    const BlockResult block = host.processBlock(512, {input, input});
    EXPECT_EQ(block.result, kResultOk);
    ASSERT_EQ(block.outputs.size(), 2u);
    // The second output channel equals the input, 0.25 throughout.
    EXPECT_EQ(block.outputs[1], input); // passed through
    EXPECT_THAT(host.shutDown(), ElementsAre());
}

} // namespace
} // namespace qvl::test_host
