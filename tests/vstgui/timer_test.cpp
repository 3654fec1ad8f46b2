/*
 * Checks CVSTGUITimer on ManualRunLoop: timers that notify an object and timers that call a
 * function, starting and stopping, a callback that stops its own timer, removal from the loop on
 * destruction, and what happens with no loop, with a loop that refuses timers, with a loop that is
 * dropped, and when a timer moves to another loop. TickCounter counts the timer messages it is
 * notified of; timerCount() on a loop shows whether a timer is still registered there.
 */
#include <gtest/gtest.h>

#include "sdk/vstgui/cvstguitimer.h"
#include "tests/vstgui/manual_run_loop.h"

using namespace VSTGUI;

namespace {

struct TickCounter : CBaseObject {
    CMessageResult notify(CBaseObject*, IdStringPtr message) override {
        // The message is compared as a pointer, not by its characters.
        if (message == CVSTGUITimer::kMsgTimer)
            ++ticks;
        return kMessageNotified;
    }
    int ticks{0};
};

class Timer : public testing::Test {
protected:
    std::shared_ptr<qvl::test::ManualRunLoop> loop = std::make_shared<qvl::test::ManualRunLoop>();
};

TEST_F(Timer, NotifiesItsObjectAtItsIntervalUntilStopped) {
    TickCounter counter;
    // False keeps it stopped after construction, so 100 ms pass without a tick; after start, 330
    // ms at 33 ms give 10 ticks.
    auto timer = makeOwned<CVSTGUITimer>(&counter, 33, false, loop);
    EXPECT_FALSE(timer->isRunning());
    loop->advance(100);
    EXPECT_EQ(counter.ticks, 0);
    ASSERT_TRUE(timer->start());
    loop->advance(330);
    EXPECT_EQ(counter.ticks, 10);
    EXPECT_TRUE(timer->stop());
    loop->advance(330);
    EXPECT_EQ(counter.ticks, 10);
    // Stopping took the timer off the loop.
    EXPECT_EQ(loop->timerCount(), 0u);
}

TEST_F(Timer, AFunctionTimerMayStopItselfAndDestructionUnregisters) {
    int calls = 0;
    // A function timer runs from construction; stopping inside its first call at 10 ms leaves one
    // call in 100 ms instead of ten.
    auto once = makeOwned<CVSTGUITimer>(
        loop,
        [&](CVSTGUITimer* t) {
            ++calls;
            t->stop();
        },
        10);
    loop->advance(100);
    EXPECT_EQ(calls, 1);
    {
        auto dropped = makeOwned<CVSTGUITimer>(
            loop, [&](CVSTGUITimer*) { ++calls; }, 10);
        // Only this timer is registered, because the first one stopped itself.
        EXPECT_EQ(loop->timerCount(), 1u);
    }
    EXPECT_EQ(loop->timerCount(), 0u);
}

TEST_F(Timer, WithoutARunLoopItDoesNotStart) {
    TickCounter counter;
    // No run loop is given, so start() has nowhere to register.
    auto timer = makeOwned<CVSTGUITimer>(&counter, 33, false);
    EXPECT_FALSE(timer->start());
    EXPECT_FALSE(timer->isRunning());
}

// Each timer stays on its own loop; a loop that goes away takes its timers with it
// and leaves the others running.
TEST_F(Timer, RunsOnItsOwnLoopAndOutlivesAnotherLoop) {
    auto other = std::make_shared<qvl::test::ManualRunLoop>();
    TickCounter here, there;
    // True starts it at once; 50 ms at 10 ms give 5 ticks on this loop and none on the other,
    // which is never advanced.
    auto mine = makeOwned<CVSTGUITimer>(&here, 10, true, loop);
    auto theirs = makeOwned<CVSTGUITimer>(&there, 10, true, other);
    EXPECT_EQ(loop->timerCount(), 1u);
    EXPECT_EQ(other->timerCount(), 1u);
    loop->advance(50);
    EXPECT_EQ(here.ticks, 5);
    EXPECT_EQ(there.ticks, 0);
    other.reset();
    // Once its loop is gone, the timer still reports a successful stop but can no longer start.
    EXPECT_TRUE(theirs->stop());
    EXPECT_FALSE(theirs->start());
    loop->advance(50);
    EXPECT_EQ(here.ticks, 10);

    // Moving a running timer to another loop stops it until it starts again.
    auto third = std::make_shared<qvl::test::ManualRunLoop>();
    mine->setRunLoop(third);
    EXPECT_FALSE(mine->isRunning());
    EXPECT_EQ(loop->timerCount(), 0u);
    ASSERT_TRUE(mine->start());
    // 20 ms at 10 ms add two ticks on the new loop: 10 + 2 = 12.
    third->advance(20);
    EXPECT_EQ(here.ticks, 12);
}

struct RefusingRunLoop : qvl::test::ManualRunLoop {
    // Handle 0 stands for a refused timer, so start() fails and stop() has nothing to stop.
    Handle addTimer(std::uint32_t, Callback) override { return 0; }
};

TEST_F(Timer, ARefusedTimerIsNotRunning) {
    auto refusing = std::make_shared<RefusingRunLoop>();
    TickCounter counter;
    auto timer = makeOwned<CVSTGUITimer>(&counter, 33, false, refusing);
    EXPECT_FALSE(timer->start());
    EXPECT_FALSE(timer->isRunning());
    EXPECT_FALSE(timer->stop());
}

} // namespace
