#include <gtest/gtest.h>

#include "sdk/vstgui/cvstguitimer.h"
#include "tests/vstgui/manual_run_loop.h"

using namespace VSTGUI;

namespace {

struct TickCounter : CBaseObject {
    CMessageResult notify(CBaseObject*, IdStringPtr message) override {
        if (message == CVSTGUITimer::kMsgTimer)
            ++ticks;
        return kMessageNotified;
    }
    int ticks{0};
};

class Timer : public testing::Test {
protected:
    void SetUp() override { RunLoop::setCurrent(loop); }
    void TearDown() override { RunLoop::setCurrent(nullptr); }

    std::shared_ptr<qvl::test::ManualRunLoop> loop = std::make_shared<qvl::test::ManualRunLoop>();
};

TEST_F(Timer, NotifiesItsObjectAtItsIntervalUntilStopped) {
    TickCounter counter;
    auto timer = makeOwned<CVSTGUITimer>(&counter, 33, false);
    EXPECT_FALSE(timer->isRunning());
    loop->advance(100);
    EXPECT_EQ(counter.ticks, 0);
    ASSERT_TRUE(timer->start());
    loop->advance(330);
    EXPECT_EQ(counter.ticks, 10);
    EXPECT_TRUE(timer->stop());
    loop->advance(330);
    EXPECT_EQ(counter.ticks, 10);
    EXPECT_EQ(loop->timerCount(), 0u);
}

TEST_F(Timer, AFunctionTimerMayStopItselfAndDestructionUnregisters) {
    int calls = 0;
    auto once = makeOwned<CVSTGUITimer>(
        [&](CVSTGUITimer* t) {
            ++calls;
            t->stop();
        },
        10);
    loop->advance(100);
    EXPECT_EQ(calls, 1);
    {
        auto dropped = makeOwned<CVSTGUITimer>([&](CVSTGUITimer*) { ++calls; }, 10);
        EXPECT_EQ(loop->timerCount(), 1u);
    }
    EXPECT_EQ(loop->timerCount(), 0u);
}

TEST_F(Timer, WithoutARunLoopItDoesNotStart) {
    RunLoop::setCurrent(nullptr);
    TickCounter counter;
    auto timer = makeOwned<CVSTGUITimer>(&counter, 33, false);
    EXPECT_FALSE(timer->start());
    EXPECT_FALSE(timer->isRunning());
}

} // namespace
