#include "updates/update_worker.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <vector>

#include "instant_timing.hpp"

namespace {

using corvandell::updates::UpdateWorker;
using Clock = UpdateWorker::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The worker on the test's own thread in virtual time: each wait ends at its deadline at once, unless the
// test makes it return early or stops the worker from inside it.
class WorkerSchedule : public ::testing::Test {
  protected:
    static constexpr Clock::time_point kOrigin{std::chrono::hours(100)};

    void SetUp() override {
        worker.timing.now = [this] { return now; };
        worker.timing.waitUntil = [this](std::condition_variable&, std::unique_lock<std::mutex>& lock,
                                         Clock::time_point deadline) {
            ++waits;
            if (duringWait) {
                lock.unlock();  // as a real wait does, so that a stop can come in
                const bool early = duringWait(waits);
                lock.lock();
                if (early) return;
            }
            now = deadline;
        };
        worker.timing.spread = [this] { return spread; };
        worker.step = [this] {
            passes.push_back(now - kOrigin);
            now += stepTakes;
            if (passes.size() == stopAfterPasses) worker.stop();  // no thread here, so nothing to join
        };
    }

    UpdateWorker worker;
    Clock::time_point now = kOrigin;
    int spread = 0;
    Clock::duration stepTakes{0};
    std::size_t stopAfterPasses = 3;
    int waits = 0;
    // Called in a wait with its number; true ends that wait early without time passing.
    std::function<bool(int)> duringWait;
    std::vector<Clock::duration> passes;  // since the start
};

TEST_F(WorkerSchedule, TheFirstPassComesAfterTheDelayAndTheSpreadThenEveryIntervalFromTheEndOfARun) {
    const struct {
        int spread;
        seconds stepTakes;
    } cases[] = {{0, seconds(0)}, {6000, seconds(0)}, {0, seconds(13)}, {2500, seconds(13)}};
    for (const auto& c : cases) {
        now = kOrigin;
        passes.clear();
        spread = c.spread;
        stepTakes = c.stepTakes;
        UpdateWorker fresh;
        fresh.timing = worker.timing;
        fresh.step = [&] {
            passes.push_back(now - kOrigin);
            now += stepTakes;
            if (passes.size() == 3) fresh.stop();
        };
        fresh.run();
        const Clock::duration first = milliseconds(4000 + c.spread);
        const Clock::duration later = c.stepTakes + seconds(600);
        EXPECT_THAT(passes, ::testing::ElementsAre(first, first + later, first + 2 * later))
            << "spread " << c.spread << ", step " << c.stepTakes.count();
    }
}

TEST_F(WorkerSchedule, EarlyWakeUpsStartNothingEarly) {
    duringWait = [](int wait) { return wait % 3 != 0; };  // two of three waits end early
    worker.run();
    EXPECT_THAT(passes, ::testing::ElementsAre(milliseconds(4000), milliseconds(4000) + seconds(600),
                                               milliseconds(4000) + seconds(1200)));
}

TEST_F(WorkerSchedule, AStopEndsEitherWaitAtOnceAndNoStepRunsAfterIt) {
    // In the first delay: no step ever runs.
    duringWait = [this](int) {
        worker.stop();
        return true;
    };
    worker.run();
    EXPECT_TRUE(passes.empty());
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(now, kOrigin);

    // In the poll wait after the first pass.
    UpdateWorker polling;
    polling.timing = worker.timing;
    polling.step = [this] { passes.push_back(now - kOrigin); };
    waits = 0;
    duringWait = [&](int wait) {
        if (wait == 2) polling.stop();
        return wait == 2;
    };
    polling.run();
    EXPECT_THAT(passes, ::testing::ElementsAre(milliseconds(4000)));
    EXPECT_EQ(waits, 2);
}

TEST_F(WorkerSchedule, AStopDuringAStepLetsItFinishAndEndsTheWorker) {
    stopAfterPasses = 1;
    stepTakes = seconds(13);
    worker.run();
    EXPECT_EQ(passes.size(), 1u);
    EXPECT_EQ(waits, 1) << "no wait after the stop";
}

TEST_F(WorkerSchedule, AStepThatThrowsIsAFailedPassAndTheScheduleGoesOn) {
    int calls = 0;
    worker.step = [&] {
        passes.push_back(now - kOrigin);
        if (++calls == 3) worker.stop();
        if (calls == 1) throw std::bad_alloc();
    };
    worker.run();
    EXPECT_EQ(passes.size(), 3u);
}

TEST_F(WorkerSchedule, ASpreadOutOfRangeIsHeldToIt) {
    for (const int drawn : {-5, 7000}) {
        UpdateWorker fresh;
        fresh.timing = worker.timing;
        fresh.timing.spread = [drawn] { return drawn; };
        now = kOrigin;
        passes.clear();
        fresh.step = [&] {
            passes.push_back(now - kOrigin);
            fresh.stop();
        };
        fresh.run();
        EXPECT_THAT(passes, ::testing::ElementsAre(drawn < 0 ? milliseconds(4000) : milliseconds(10000)));
    }
}

TEST(WorkerSpread, DrawsWholeMillisecondsFromZeroToSixThousand) {
    const auto spread = UpdateWorker::standardTiming().spread;
    for (int i = 0; i < 2000; ++i) {
        const int d = spread();
        ASSERT_GE(d, 0);
        ASSERT_LE(d, 6000);
    }
}

// The real thread, the real clock and real waits.
TEST(WorkerThread, AStopWakesTheThreadInItsFirstDelayAndNoStepRuns) {
    std::atomic<int> steps{0};
    UpdateWorker worker;
    worker.start([&] { ++steps; });
    worker.start([&] { steps += 100; });  // ignored: the thread runs already
    worker.stop();                        // returns at once, not after 4 to 10 s
    worker.stop();
    EXPECT_EQ(steps.load(), 0);

    UpdateWorker neverStarted;
    neverStarted.stop();
    UpdateWorker leftToItsDestructor;
    leftToItsDestructor.start([&] { ++steps; });
}

// Steps run on the thread, one after another, and survive a failed allocation.
TEST(WorkerThread, RunsItsStepsOnItsOwnThreadAndOutlivesAFailingOne) {
    std::mutex m;
    std::condition_variable seen;
    int steps = 0;
    UpdateWorker worker;
    worker.timing = ombrithal::testing::instantTiming();
    const auto testThread = std::this_thread::get_id();
    worker.start([&] {
        EXPECT_NE(std::this_thread::get_id(), testThread);
        int count = 0;
        {
            const std::lock_guard lock(m);
            count = ++steps;
        }
        seen.notify_all();
        if (count == 1) throw std::bad_alloc();
    });
    std::unique_lock lock(m);
    seen.wait(lock, [&] { return steps >= 3; });
    lock.unlock();
    worker.stop();
}

}  // namespace
