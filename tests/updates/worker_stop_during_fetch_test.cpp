// The worker, the update check and the real request together, against a server that accepts the connection
// and never says a word: stopping the worker (as closing the plug-in does) abandons the fetch at once, long
// before its 8 s time-out.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "instant_timing.hpp"
#include "silent_listener.hpp"
#include "support/process_probes.hpp"
#include "update_check_fixture.hpp"
#include "updates/update_worker.hpp"

namespace {

using corvandell::updates::UpdateWorker;
using ombrithal::testing::entriesOf;
using ombrithal::testing::feedWith;
using ombrithal::testing::readBytes;
using ombrithal::testing::SilentListener;
using ombrithal::testing::threadCount;
using ombrithal::testing::threadCountOnceSettledAt;
using Clock = std::chrono::steady_clock;

class WorkerStopDuringFetch : public ombrithal::testing::UpdateCheckFixture {};

TEST_F(WorkerStopDuringFetch, EndsAtOnceAndLeavesOnlyTheClaim) {
    SilentListener silent;
    ASSERT_NE(silent.port, 0);
    auto c = config();
    c.feedUrl = silent.at("https", "/updates.json");
    c.fetch = nullptr;  // the product's own request, with its 8 s time-out
    const auto check = std::make_shared<UpdateCheck>(c);
    const std::string oldFeed = feedWith("1.0.0");
    writeRecord({now - 600, oldFeed});

    const int threads = threadCount();
    UpdateWorker worker;
    // The first pass at once: the test need not wait 4 to 10 s for it.
    worker.timing = ombrithal::testing::instantTiming();
    worker.start(corvandell::updates::checkingStep(check, worker.stopToken()));
    ASSERT_TRUE(silent.awaitGreeting()) << "the fetch never came to wait for the server";

    // The stop may wait for the certificates the request loads after its greeting (CPU work: a second under
    // ThreadSanitizer on a busy machine); the bound is far above that and far below the 8 s time-out.
    const auto asked = Clock::now();
    worker.stop();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - asked).count(), 4.0)
        << "the stop waited for the fetch";
    EXPECT_EQ(threadCountOnceSettledAt(threads), threads) << "the worker is gone";
    EXPECT_EQ(readBytes(recordPath()), UpdateCheck::recordText({now, oldFeed})) << "the claim, nothing more";
    EXPECT_THAT(entriesOf(folder), ::testing::ElementsAre("updates.json"));
    EXPECT_FALSE(check->notice());
}

}  // namespace
