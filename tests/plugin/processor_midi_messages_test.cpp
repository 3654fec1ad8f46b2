// The processor's device messages through the host's connection, with no JACK server to find:
// the device output is unsupported, and every answer says so.

#include "platform/testing/child_process.h"
#include "tests/host/test_host.h"

#include <gtest/gtest.h>

namespace {

using namespace qvl::test_host;
using namespace Steinberg;

std::vector<ConnectionProxy::Delivery> statusAnswers(PluginHost& host) {
    std::vector<ConnectionProxy::Delivery> answers;
    for (const auto& delivery : host.processorProxy().deliveries())
        if (delivery.messageId == "qvl.midi.status")
            answers.push_back(delivery);
    return answers;
}

TEST(ProcessorMidiMessages, AnswersEverySwitchAndQueryWithTheDeviceStatus) {
    qvl::platform::testing::setEnvironment("JACK_DEFAULT_SERVER", "qvl-test-nobody-runs-this");
    PluginHost host{QVL_BUNDLE_PATH};
    host.processorProxy().clearDeliveries();

    struct Case {
        const char* id;
        std::vector<std::pair<std::string, int64>> ints;
        tresult result;
        int64 answered; // -1: no answer
    };
    const Case cases[] = {
        {"qvl.midi.query", {}, kResultOk, 3},       {"qvl.midi.set", {{"enabled", 0}}, kResultOk, 0},
        {"qvl.midi.query", {}, kResultOk, 0},       {"qvl.midi.set", {{"enabled", 7}}, kResultOk, 3},
        {"qvl.midi.set", {}, kInvalidArgument, -1}, {"qvl.midi.set", {{"on", 1}}, kInvalidArgument, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(host.sendToProcessor(c.id, c.ints), c.result);
        const auto answers = statusAnswers(host);
        if (c.answered < 0) {
            EXPECT_TRUE(answers.empty());
        } else {
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0].ints, (std::map<std::string, int64>{{"status", c.answered}}));
            EXPECT_EQ(answers[0].result, kResultOk); // the controller took it
        }
        host.processorProxy().clearDeliveries();
    }
    // The controller shows the device as off, whatever it was asked for.
    EXPECT_EQ(host.setNormalized(24, 1.0), kResultOk);
    EXPECT_EQ(host.normalized(24), 0.0);
    EXPECT_TRUE(host.shutDown().empty());
}

} // namespace
