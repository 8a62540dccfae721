/*
 * Tests that TickLoop calls its callback once per 10 ms that passed, even when its timer fires
 * late, and that Stop ends any catching up. Each test blocks the thread so the timer cannot fire,
 * then lets one processEvents run the ticks.
 */
#include "client/TickLoop.h"

#include "tests/support/CoreTestMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Holds the thread, as a long report or a slow box would, for at least ms milliseconds.
void Block(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TEST(TickLoop, aLateTimerIsCaughtUpWithATickForEvery10MsThatPassed)
{
    int ticks = 0;
    TickLoop loop([&] { ++ticks; });
    loop.Start();
    // 105 ms of blocking covers ten whole 10 ms periods, so the single processEvents below must
    // run at least 10 ticks.
    Block(105);
    QCoreApplication::processEvents();
    EXPECT_GE(ticks, 10) << "one firing of the timer ticks for all the time that passed";
    loop.Stop();
    const int stopped = ticks;
    Block(30);
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks, stopped);
}

TEST(TickLoop, aStopFromInsideATickEndsTheCatchingUp)
{
    int ticks = 0;
    TickLoop* self = nullptr;
    TickLoop loop([&] {
        if (++ticks == 2)
            self->Stop();
    });
    // The callback captures self by reference, so it must be set before Start lets a tick call
    // self->Stop().
    self = &loop;
    loop.Start();
    Block(105);
    QCoreApplication::processEvents();
    // Without the Stop, the 105 ms would give at least 10 ticks.
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(loop.Active());
}

TEST(TickLoop, runUntilTicksUntilDoneHoldsAndNoFurther)
{
    int ticks = 0;
    TickLoop::RunUntil([&] { return ticks == 3; }, [&] { ++ticks; });
    EXPECT_EQ(ticks, 3);

    bool called = false;
    // Done is checked before the first tick, so a condition that already holds runs none.
    TickLoop::RunUntil([] { return true; }, [&] { called = true; });
    EXPECT_FALSE(called) << "done from the start: no tick, no wait";
}

}  // namespace

int main(int argc, char** argv)
{
    return RunCoreTests(argc, argv);
}
