/*
 * Tests the shared Timer: Create registers a callback with an interval in milliseconds, RunDue
 * runs each timer whose interval has passed at a given time, and Stop or destruction takes a timer
 * off the list that Count reports.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/iplug/timer.hpp"

namespace {

using iplug::Timer;
using namespace std::chrono_literals;

TEST(Timer, FiresOnceEachTimeItsIntervalHasPassed) {
    int fired = 0;
    const auto start = Timer::Clock::now();
    auto timer = Timer::Create([&](Timer&) { ++fired; }, 20);
    Timer::RunDue(start + 10ms);
    EXPECT_EQ(fired, 0);
    // The timer fires at 25 ms, and its next interval counts from then, not from 20 ms.
    Timer::RunDue(start + 25ms);
    EXPECT_EQ(fired, 1);
    Timer::RunDue(start + 30ms);  // only 5 ms since it fired
    EXPECT_EQ(fired, 1);
    Timer::RunDue(start + 500ms);  // a late pump fires once, not a burst
    EXPECT_EQ(fired, 2);
    timer->Stop();
    Timer::RunDue(start + 2s);
    EXPECT_EQ(fired, 2);
}

// The nested RunDue runs nothing, so a and b each fire once from the outer pump and depth never
// passes 1.
TEST(Timer, NoCallbackRunsInsideAnother) {
    int depth = 0, deepest = 0, fired = 0;
    const auto start = Timer::Clock::now();
    auto a = Timer::Create(
        [&](Timer&) {
            ++fired;
            deepest = std::max(deepest, ++depth);
            Timer::RunDue(start + 10s);  // a modal loop inside a callback
            --depth;
        },
        20);
    auto b = Timer::Create(
        [&](Timer&) {
            ++fired;
            deepest = std::max(deepest, ++depth);
            --depth;
        },
        20);
    Timer::RunDue(start + 1s);
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(deepest, 1);
}

// A callback that destroys the other timer and itself must leave neither to run: other never fires
// and both are gone from the count.
TEST(Timer, ACallbackMayDestroyTimersIncludingItself) {
    const auto start = Timer::Clock::now();
    std::unique_ptr<Timer> other;
    std::unique_ptr<Timer> self;
    int otherFired = 0;
    self = Timer::Create(
        [&](Timer&) {
            other.reset();
            self.reset();
        },
        20);
    other = Timer::Create([&](Timer&) { ++otherFired; }, 20);
    const int before = Timer::Count();
    Timer::RunDue(start + 1s);
    EXPECT_EQ(otherFired, 0);
    EXPECT_EQ(Timer::Count(), before - 2);
}

}  // namespace
