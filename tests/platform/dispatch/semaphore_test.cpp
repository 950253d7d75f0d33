/*
 * Tests the semaphore and time functions of the platform dispatch layer. A wait returns 0 when it
 * takes a count and nonzero when it times out. The tests cover counting from a start value, timed
 * waits, refusal of a negative start, time arithmetic around the forever sentinel, and signals
 * from several threads that are neither lost nor doubled. They also check that writes made before
 * a signal are seen after the wait it wakes, and that the quality-of-service and yield calls
 * report success.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/dispatch/dispatch.hpp"

namespace {

TEST(Semaphore, CountsSignalsAndTimesOutWhenEmpty) {
    dispatch_semaphore_t s = dispatch_semaphore_create(2);
    ASSERT_NE(s, nullptr);
    // Start count 2: two waits take, and the third, with no time to wait, fails.
    EXPECT_EQ(dispatch_semaphore_wait(s, DISPATCH_TIME_NOW), 0);
    EXPECT_EQ(dispatch_semaphore_wait(s, DISPATCH_TIME_FOREVER), 0);
    EXPECT_NE(dispatch_semaphore_wait(s, DISPATCH_TIME_NOW), 0);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_NE(dispatch_semaphore_wait(s, dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_MSEC)), 0);
    // A 20 ms deadline on an empty semaphore must block at least that long before failing.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(20));
    dispatch_semaphore_signal(s);
    dispatch_semaphore_signal(s);
    // Two signals refill two counts; a deadline of now, or one already past, still takes a count
    // that is there.
    EXPECT_EQ(dispatch_semaphore_wait(s, dispatch_time(DISPATCH_TIME_NOW, 0)), 0);
    EXPECT_EQ(dispatch_semaphore_wait(s, dispatch_time(DISPATCH_TIME_NOW, -5)),
              0);  // a past deadline still takes
    dispatch_release(s);
}

TEST(Semaphore, NegativeStartIsRefusedAndReleaseOfNullIsHarmless) {
    EXPECT_EQ(dispatch_semaphore_create(-1), nullptr);
    dispatch_release(nullptr);
}

TEST(DispatchTime, ForeverStaysForeverAndDeltasAdd) {
    EXPECT_EQ(dispatch_time(DISPATCH_TIME_FOREVER, 5), DISPATCH_TIME_FOREVER);
    const dispatch_time_t t = dispatch_time(DISPATCH_TIME_NOW, 0);
    // Deltas in nanoseconds add to or subtract from a finite time exactly.
    EXPECT_EQ(dispatch_time(t, 1000), t + 1000);
    EXPECT_EQ(dispatch_time(t, -1000), t - 1000);
    // Even the largest positive delta gives a finite deadline, not the forever sentinel.
    EXPECT_LT(dispatch_time(t, INT64_MAX), DISPATCH_TIME_FOREVER);
}

// Every signal from several threads is delivered exactly once to the waiters.
TEST(Semaphore, SignalsFromManyThreadsWakeWaitersWithoutLoss) {
    dispatch_semaphore_t s = dispatch_semaphore_create(0);
    constexpr int kSignallers = 3, kEach = 2000, kWaiters = 2;
    std::atomic<int> taken{0};
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w) {
        waiters.emplace_back([&] {
            // Waiters stop once 3 × 2000 = 6000 counts are taken. The 50 ms timeout lets a waiter
            // recheck the total after the other waiter took the last count, so neither waits
            // forever.
            while (taken.load(std::memory_order_relaxed) < kSignallers * kEach) {
                if (dispatch_semaphore_wait(s, dispatch_time(DISPATCH_TIME_NOW, 50 * NSEC_PER_MSEC)) == 0) {
                    taken.fetch_add(1, std::memory_order_relaxed);
                }
            }
        });
    }
    std::vector<std::thread> signallers;
    for (int t = 0; t < kSignallers; ++t) {
        signallers.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                dispatch_semaphore_signal(s);
            }
        });
    }
    for (auto& t : signallers) t.join();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(taken.load(), kSignallers * kEach);
    // Nothing is left over once all 6000 counts are taken, so no signal was counted twice.
    EXPECT_NE(dispatch_semaphore_wait(s, DISPATCH_TIME_NOW), 0);
    dispatch_release(s);
}

// What the signaller wrote before signalling is visible to the thread it wakes.
TEST(Semaphore, WaitForeverReturnsOnASignalFromAnotherThread) {
    dispatch_semaphore_t s = dispatch_semaphore_create(0);
    int message = 0, seen = 0;
    std::thread waiter([&] {
        dispatch_semaphore_wait(s, DISPATCH_TIME_FOREVER);
        // Reads message only after the wait, so the semaphore must carry the ordering for seen to
        // be 42.
        seen = message;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // usually asleep by now; either way must work
    message = 42;
    dispatch_semaphore_signal(s);
    waiter.join();
    EXPECT_EQ(seen, 42);
    dispatch_release(s);
}

TEST(QualityOfService, NeverFails) {
    for (qos_class_t q : {QOS_CLASS_USER_INTERACTIVE, QOS_CLASS_USER_INITIATED, QOS_CLASS_UTILITY}) {
        // Each class is set from a fresh thread, so one call's setting never carries over to the
        // next.
        std::thread t([q] { EXPECT_EQ(pthread_set_qos_class_self_np(q, 0), 0); });
        t.join();
    }
    EXPECT_EQ(sched_yield(), 0);
}

}  // namespace
